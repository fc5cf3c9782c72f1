#pragma once
// The data folder: where the last check, the preferences, the browser profiles and downloaded
// installers live. "Tolvane" under LOCALAPPDATA; otherwise, on Windows, under the home folder
// (USERPROFILE), and elsewhere under $XDG_DATA_HOME, else ~/.local/share, as Linux desktops expect.
// A variable that is empty or holds a relative path counts as not set: the folder would otherwise
// follow the working folder of each start, and the next start from elsewhere would lose what the
// last one saved.
#include <filesystem>

#include "core/environment.h"
#include "core/path_form.h"

namespace tolvane {

inline constexpr std::string_view data_folder_name = "Tolvane";

// Fails with a Failure naming the variables to set when none of them gives an absolute path.
std::filesystem::path data_folder(const Environment& environment, PathStyle style = native_path_style);

// Whether `text` is an absolute path in `style`: "/..." on POSIX; "C:\...", "C:/..." or a
// "\\server\share" path on Windows ("\dir" and "C:dir" depend on the current drive or folder).
bool is_absolute_path_text(std::string_view text, PathStyle style);

}  // namespace tolvane
