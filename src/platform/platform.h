#pragma once
// The few services of the operating system the program needs. One implementation file per OS
// (platform_windows.cpp, platform_linux.cpp); nothing here names an OS type.
#include <filesystem>

namespace tolvane::platform {

// The folder that holds the running executable: every shipped file is looked up there.
std::filesystem::path program_folder();

}  // namespace tolvane::platform
