// Starting a program directly, with a shell script as the program, as only POSIX systems run one:
// the child gets exactly the arguments given, with no shell reading them.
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

}  // namespace
}  // namespace tolvane::testing_support
