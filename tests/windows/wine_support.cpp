/*
 * Runs the helper program, waits on conditions and reads back what another process wrote. The
 * paths start from the folder of the running test program: the helper lies in it, the fixture
 * folder beside it. Recorded arguments are fetched by polling try_read_bytes through wait_until,
 * then cutting the bytes up with split_recorded.
 */
#include "wine_support.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/platform.h"
#include "platform/windows_command_line.h"
#include "platform/windows_text.h"

namespace tolvane::wine_testing {

std::filesystem::path helper_program() { return platform::program_folder() / L"tolvane-wine-helper.exe"; }

std::filesystem::path fixture_folder() { return platform::program_folder().parent_path() / L"wine-fixture"; }

std::string fixture_text() {
    const std::u8string text = fixture_folder().u8string();
    return std::string(text.begin(), text.end());
}

std::wstring wide(const std::string& utf8) { return platform::windows_text::widen(utf8); }

DWORD run_helper(const std::vector<std::string>& arguments) {
    const std::wstring program = helper_program().wstring();
    // CreateProcessW may write into its command line, so this string is not const as the program
    // path is.
    std::wstring line = wide(platform::windows_command_line("tolvane-wine-helper.exe", arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        throw std::runtime_error("the helper did not start");
    }
    CloseHandle(process.hThread);
    // Waits without a limit and dispatches no messages, so a helper that sends a message to this
    // thread's window would block both.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return code;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Tested before the clock, so even a zero limit calls it once.
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A file that cannot be opened and an empty one look the same here; try_read_bytes tells them
// apart.
std::string read_bytes(const std::filesystem::path& file) { return try_read_bytes(file).value_or(std::string()); }

std::optional<std::string> try_read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> split_recorded(const std::string& bytes) {
    std::vector<std::string> arguments;
    std::string current;
    for (const char c : bytes) {
        // The bytes a, NUL, NUL, b, NUL give "a", "" and "b"; anything after the last NUL is
        // dropped.
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return arguments;
}

}  // namespace tolvane::wine_testing
