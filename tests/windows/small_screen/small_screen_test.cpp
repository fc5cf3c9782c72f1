// The main window as the program plans it, on small screens: tolvane-window-probe started in
// Wine virtual desktops of the test's sizes. A virtual desktop changes what every process of the
// Wine session is told of the screen while it is open, so these cases run alone (RUN_SERIAL).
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

// What tolvane-window-probe measured in a Wine virtual desktop of this size: each word of its
// line followed by its numbers.
std::map<std::string, std::vector<long>> probe_on_desktop(int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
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

TEST(MainWindowPlace, OnSmallScreensTheProgramsWindowFitsTheWorkArea) {
    struct Case {
        int width, height;
    };
    // 1024 x 576 is a 1280 x 720 screen at 125 % in device-independent pixels: the rule's
    // 980 x 620 is taller than it. 800 x 500 is the smallest screen the page is laid out for.
    for (const Case c : {Case{1024, 576}, Case{800, 500}, Case{1366, 768}}) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        auto measured = probe_on_desktop(c.width, c.height);
        ASSERT_EQ(measured["screen"].size(), 3u) << name << ": the probe wrote nothing";
        EXPECT_EQ(measured["screen"][0], c.width) << name;
        EXPECT_EQ(measured["screen"][1], c.height) << name;
        const auto& work = measured["work"];
        const auto& frame = measured["frame"];
        const auto& minimum = measured["minimum"];
        const auto& rule = measured["plan"];
        ASSERT_EQ(work.size(), 4u);
        ASSERT_EQ(frame.size(), 4u);
        ASSERT_EQ(minimum.size(), 2u);
        ASSERT_EQ(rule.size(), 2u);
        EXPECT_EQ(frame[2], std::min(rule[0], work[2])) << name;
        EXPECT_EQ(frame[3], std::min(rule[1], work[3])) << name;
        EXPECT_GE(frame[0], work[0]) << name;
        EXPECT_GE(frame[1], work[1]) << name;
        EXPECT_LE(frame[0] + frame[2], work[0] + work[2]) << name;
        EXPECT_LE(frame[1] + frame[3], work[1] + work[3]) << name;
        EXPECT_EQ(minimum[0], std::min(980L, work[2])) << name;
        EXPECT_EQ(minimum[1], std::min(620L, work[3])) << name;
    }
}

}  // namespace
}  // namespace tolvane
