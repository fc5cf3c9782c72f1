#include "core/data_folder.h"

#include <gtest/gtest.h>

#include <map>

#include "core/failure.h"
#include "test_support.h"

namespace tolvane {
namespace {

TEST(DataFolder, FollowsLocalAppDataThenTheSystemsConvention) {
    struct Case {
        std::map<std::string, std::string> variables;
        PathStyle style;
        std::string expected;
    };
    const Case cases[] = {
        {{{"LOCALAPPDATA", "/l"}, {"HOME", "/h"}, {"XDG_DATA_HOME", "/x"}}, PathStyle::posix, "/l/Tolvane"},
        {{{"HOME", "/h"}, {"XDG_DATA_HOME", "/x"}}, PathStyle::posix, "/x/Tolvane"},
        {{{"HOME", "/h"}, {"XDG_DATA_HOME", ""}}, PathStyle::posix, "/h/.local/share/Tolvane"},
        {{{"HOME", "/h"}}, PathStyle::posix, "/h/.local/share/Tolvane"},
        {{{"USERPROFILE", "/u"}, {"XDG_DATA_HOME", "/x"}}, PathStyle::posix, "/x/Tolvane"},
        {{{"USERPROFILE", "C:/u"}, {"XDG_DATA_HOME", "C:/x"}}, PathStyle::windows, "C:/u/Tolvane"},
        // Empty or relative values count as not set: the folder never follows the working folder.
        {{{"LOCALAPPDATA", ""}, {"HOME", "/h"}}, PathStyle::posix, "/h/.local/share/Tolvane"},
        {{{"LOCALAPPDATA", "dados"}, {"XDG_DATA_HOME", "/x"}}, PathStyle::posix, "/x/Tolvane"},
        {{{"XDG_DATA_HOME", "./x"}, {"HOME", "/h"}}, PathStyle::posix, "/h/.local/share/Tolvane"},
        {{{"LOCALAPPDATA", "C:/l"}, {"USERPROFILE", "C:/u"}}, PathStyle::windows, "C:/l/Tolvane"},
        {{{"LOCALAPPDATA", ""}, {"USERPROFILE", "C:/u"}}, PathStyle::windows, "C:/u/Tolvane"},
        {{{"LOCALAPPDATA", "C:dados"}, {"USERPROFILE", "c:/u"}}, PathStyle::windows, "c:/u/Tolvane"},
        {{{"LOCALAPPDATA", "/sem-unidade"}, {"USERPROFILE", "C:/u"}}, PathStyle::windows, "C:/u/Tolvane"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(data_folder(testing_support::fake_environment(c.variables), c.style).generic_string(), c.expected);
    }
}

TEST(DataFolder, AnAbsolutePathIsOneThatNoCurrentFolderOrDriveCompletes) {
    struct Case {
        std::string text;
        PathStyle style;
        bool absolute;
    };
    const Case cases[] = {
        {"/h", PathStyle::posix, true},          {"", PathStyle::posix, false},
        {"h", PathStyle::posix, false},          {"./h", PathStyle::posix, false},
        {"C:\\h", PathStyle::windows, true},    {"c:/h", PathStyle::windows, true},
        {"\\\\servidor\\u", PathStyle::windows, true}, {"//servidor/u", PathStyle::windows, true},
        {"C:h", PathStyle::windows, false},      {"C:", PathStyle::windows, false},
        {"\\h", PathStyle::windows, false},     {"/h", PathStyle::windows, false},
        {"\\\\\\h", PathStyle::windows, false}, {"1:\\h", PathStyle::windows, false},
        {"C:\\h", PathStyle::posix, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_absolute_path_text(c.text, c.style), c.absolute) << c.text;
}

// With no usable base the start must fail, naming what to set, rather than write anywhere.
TEST(DataFolder, FailsNamingTheVariablesWhenNoneGivesAnAbsoluteFolder) {
    struct Case {
        std::map<std::string, std::string> variables;
        PathStyle style;
        std::string named;
    };
    const Case cases[] = {
        {{}, PathStyle::posix, "LOCALAPPDATA, XDG_DATA_HOME e HOME"},
        {{{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", ""}, {"HOME", ""}}, PathStyle::posix, "HOME"},
        {{{"HOME", "casa"}}, PathStyle::posix, "HOME"},
        {{{"HOME", "/h"}}, PathStyle::windows, "LOCALAPPDATA e USERPROFILE"},
        {{{"LOCALAPPDATA", "\\dados"}, {"USERPROFILE", "u"}}, PathStyle::windows, "USERPROFILE"},
    };
    for (const Case& c : cases) {
        try {
            const auto folder = data_folder(testing_support::fake_environment(c.variables), c.style);
            ADD_FAILURE() << "gave " << folder;
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.named), std::string::npos) << failure.what();
        }
    }
}

}  // namespace
}  // namespace tolvane
