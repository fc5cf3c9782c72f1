#pragma once
// Finds the game's installations without the user's help: the publisher's registry keys, the
// uninstall entries, the Program Files folders and Steam's libraries, each candidate confirmed by
// is_game. Only reads; keeps no state; caches nothing, so every call looks again.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.h"
#include "core/path_form.h"
#include "scanner/registry.h"

namespace tolvane::scanner {

// Where discovery looks. platform::discovery_sources() gives the real ones; tests put fakes in.
struct DiscoverySources {
    // Null where the system has no registry: the registry steps are then skipped as a whole.
    std::shared_ptr<const Registry> registry;
    Environment environment;
    // The whole file, or nullopt when it cannot be read. Empty: read from the file system.
    std::function<std::optional<std::string>(std::string_view path)> read_file;
    // Steam folders this system has beyond the registry's and Program Files' (the Linux client's).
    // Added after the Program Files roots; their library files are read like the others. Empty: none.
    std::function<std::vector<std::string>(const Environment&)> more_steam_roots;
    // A text that is equal for two paths reaching the same folder (through links), or nullopt.
    // Where given, candidates of one folder count as one installation. Empty: letter case only.
    std::function<std::optional<std::string>(std::string_view path)> folder_identity;
    // Decides whether a folder is an installation. Empty: is_game.
    std::function<bool(std::string_view path)> is_installation;
    PathStyle style = native_path_style;
};

// The most libraries taken from one of Steam's library files. A real one names a library per
// drive or so, a handful; repeated paths count once.
inline constexpr std::size_t max_steam_libraries = 64;

// Every candidate folder in the order found, in normal path form, duplicates included (a Steam
// root, though, counts once: its candidates are not made again).
std::vector<std::string> discovery_candidates(const DiscoverySources& sources);

// The confirmed installations in the order of their first confirmed candidate, each once (letter
// case ignored), each in the letter case of that candidate. A failure of is_game other than an
// absent path is thrown.
std::vector<std::string> discover(const DiscoverySources& sources);

// The value of every `"key" "value"` pair in Steam's text files (`"<key>"\s*"([^"]+)"`), in file
// order, at most `limit` of them.
std::vector<std::string> steam_values(std::string_view text, std::string_view key,
                                      std::size_t limit = static_cast<std::size_t>(-1));

// Steam's library files write each backslash doubled: every pair becomes one, left to right.
std::string undouble_backslashes(std::string_view text);

}  // namespace tolvane::scanner
