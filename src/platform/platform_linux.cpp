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

// ---- Installation discovery ---------------------------------------------------------------------

#include <sys/stat.h>

#include <system_error>

#include "core/fs_text.h"

namespace tolvane::platform {

std::shared_ptr<const scanner::Registry> open_registry() { return nullptr; }  // no registry here

std::vector<std::string> more_steam_roots(const Environment& environment) {
    const auto set = [&environment](std::string_view name) -> std::optional<std::string> {
        std::optional<std::string> value = environment(name);
        if (value && value->empty()) return std::nullopt;
        return value;
    };
    const std::optional<std::string> home = set("HOME");
    const std::optional<std::string> data_home = set("XDG_DATA_HOME");

    std::vector<std::string> places;
    if (home) places.push_back(*home + "/.steam/steam");
    if (data_home) places.push_back(*data_home + "/Steam");
    else if (home) places.push_back(*home + "/.local/share/Steam");
    // The Flatpak client keeps its own data folder inside its sandbox's home.
    if (home) places.push_back(*home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam");

    std::vector<std::string> roots;
    for (const std::string& place : places) {
        std::error_code error;
        if (std::filesystem::is_directory(path_from_utf8(place), error)) roots.push_back(place);
    }
    return roots;
}

std::optional<std::string> folder_identity(std::string_view path) {
    struct stat status {};
    if (stat(std::string(path).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

}  // namespace tolvane::platform
