#include "core/path_form.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

struct FormCase {
    const char* input;
    const char* expected;
};

// Test names show the input, not the bytes of the case.
void PrintTo(const FormCase& c, std::ostream* out) { *out << '"' << c.input << '"'; }

class WindowsFormTest : public testing::TestWithParam<FormCase> {};

TEST_P(WindowsFormTest, Normalises) {
    EXPECT_EQ(normal_form(GetParam().input, PathStyle::windows), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsFormTest, testing::Values(
    FormCase{R"(C:\Games\The Sims 4)", R"(C:\Games\The Sims 4)"},
    FormCase{"C:/Games/The Sims 4/", R"(C:\Games\The Sims 4)"},
    FormCase{R"(c:\\games\\\sims\)", R"(c:\games\sims)"},
    FormCase{R"(C:\Games\.\Sims\.)", R"(C:\Games\Sims)"},
    FormCase{R"(C:\Games\..\Sims)", R"(C:\Games\..\Sims)"},
    FormCase{R"(C:\)", R"(C:\)"},
    FormCase{R"(C:\\\)", R"(C:\)"},
    FormCase{"C:", "C:"},
    FormCase{R"(C:Games\Sims)", R"(C:Games\Sims)"},
    FormCase{R"(\\server\share\Games\Sims 4\)", R"(\\server\share\Games\Sims 4)"},
    FormCase{"//server/share/Games", R"(\\server\share\Games)"},
    FormCase{R"(\\server\\share\x)", R"(\\server\share\x)"},
    FormCase{R"(\\server\share\)", R"(\\server\share\)"},
    FormCase{R"(\\server\share)", R"(\\server\share)"},
    FormCase{R"(\Games\Sims)", R"(\Games\Sims)"},
    FormCase{R"(Games\Sims\)", R"(Games\Sims)"},
    FormCase{".", "."},
    FormCase{"", "."},
    FormCase{R"(.\.\)", "."},
    FormCase{R"(\\?\C:\Games//x)", R"(\\?\C:\Games//x)"},
    FormCase{"D:/Jogos/Ação/", R"(D:\Jogos\Ação)"},
    // A dropped "." that brings a drive to the front: the form is read as that drive's.
    FormCase{R"(.\s:.\)", "s:"},
    FormCase{R"(.\C:.\Games\.)", R"(C:Games)"}));

class PosixFormTest : public testing::TestWithParam<FormCase> {};

TEST_P(PosixFormTest, Normalises) {
    EXPECT_EQ(normal_form(GetParam().input, PathStyle::posix), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PosixFormTest, testing::Values(
    FormCase{"/home/ana/Jogos/The Sims 4", "/home/ana/Jogos/The Sims 4"},
    FormCase{"/home//ana///Jogos/", "/home/ana/Jogos"},
    FormCase{"/home/./ana/.", "/home/ana"},
    FormCase{"/home/../ana", "/home/../ana"},
    FormCase{"/", "/"},
    FormCase{"///", "/"},
    FormCase{"jogos/sims/", "jogos/sims"},
    FormCase{"./", "."},
    FormCase{"", "."},
    FormCase{R"(C:\Games)", R"(C:\Games)"}));

TEST(ChildPath, JoinsWithOneSeparator) {
    EXPECT_EQ(child_path(R"(C:\Games)", "EP01", PathStyle::windows), R"(C:\Games\EP01)");
    EXPECT_EQ(child_path(R"(C:\)", "EP01", PathStyle::windows), R"(C:\EP01)");
    EXPECT_EQ(child_path("C:", "EP01", PathStyle::windows), "C:EP01");
    EXPECT_EQ(child_path("/srv/sims", "ep01", PathStyle::posix), "/srv/sims/ep01");
    EXPECT_EQ(child_path("/", "ep01", PathStyle::posix), "/ep01");
    EXPECT_EQ(child_path(".", "EP01", PathStyle::posix), "./EP01");
}

}  // namespace
}  // namespace tolvane
