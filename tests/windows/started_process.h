#pragma once
// What the tests of whole programs share: a process started by the test and ended by its handle
// if a case leaves it running, the message box it shows, its text, and a picture of it.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::wine_testing {

class Started {
public:
    // Started with `arguments` quoted by the program's own rules; throws when it cannot start.
    Started(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    DWORD id() const { return _process.dwProcessId; }
    bool ended() const;
    // The exit code once it has ended by itself within the limit; nothing otherwise.
    std::optional<DWORD> exit_code(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    PROCESS_INFORMATION _process{};
};

// The visible dialog-class window (a message box) of a process, or none.
HWND box_of(DWORD process);
// The texts of the box's static controls, one after the other, as UTF-8.
std::string box_text(HWND box);
// What the screen shows of the window, as a 24-bit BMP.
bool save_screenshot(HWND window, const std::filesystem::path& file);
// The same, as build-windows/screenshots/<name>.bmp.
bool save_screenshot(HWND window, const std::string& name);
// Presses the box's OK button, as the user would; false when it has none.
bool press_ok(HWND box);

}  // namespace tolvane::wine_testing
