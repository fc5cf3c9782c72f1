#pragma once
// What the Windows tests share: the helper program, the fixture folder that scripts/test-windows.sh
// fills (and whose registry keys it writes), and waiting for another process without hanging.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::wine_testing {

// Beside the test program, as CMake builds it.
std::filesystem::path helper_program();

// build-windows/wine-fixture, as Windows names it (Z:\...).
std::filesystem::path fixture_folder();
std::string fixture_text();  // the same, as UTF-8

// Runs the helper with `arguments` (quoted by the program's own rules) and waits for its exit code.
DWORD run_helper(const std::vector<std::string>& arguments);

// Calls `done` until it is true, dispatching this thread's window messages in between; false when
// `limit` passed first. The limit only keeps a broken case from hanging the suite.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The whole file, or nothing when it is not there.
std::string read_bytes(const std::filesystem::path& file);
// The whole file, or no value when it cannot be opened (yet).
std::optional<std::string> try_read_bytes(const std::filesystem::path& file);

// The arguments the helper recorded (each one ended by a NUL byte).
std::vector<std::string> split_recorded(const std::string& bytes);

std::wstring wide(const std::string& utf8);

// The helper records its arguments to this file while TOLVANE_HELPER_RECORD names it.
class Recording {
public:
    explicit Recording(const std::wstring& name) : _file(fixture_folder() / L"runs" / name) {
        std::filesystem::create_directories(_file.parent_path());
        std::filesystem::remove(_file);
        SetEnvironmentVariableW(L"TOLVANE_HELPER_RECORD", _file.c_str());
    }
    ~Recording() { SetEnvironmentVariableW(L"TOLVANE_HELPER_RECORD", nullptr); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // The recorded arguments once the file can be read (it appears whole). Under Wine a file that
    // another process has just renamed into place can be seen before it can be opened.
    std::vector<std::string> arguments() const {
        std::optional<std::string> bytes;
        if (!wait_until([&] { return (bytes = try_read_bytes(_file)).has_value(); })) return {"(nothing recorded)"};
        return split_recorded(*bytes);
    }

private:
    std::filesystem::path _file;
};

}  // namespace tolvane::wine_testing
