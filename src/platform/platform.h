#pragma once
// The few services of the operating system the program needs. One implementation file per OS
// (platform_windows.cpp, platform_linux.cpp); nothing here names an OS type.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::platform {

// The folder that holds the running executable: every shipped file is looked up there.
std::filesystem::path program_folder();

// An environment variable of this process as UTF-8, or nullopt when it is not set. Fits the
// tolvane::Environment type.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace tolvane::platform

// ---- Starting a program ----------------------------------------------------------------------
// Used to hand over to a downloaded installer. Self-contained so that other sections can be added
// around it.
#include <vector>

namespace tolvane::platform {

// Starts `program` as a new process, directly (no shell reads anything), with `arguments` as its
// arguments after its own name, and returns as soon as it runs, without waiting for it to end.
// Throws std::system_error when it cannot be started.
void start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace tolvane::platform
