#pragma once
// The one normal form in which installation and evidence paths are handled. The rules are the same
// for both styles; only the separator and the prefix (drive or share) differ:
//   separators unified and runs collapsed, "." components dropped, ".." kept, a trailing
//   separator dropped (a root separator stays), letter case kept.
// Windows texts also turn "/" into "\" and keep a "C:" drive or a "\\server\share" prefix in front.
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

enum class PathStyle { windows, posix };

// The running system's style, told by its file-system library rather than by the compiler's
// platform macros, which the portable code does not look at.
inline constexpr PathStyle native_path_style =
    std::filesystem::path::preferred_separator == '\\' ? PathStyle::windows : PathStyle::posix;

// A relative path that loses every component becomes ".".
std::string normal_form(std::string_view path, PathStyle style = native_path_style);

// The child's path: the parent's path, one separator and the name as the file system lists it.
std::string child_path(std::string_view parent, std::string_view name, PathStyle style = native_path_style);

char path_separator(PathStyle style);

}  // namespace tolvane
