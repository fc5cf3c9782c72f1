// The main window as the program plans it, on small screens and at 125 %: tolvane-window-probe
// started in Wine virtual desktops of the test's sizes, at the dots per inch the test sets. A
// virtual desktop changes the screen every process of its Wine session is told of, for as long as
// the session lasts, so these cases run in a session of their own (small_screens.sh).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/fs_text.h"
#include "platform/windows_command_line.h"
#include "wine_support.h"

namespace tolvane {
namespace {

// The system's dots per inch for the processes started from now on (Wine reads it as a process
// starts); 96 removes the setting.
void set_system_dpi(int dpi) {
    if (dpi == 96) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels");
        return;
    }
    const DWORD value = static_cast<DWORD>(dpi);
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &value, sizeof value);
}

// What tolvane-window-probe measured in a Wine virtual desktop of this size: each word of its
// line followed by its numbers.
std::map<std::string, std::vector<long>> probe_on_desktop(int width, int height, int dpi) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    set_system_dpi(dpi);
    const std::filesystem::path probe = wine_testing::helper_program().parent_path() / L"tolvane-window-probe.exe";
    const std::filesystem::path result = wine_testing::fixture_folder() / L"runs" / wine_testing::wide("janela-" + size);
    std::filesystem::create_directories(result.parent_path());
    std::filesystem::remove(result);
    std::wstring line = wine_testing::wide(platform::windows_command_line(
        "explorer.exe", {"/desktop=tolvane-" + size + "," + size, path_to_utf8(probe), path_to_utf8(result)}));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return {};
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, 60000);
    CloseHandle(process.hProcess);
    set_system_dpi(96);
    std::optional<std::string> text;
    wine_testing::wait_until([&] { return (text = wine_testing::try_read_bytes(result)).has_value(); });
    std::map<std::string, std::vector<long>> measured;
    std::istringstream words(text.value_or(""));
    std::string word, current;
    while (words >> word) {
        if (word.find_first_not_of("-0123456789") == std::string::npos) {
            measured[current].push_back(std::stol(word));
        } else {
            current = word;
        }
    }
    return measured;
}

long pixels(long units, long dpi) { return MulDiv(units, dpi, 96); }
long units(long pixels, long dpi) { return MulDiv(pixels, 96, dpi); }

TEST(MainWindowPlace, OnSmallScreensTheProgramsWindowFitsTheWorkArea) {
    struct Case {
        int width, height, dpi;  // the screen in pixels
    };
    // 1280 x 720 at 120 dpi is 1024 x 576 device-independent pixels: the rule's 980 x 620 is
    // taller than it. 800 x 500 is the smallest screen the page is laid out for; 1366 x 768 holds
    // the rule's size as it is.
    for (const Case c : {Case{1280, 720, 120}, Case{1024, 576, 96}, Case{800, 500, 96}, Case{1366, 768, 96}}) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.dpi);
        auto measured = probe_on_desktop(c.width, c.height, c.dpi);
        ASSERT_EQ(measured["screen"].size(), 3u) << name << ": the probe wrote nothing";
        EXPECT_EQ(measured["screen"], (std::vector<long>{c.width, c.height, c.dpi})) << name;
        const auto& work = measured["work"];        // pixels
        const auto& frame = measured["frame"];      // pixels
        const auto& minimum = measured["minimum"];  // pixels
        const auto& rule = measured["plan"];        // device-independent pixels
        ASSERT_EQ(work.size(), 4u);
        ASSERT_EQ(frame.size(), 4u);
        ASSERT_EQ(minimum.size(), 2u);
        ASSERT_EQ(rule.size(), 2u);
        // The rule's size, lowered to the work area where it is larger.
        EXPECT_EQ(frame[2], std::min(pixels(rule[0], c.dpi), work[2])) << name;
        EXPECT_EQ(frame[3], std::min(pixels(rule[1], c.dpi), work[3])) << name;
        // Centred, as a window without a record opens (a pixel either way for the rounding).
        EXPECT_NEAR(frame[0], work[0] + (work[2] - frame[2]) / 2, 1) << name;
        EXPECT_NEAR(frame[1], work[1] + (work[3] - frame[3]) / 2, 1) << name;
        EXPECT_GE(frame[0], work[0]) << name;
        EXPECT_GE(frame[1], work[1]) << name;
        EXPECT_LE(frame[0] + frame[2], work[0] + work[2]) << name;
        EXPECT_LE(frame[1] + frame[3], work[1] + work[3]) << name;
        EXPECT_EQ(minimum[0], pixels(std::min(980L, units(work[2], c.dpi)), c.dpi)) << name;
        EXPECT_EQ(minimum[1], pixels(std::min(620L, units(work[3], c.dpi)), c.dpi)) << name;
    }
}

}  // namespace
}  // namespace tolvane
