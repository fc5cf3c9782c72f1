// This process's own place and environment through the wide Win32 calls.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tolvane {
namespace {

TEST(WindowsEnvironment, ValuesRoundTripAndAnEmptyOneIsNotAMissingOne) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"TOLVANE_TESTE", "ação ✓ C:\\Usuários\\José"},
        {"TOLVANE_TESTE_VAZIO", ""},
    };
    for (const auto& [name, value] : cases) {
        platform::set_environment_variable(name, value);
        EXPECT_EQ(platform::environment_variable(name), value) << name;
    }
    EXPECT_EQ(platform::environment_variable("TOLVANE_NAO_EXISTE"), std::nullopt);
}

TEST(WindowsEnvironment, TheProgramFolderHoldsTheRunningExecutable) {
    const auto executable = platform::executable_path();
    EXPECT_EQ(executable.filename(), L"tolvane-wine-tests.exe");
    EXPECT_EQ(platform::program_folder(), executable.parent_path());
    EXPECT_TRUE(std::filesystem::is_regular_file(executable));
}

}  // namespace
}  // namespace tolvane
