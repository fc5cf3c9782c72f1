#include "core/data_folder.h"

#include "core/fs_text.h"

namespace tolvane {

std::filesystem::path data_folder(const Environment& environment, PathStyle style) {
    const std::filesystem::path name = path_from_utf8(data_folder_name);
    if (const auto local = environment("LOCALAPPDATA")) return path_from_utf8(*local) / name;
    if (style == PathStyle::posix) {
        if (const auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty()) return path_from_utf8(*xdg) / name;
    }
    const auto home = environment(style == PathStyle::windows ? "USERPROFILE" : "HOME");
    const std::filesystem::path home_folder = home ? path_from_utf8(*home) : std::filesystem::path();
    if (style == PathStyle::windows) return home_folder / name;
    return home_folder / ".local" / "share" / name;
}

}  // namespace tolvane
