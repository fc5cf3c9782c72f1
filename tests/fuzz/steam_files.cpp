// Steam's "libraryfolders.vdf" and "appmanifest_1222670.acf" are read from folders Steam (or
// anyone) writes. Whatever they hold: the "key" "value" reader finds exactly what the regular
// expression "<key>"\s*"([^"]+)" finds (compared on short texts, where std::regex does not
// overflow its stack), undoubling is the inverse of doubling, and every candidate discovery makes
// of them is in normal path form.
#include <regex>

#include "core/path_form.h"
#include "fuzz_support.h"
#include "scanner/discover.h"

using namespace tolvane;
using fuzzing::require;

namespace {

std::vector<std::string> regex_values(const std::string& text, const std::regex& pair) {
    std::vector<std::string> values;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it) {
        values.push_back((*it)[1].str());
    }
    return values;
}

std::string doubled(std::string_view text) {
    std::string result;
    for (const char c : text) {
        result += c;
        if (c == '\\') result += '\\';
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzzing::as_text(data, size));

    const std::vector<std::string> paths = scanner::steam_values(text, "path");
    const std::vector<std::string> installdir = scanner::steam_values(text, "installdir", 1);
    require(installdir.size() <= 1, "the limit holds");
    if (text.size() <= 256) {
        static const std::regex path_pair(R"re("path"\s*"([^"]+)")re");
        static const std::regex installdir_pair(R"re("installdir"\s*"([^"]+)")re");
        const std::vector<std::string> expected = regex_values(text, path_pair);
        require(paths == expected, "steam_values finds what the regular expression finds");
        const std::vector<std::string> dirs = regex_values(text, installdir_pair);
        require(installdir.empty() == dirs.empty() && (dirs.empty() || installdir[0] == dirs[0]),
                "a limit of one gives the first match");
    }
    require(scanner::undouble_backslashes(doubled(text)) == text, "undoubling undoes doubling");

    for (const PathStyle style : {PathStyle::windows, PathStyle::posix}) {
        scanner::DiscoverySources sources;
        sources.style = style;
        sources.environment = [style](std::string_view name) -> std::optional<std::string> {
            if (name != "ProgramFiles") return std::nullopt;
            return style == PathStyle::windows ? "C:\\Program Files" : "/opt/programs";
        };
        sources.read_file = [&text](std::string_view) -> std::optional<std::string> { return text; };
        sources.is_installation = [](std::string_view) { return false; };
        for (const std::string& candidate : scanner::discovery_candidates(sources)) {
            require(normal_form(candidate, style) == candidate, "every candidate is in normal form");
        }
        require(scanner::discover(sources).empty(), "nothing is found where nothing is an installation");
    }
    return 0;
}
