// Starting a program directly: the child gets exactly the arguments given, with no shell reading
// them, and a program that cannot start is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "test_support.h"

namespace tolvane::testing_support {
namespace {

namespace fs = std::filesystem;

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
