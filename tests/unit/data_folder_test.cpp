#include "core/data_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace tolvane {
namespace {

Environment fake(std::map<std::string, std::string> variables) {
    return [variables](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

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
    for (const Case& c : cases) EXPECT_EQ(data_folder(fake(c.variables), c.style).generic_string(), c.expected);
}

}  // namespace
}  // namespace tolvane
