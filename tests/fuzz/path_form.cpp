// Installation and evidence paths come from the registry, Steam's files, the folder picker and the
// file system. For any text, in both styles: the normal form never fails, is never empty, is its
// own normal form, uses only its style's separator (Windows texts taken literally, "\\?\" and
// "\\.\", aside), holds no empty or "." component and no trailing separator but a root's; and a
// child of a normal path is normal.
#include "core/path_form.h"
#include "fuzz_support.h"

using namespace tolvane;
using fuzzing::require;

namespace {

bool is_literal_windows_path(std::string_view text) {
    return text.starts_with("\\\\?\\") || text.starts_with("\\\\.\\");
}

void check(std::string_view text, PathStyle style) {
    const char separator = path_separator(style);
    const std::string normal = normal_form(text, style);
    require(!normal.empty(), "the normal form is never empty");
    require(normal_form(normal, style) == normal, "the normal form is its own normal form");
    if (normal != ".") {
        const std::string child = child_path(normal, "Data", style);
        require(normal_form(child, style) == child, "a child of a normal path is normal");
    }
    if (style == PathStyle::windows && is_literal_windows_path(normal)) return;
    if (style == PathStyle::windows) require(normal.find('/') == std::string::npos, "Windows forms use only \\");

    // A "\\server\share" prefix is kept as written; the rules below are about what follows it.
    if (style == PathStyle::windows && normal.starts_with("\\\\")) return;
    const std::string sep(1, separator);
    require(normal.find(sep + sep) == std::string::npos, "no empty component");
    require(normal.find(sep + "." + sep) == std::string::npos && !normal.ends_with(sep + ".") &&
                !normal.starts_with("." + sep),
            "no \".\" component");
    const bool root = normal == sep || (style == PathStyle::windows && normal.size() == 3 && normal[1] == ':');
    require(root || !normal.ends_with(sep), "no trailing separator but a root's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzing::as_text(data, size);
    check(text, PathStyle::windows);
    check(text, PathStyle::posix);
    return 0;
}
