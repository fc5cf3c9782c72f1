#pragma once
// The system's folder picker and save dialog (IFileOpenDialog with FOS_PICKFOLDERS, IFileSaveDialog),
// modal to `owner`, on the UI thread. `showing` holds the dialog while it is shown, so that the end
// of the program can close it as cancelled.
#include <windows.h>

#include <shobjidl.h>

#include <optional>
#include <string>

#include "toolkit/window.h"
#include "toolkit/win32/com.h"

namespace tolvane::toolkit::win32 {

// The chosen path as UTF-8; nullopt when the user closed the dialog. Throws Failure when the
// dialog cannot be shown.
std::optional<std::string> choose_folder(HWND owner, const std::string& title, ComPtr<IFileDialog>& showing);
std::optional<std::string> choose_save_file(HWND owner, const std::string& title, const std::string& default_name,
                                            const FileFilter& filter, ComPtr<IFileDialog>& showing);

}  // namespace tolvane::toolkit::win32
