// The writer the crash-safety test kills: the real bridge and update channel, doing over and over
// what leaves files behind, until SIGKILL ends it at a moment of the test's choosing.
//
//   tolvane-crash-writer record PROGRAM DATA PROGRAM_FILES
//       checks the installations discovery finds under PROGRAM_FILES (ProgramFiles and
//       ProgramFiles(x86) both), one after the other, each check saving the last-check record;
//   tolvane-crash-writer download PROGRAM DATA AUTHORITY_PEM
//       checks the update channel of PROGRAM/updates.json and downloads the offered installer,
//       trusting only the authority in AUTHORITY_PEM (the test's loopback server);
//   tolvane-crash-writer once PROGRAM DATA PROGRAM_FILES INSTALLATION PAUSE_MS
//       checks INSTALLATION once, pausing PAUSE_MS between creating the record's temporary file
//       and writing it, as a slow disk would; it says "paused" as the pause begins and prints the
//       check's "saved" at the end.
//
// It writes "ready" on its standard output once the bridge is built, and one line per finished
// check or download, so that the test can time its kills.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/api.h"

using namespace tolvane;

namespace {

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int usage() {
    std::cerr << "usage: tolvane-crash-writer record PROGRAM DATA PROGRAM_FILES\n"
                 "       tolvane-crash-writer download PROGRAM DATA AUTHORITY_PEM\n"
                 "       tolvane-crash-writer once PROGRAM DATA PROGRAM_FILES INSTALLATION PAUSE_MS\n";
    return 2;
}

int pause_ms = 0;

void pause_in_the_write(const std::filesystem::path&) {
    say("paused");
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (argc != (mode == "once" ? 7 : 5)) return usage();
    app::ApiServices services;
    services.base = argv[2];
    services.data_folder = argv[3];
    services.updater.data_folder = services.data_folder;
    services.updater.start_program = [](platform::HeldProgram&, const std::filesystem::path&, const std::vector<std::string>&) {};
    services.open_address = [](const std::string&) {};
    const std::string program_files = argv[4];
    services.discovery.environment = [program_files](std::string_view name) -> std::optional<std::string> {
        if (name == "ProgramFiles" || name == "ProgramFiles(x86)") return program_files;
        return std::nullopt;
    };
    if (mode == "download") {
        std::ifstream pem(argv[4], std::ios::binary);
        services.updater.http.test_authorities_pem.assign(std::istreambuf_iterator<char>(pem), {});
    } else if (mode == "once") {
        pause_ms = std::atoi(argv[6]);
        if (pause_ms > 0) set_temporary_file_hook_for_tests(pause_in_the_write);
    } else if (mode != "record") {
        return usage();
    }

    // Killed writers never remove their UI temp folder: keep those inside the test's own data folder.
    const std::filesystem::path temporary = services.data_folder / "tmp";
    std::filesystem::create_directories(temporary);
    setenv("TMPDIR", temporary.c_str(), 1);

    try {
        app::Api api(services);
        say("ready");
        if (mode == "once") {
            const Json result = api.scan_collection(false, std::string(argv[5]));
            std::cout << "saved " << result.value("saved", false) << std::endl;
            return 0;
        }
        if (mode == "record") {
            const Json listed = api.scan_collection(nullptr, nullptr);
            if (!listed.contains("installations")) throw std::runtime_error("expected two installations: " + listed.dump());
            const std::vector<std::string> paths = listed["installations"];
            for (std::size_t turn = 0;; ++turn) {
                const Json result = api.scan_collection(false, paths[turn % paths.size()]);
                if (!result.value("saved", false)) throw std::runtime_error("not saved: " + result.dump().substr(0, 200));
                say("saved");
            }
        }
        for (;;) {
            const Json offer = api.check_updates();
            if (!offer.value("available", false)) throw std::runtime_error("no update offered: " + offer.dump());
            const Json downloaded = api.download_update();
            if (!downloaded.value("ok", false)) throw std::runtime_error("download failed: " + downloaded.dump());
            say("downloaded");
        }
    } catch (const std::exception& failure) {
        std::cerr << "tolvane-crash-writer: " << failure.what() << '\n';
        return 1;
    }
}
