#include "core/data_folder.h"

#include <gtest/gtest.h>

#include <map>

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
        {{{"LOCALAPPDATA", ""}, {"HOME", "/h"}}, PathStyle::posix, "Tolvane"},
        {{{"HOME", "/h"}, {"XDG_DATA_HOME", "/x"}}, PathStyle::posix, "/x/Tolvane"},
        {{{"HOME", "/h"}, {"XDG_DATA_HOME", ""}}, PathStyle::posix, "/h/.local/share/Tolvane"},
        {{{"HOME", "/h"}}, PathStyle::posix, "/h/.local/share/Tolvane"},
        {{{"USERPROFILE", "/u"}, {"XDG_DATA_HOME", "/x"}}, PathStyle::windows, "/u/Tolvane"},
    };
    for (const Case& c : cases) EXPECT_EQ(data_folder(testing_support::fake_environment(c.variables), c.style).generic_string(), c.expected);
}

}  // namespace
}  // namespace tolvane
