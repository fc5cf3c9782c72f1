// The worst file under each size cap, read the way the program reads it: time and peak memory.
//
// Writes, for every file the program reads, the shapes that cost the most work per byte at the
// largest size its cap allows (millions of short members, millions of empty objects or numbers, a
// library file repeating one path), then reads each in a child process of its own with the
// program's own reader (the benchmark started again with `--case N`, so that nothing of the
// writing counts), and prints the wall time, the outcome and the child's peak resident memory
// (what `/usr/bin/time -v` shows as "Maximum resident set size"). A case still running after the
// time-out is stopped and shown as such.
//
//   build/bin/file-bounds-bench [folder] [time-out seconds, default 120]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/last_check.h"
#include "app/preferences.h"
#include "app/window_state.h"
#include "core/json_file.h"
#include "platform/platform.h"
#include "scanner/catalog.h"
#include "scanner/discover.h"
#include "updater/manifest.h"

namespace fs = std::filesystem;
using namespace tolvane;

namespace {

bool writing = true;  // false in a child that reads one case

// Short distinct keys: "a0", "a1", … in base 36, so every member is new to its object.
std::string key_for(std::size_t n) {
    constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string key = "a";
    do {
        key += digits[n % 36];
        n /= 36;
    } while (n != 0);
    return key;
}

// `{"a0":0,"a1":0,…}` filling `size` bytes (less what the last member would pass).
std::string many_members(std::uint64_t size) {
    std::string text = "{";
    if (!writing) return text;
    for (std::size_t n = 0;; ++n) {
        std::string member = (n ? "," : "") + ("\"" + key_for(n) + "\":0");
        if (text.size() + member.size() + 1 > size) break;
        text += member;
    }
    return text + "}";
}

// `prefix` + `item` repeated, comma-separated, + `suffix`, within `size` bytes.
std::string repeated(std::string_view prefix, std::string_view item, std::string_view suffix, std::uint64_t size) {
    std::string text(prefix);
    if (!writing) return text;
    const std::uint64_t room = size - prefix.size() - suffix.size();
    text.reserve(size);
    for (bool first = true; text.size() - prefix.size() + item.size() + 1 <= room; first = false) {
        if (!first) text += ',';
        text += item;
    }
    return text + std::string(suffix);
}

void write(const fs::path& file, const std::string& bytes) {
    if (!writing) return;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

struct Case {
    std::string name;
    fs::path file;
    std::function<std::string()> read;  // the outcome, in a few words
};

std::string shipped(const fs::path& file) {
    try {
        const Json document = read_json_file(file);
        return "read, " + std::to_string(document.size()) + " members";
    } catch (const std::exception&) {
        return "refused";
    }
}

std::vector<Case> make_cases(const fs::path& folder) {
    const fs::path data = folder / "dados";
    const fs::path base = folder / "programa";
    const fs::path steam = folder / "steam";
    const Json packs = scanner::Catalog::load(platform::program_folder()).packs();
    const auto record = [packs](const fs::path& file) {
        return [packs, file] {
            const auto restored = app::restore_last_check(read_file_bytes(file, app::last_check_file_limit), packs);
            return std::string(restored ? "restored" : "not restored (damaged)");
        };
    };
    const auto preferences = [](const fs::path& file) {
        return [file] {
            return std::string(app::read_audio_muted(read_file_bytes(file, app::preferences_file_limit)) ? "muted"
                                                                                                         : "default");
        };
    };
    const auto window = [](const fs::path& file) {
        return [file] { return std::string(app::load_window_state(file) ? "taken" : "rule's size"); };
    };
    const auto manifest = [](const fs::path& file) {
        return [file] {
            const auto document =
                parse_strict_json(read_file_bytes(file, updater::max_manifest_bytes), updater::manifest_bounds);
            return std::string(document ? "JSON" : "not JSON");
        };
    };

    std::vector<Case> cases;
    const std::uint64_t record_cap = app::last_check_file_limit;
    write(data / "membros.json", many_members(record_cap));
    cases.push_back({"record: short members", data / "membros.json", record(data / "membros.json")});
    write(data / "vazios.json", repeated("{\"rows\":[", "{}", "]}", record_cap));
    cases.push_back({"record: empty objects", data / "vazios.json", record(data / "vazios.json")});
    write(data / "numeros.json", repeated("{\"rows\":[", "0", "]}", record_cap));
    cases.push_back({"record: numbers", data / "numeros.json", record(data / "numeros.json")});
    write(data / "texto.json", writing ? "{\"rows\":[],\"path\":\"" + std::string(record_cap - 64, 'x') + "\"}" : "");
    cases.push_back({"record: one long text", data / "texto.json", record(data / "texto.json")});

    // The largest record the bounds take: rows of four values each, up to the bound of values,
    // their evidence long enough to fill the cap. It is restored.
    if (writing) {
        const std::size_t rows = (app::last_check_bounds.values - 8) / 4;
        const std::size_t evidence = (record_cap - 200) / rows - 60;
        std::string text = "{\"rows\":[";
        text.reserve(record_cap);
        for (std::size_t i = 0; i < rows; ++i) {
            text += std::string(i ? "," : "") + "{\"code\":\"EP01\",\"status\":\"Sem acesso\",\"evidence\":\"" +
                    std::string(evidence, 'e') + "\"}";
        }
        write(data / "maior.json", text + "],\"path\":\"C:\\\\Jogos\",\"checked_at\":\"2024-05-01T12:30:00+00:00\"}");
    }
    cases.push_back({"record: the most the bounds take", data / "maior.json", record(data / "maior.json")});

    write(data / "preferencias.json", many_members(app::preferences_file_limit));
    cases.push_back({"preferences: short members", data / "preferencias.json", preferences(data / "preferencias.json")});
    write(data / "preferencias-vazios.json", repeated("[", "{}", "]", app::preferences_file_limit));
    cases.push_back({"preferences: empty objects", data / "preferencias-vazios.json",
                     preferences(data / "preferencias-vazios.json")});

    write(data / "janela.json", many_members(app::window_state_file_limit));
    cases.push_back({"window record: short members", data / "janela.json", window(data / "janela.json")});

    write(base / "membros.json", many_members(shipped_file_limit));
    cases.push_back({"shipped file: short members", base / "membros.json", [f = base / "membros.json"] { return shipped(f); }});
    write(base / "vazios.json", repeated("[", "{}", "]", shipped_file_limit));
    cases.push_back({"shipped file: empty objects", base / "vazios.json", [f = base / "vazios.json"] { return shipped(f); }});

    write(data / "manifest.json", many_members(updater::max_manifest_bytes));
    cases.push_back({"manifest: short members", data / "manifest.json", manifest(data / "manifest.json")});

    // Steam's library file at its cap, one library path over and over, and with every path new.
    const auto vdf = [](std::uint64_t size, bool distinct) {
        std::string text = "\"libraryfolders\"\n{\n";
        if (!writing) return text;
        for (std::size_t n = 0; text.size() + 40 < size; ++n) {
            text += "\"path\" \"/" + (distinct ? key_for(n) : std::string("n")) + "\"\n";
        }
        return text + "}\n";
    };
    constexpr std::uint64_t steam_cap = 16ull << 20;
    for (const bool distinct : {false, true}) {
        const fs::path root = steam / (distinct ? "distintos" : "repetidos");
        write(root / "steamapps" / "libraryfolders.vdf", vdf(steam_cap, distinct));
        cases.push_back({distinct ? "libraryfolders.vdf: distinct paths" : "libraryfolders.vdf: one path repeated",
                         root / "steamapps" / "libraryfolders.vdf", [root] {
                             scanner::DiscoverySources sources = platform::discovery_sources();
                             sources.registry = nullptr;
                             sources.environment = [](std::string_view) { return std::optional<std::string>(); };
                             sources.more_steam_roots = [root](const Environment&) {
                                 return std::vector<std::string>{root.string()};
                             };
                             return std::to_string(scanner::discovery_candidates(sources).size()) + " candidates, " +
                                    std::to_string(scanner::discover(sources).size()) + " found";
                         }});
    }
    return cases;
}

void run(const char* self, const fs::path& folder, std::size_t index, const Case& c, int timeout_seconds) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) std::exit(1);
    const std::string number = std::to_string(index);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execl(self, self, "--case", number.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    int status = 0;
    struct rusage usage {};
    bool stopped = false;
    while (wait4(child, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(timeout_seconds)) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            stopped = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char outcome[256] = {};
    const ssize_t got = read(pipe_ends[0], outcome, sizeof outcome - 1);
    close(pipe_ends[0]);
    std::error_code ignored;
    const auto size = fs::file_size(c.file, ignored);
    std::printf("%-40s %9.2f MiB %10.3f s %9.1f MiB  %s\n", c.name.c_str(), static_cast<double>(size) / (1 << 20),
                seconds, static_cast<double>(usage.ru_maxrss) / 1024,
                stopped ? "stopped at the time-out" : got > 0 ? outcome : "(no answer)");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--case") {
        writing = false;
        const std::vector<Case> cases = make_cases(argv[3]);
        const std::string outcome = cases.at(std::stoul(argv[2])).read();
        std::fwrite(outcome.data(), 1, outcome.size(), stdout);
        return 0;
    }
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tolvane-file-bounds";
    const int timeout_seconds = argc > 2 ? std::atoi(argv[2]) : 120;
    const std::vector<Case> cases = make_cases(folder);
    std::printf("%-40s %13s %12s %13s  %s\n", "case", "file", "time", "peak memory", "outcome");
    const std::string self = fs::canonical("/proc/self/exe").string();
    for (std::size_t i = 0; i < cases.size(); ++i) run(self.c_str(), folder, i, cases[i], timeout_seconds);
    // Only what this run wrote: the folder itself may be the user's.
    for (const char* made : {"dados", "programa", "steam"}) fs::remove_all(folder / made);
}
