#pragma once
// The data folder: where the last check, the preferences, the browser profiles and downloaded
// installers live. "Tolvane" under LOCALAPPDATA when that is set (set but empty gives the relative
// folder "Tolvane"); otherwise, on Windows, under the home folder, and elsewhere under
// $XDG_DATA_HOME, else ~/.local/share, as Linux desktops expect.
#include <filesystem>

#include "core/environment.h"
#include "core/path_form.h"

namespace tolvane {

inline constexpr std::string_view data_folder_name = "Tolvane";

std::filesystem::path data_folder(const Environment& environment, PathStyle style = native_path_style);

}  // namespace tolvane
