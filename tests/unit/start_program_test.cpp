// Starting a program directly: the child gets exactly the arguments given, with no shell reading
// them, and a program that cannot start is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "test_support.h"
#include "updater_harness.h"

namespace tolvane::testing_support {
namespace {

namespace fs = std::filesystem;

TEST(StartProgram, PassesEachArgumentUnchangedWithoutAShell) {
    TempDir dir;
    const fs::path out = dir.path() / "argumentos";
    // The child writes its arguments one per line to a sibling file, then moves it into place, so
    // the test never reads half of it.
    const fs::path script = dir.write("mostra.sh",
                                      "#!/bin/sh\n"
                                      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                                      "mv \"$0.tmp\" \"" + out.string() + "\"\n");
    fs::permissions(script, fs::perms::owner_all);
    const std::vector<std::string> arguments{"/SP-", "/CLOSEAPPLICATIONS", "com espaço", "$HOME", "; rm -rf x",
                                             "\"aspas\"", "*", ""};
    platform::start_program(script, arguments);

    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string expected;
    for (const std::string& argument : arguments) expected += argument + "\n";
    EXPECT_EQ(read_text(out), expected);
}

TEST(StartProgram, FailsForAProgramThatCannotStart) {
    TempDir dir;
    EXPECT_THROW(platform::start_program(dir.path() / "ausente.exe", {"/SP-"}), std::system_error);
    // Not executable at all (even root needs one execute bit), and executable but no program
    // this system can run (a Windows installer here): no shell gets a chance to read it instead.
    const fs::path no_permission = dir.write("sem-permissao", "#!/bin/sh\n");
    EXPECT_THROW(platform::start_program(no_permission, {}), std::system_error);
    const fs::path windows_program = dir.write("Tolvane-Setup-1.2.0.exe", "MZ");
    fs::permissions(windows_program, fs::perms::owner_all);
    EXPECT_THROW(platform::start_program(windows_program, {"/SP-"}), std::system_error);

}

}  // namespace
}  // namespace tolvane::testing_support
