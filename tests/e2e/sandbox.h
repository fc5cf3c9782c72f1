#pragma once
// A folder of the test's own for each run of the real program, and the program started in it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fs_text.h"
#include "core/temp_folder.h"
#include "driver.h"

namespace tolvane::e2e {

namespace fs = std::filesystem;

// The shipped program, in the folder whose update settings stay on 127.0.0.1 (tests/e2e/CMakeLists.txt).
inline const fs::path program = fs::path(TOLVANE_OFFLINE_DIR) / "tolvane";
// The program with the test build's widenings and its test hook (tests/e2e/test_program_main.cpp),
// in the same folder.
inline const fs::path test_program = fs::path(TOLVANE_OFFLINE_DIR) / "tolvane-e2e-program";

// A folder of this test with a program files folder holding the demo installation, a data
// folder, a home, a temporary folder and a folder of programs found first on PATH, all its own.
class Sandbox {
public:
    Sandbox() {
        for (const auto& folder : {root / "pf", root / "data", root / "home", root / "tmp", root / "bin"}) {
            fs::create_directories(folder);
        }
    }

    std::vector<std::string> environment(const std::optional<std::string>& display) const {
        std::vector<std::string> variables = {
            "PATH=" + (root / "bin").string() + ":/usr/local/bin:/usr/bin:/bin",
            "HOME=" + (root / "home").string(),
            "LOCALAPPDATA=" + (root / "data").string(),
            "ProgramFiles=" + (root / "pf").string(),
            "TMPDIR=" + (root / "tmp").string(),
            "TOLVANE_TEST_HOOK=stdio",
        };
        if (display) variables.push_back("DISPLAY=" + *display);
        variables.insert(variables.end(), more_environment.begin(), more_environment.end());
        return variables;
    }

    fs::path demo() const { return root / "pf" / "EA Games" / "The Sims 4"; }
    fs::path errors() const { return root / "stderr.txt"; }

    std::vector<std::string> more_environment;  // "NAME=value" for the program besides the above
    TempFolder scratch{"tolvane-e2e-"};
    const fs::path root = scratch.path();
};

inline std::unique_ptr<Process> start(const fs::path& executable, const Sandbox& sandbox,
                                      const std::optional<std::string>& display, std::vector<std::string> arguments = {}) {
    refuse_unless_loopback_updates(executable);
    arguments.insert(arguments.begin(), executable.string());
    return std::make_unique<Process>(
        Process::Options{arguments, sandbox.environment(display), true, true, sandbox.errors(), -1});
}

inline std::string errors_of(const Sandbox& sandbox) {
    std::error_code missing;
    if (!fs::exists(sandbox.errors(), missing)) return {};
    return read_file_bytes(sandbox.errors());
}

inline std::vector<fs::path> ui_temp_folders(const Sandbox& sandbox) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(sandbox.root / "tmp")) {
        if (entry.path().filename().string().starts_with("Tolvane-ui-")) found.push_back(entry.path());
    }
    return found;
}

// The running store processes of a sandbox: "--loja" and the sandbox's folder in their command
// line (once the main program has ended, its children belong to init).
inline std::vector<int> store_processes(const fs::path& sandbox) {
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, command, state;
        if (!(stat >> pid >> command >> state) || state == "Z") continue;
        std::ifstream line(entry.path() / "cmdline");
        const std::string arguments((std::istreambuf_iterator<char>(line)), std::istreambuf_iterator<char>());
        if (arguments.find(std::string("--loja") + '\0') != std::string::npos &&
            arguments.find(sandbox.string()) != std::string::npos) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

inline bool wait_until_no_store_process(const fs::path& sandbox, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!store_processes(sandbox).empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace tolvane::e2e
