#include "scanner/pack_names.h"

#include <gtest/gtest.h>

namespace tolvane::scanner {
namespace {

TEST(PackFolderName, WholeNameMustBeALetterPairAndTwoOrThreeDigits) {
    struct Case {
        const char* name;
        const char* code;  // nullptr: not a pack folder
    };
    const Case cases[] = {
        {"EP01", "EP01"}, {"ep01", "EP01"}, {"Gp12", "GP12"}, {"SP100", "SP100"}, {"FP01", "FP01"},
        {"EP1", nullptr}, {"EP0001", nullptr}, {"XP01", nullptr}, {"EP01a", nullptr},
        {"EP01 ", nullptr}, {"EPA1", nullptr}, {"Data", nullptr}, {"", nullptr},
        {"EP\xD9\xA1\xD9\xA2", nullptr},  // Arabic-Indic digits are not decimal digits here
    };
    for (const Case& c : cases) {
        const auto code = pack_code_of_folder_name(c.name);
        if (c.code == nullptr) {
            EXPECT_FALSE(code.has_value()) << c.name;
        } else {
            EXPECT_EQ(code.value_or("<none>"), c.code) << c.name;
        }
    }
}

TEST(BuildFileName, ContainsFullBuildAndEndsInPackageIgnoringCase) {
    struct Case {
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"ClientFullBuild0.package", true}, {"SimulationFullBuild0.package", true},
        {"FullBuild.package", true}, {"clientfullbuild0.PACKAGE", true},
        {"ClientDeltaBuild0.package", false}, {"Strings_POR_BR.package", false},
        {"ClientFullBuild0.package.bak", false}, {"ClientFullBuild0.pack", false},
        {"FullBuil.package", false}, {".package", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_build_file_name(c.name), c.matches) << c.name;
}

}  // namespace
}  // namespace tolvane::scanner
