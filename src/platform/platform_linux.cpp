#include "platform/platform.h"

#include <cstdlib>

namespace tolvane::platform {

std::filesystem::path program_folder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace tolvane::platform

// ---- Starting a program ----------------------------------------------------------------------

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace tolvane::platform {

void start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    const std::string path = program.string();
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(path);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    // posix_spawn, not a shell: no argument is ever read as a command. glibc reports a failed
    // exec (a missing file, no permission) here, as the result.
    const int error = posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn");

    // Nobody waits for the program, but its exit status must still be collected, or it would
    // stay behind as a zombie for as long as this process lives.
    std::thread([child] {
        while (waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace tolvane::platform
