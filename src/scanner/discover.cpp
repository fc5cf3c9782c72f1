#include "scanner/discover.h"

#include <array>
#include <ios>
#include <set>
#include <unordered_set>
#include <utility>

#include "core/failure.h"
#include "core/fs_text.h"
#include "core/json_file.h"
#include "core/utf8.h"
#include "scanner/scan.h"

namespace tolvane::scanner {

namespace {

constexpr std::string_view game_folder = "The Sims 4";
constexpr std::string_view steam_library_file = "libraryfolders.vdf";
// The Steam manifest of the game, application 1222670.
constexpr std::string_view steam_manifest_file = "appmanifest_1222670.acf";
// Steam's own files are a few kilobytes; a larger one is not one of them.
constexpr std::uint64_t steam_file_limit = 16ull << 20;

bool is_regex_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The same matches as the regular expression "<key>"\s*"([^"]+)", searched from left to right,
// each given to `take` until it returns false. Written out because std::regex recurses once per
// character of the value and overflows the stack on a long one, which a damaged file can hold.
template <typename Take>
void for_each_steam_value(std::string_view text, std::string_view key, Take take) {
    const std::string quoted_key = "\"" + std::string(key) + "\"";
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(quoted_key, start);
        if (at == std::string_view::npos) return;
        std::size_t open = at + quoted_key.size();
        while (open < text.size() && is_regex_space(text[open])) ++open;
        const std::size_t close = open < text.size() && text[open] == '"' ? text.find('"', open + 1)
                                                                         : std::string_view::npos;
        if (close == std::string_view::npos || close == open + 1) {
            start = at + 1;  // no match here; the next try begins one character further
            continue;
        }
        if (!take(text.substr(open + 1, close - open - 1))) return;
        start = close + 1;
    }
}

struct KeyPlace {
    Hive hive;
    std::string_view path;
};

constexpr std::array publisher_keys{
    KeyPlace{Hive::local_machine, "SOFTWARE\\Maxis\\The Sims 4"},
    KeyPlace{Hive::local_machine, "SOFTWARE\\WOW6432Node\\Maxis\\The Sims 4"},
    KeyPlace{Hive::current_user, "SOFTWARE\\Maxis\\The Sims 4"},
    KeyPlace{Hive::current_user, "SOFTWARE\\WOW6432Node\\Maxis\\The Sims 4"},
};

constexpr std::array steam_keys{
    std::pair{KeyPlace{Hive::current_user, "Software\\Valve\\Steam"}, std::string_view("SteamPath")},
    std::pair{KeyPlace{Hive::local_machine, "SOFTWARE\\WOW6432Node\\Valve\\Steam"}, std::string_view("InstallPath")},
};

constexpr std::array uninstall_keys{
    KeyPlace{Hive::local_machine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    KeyPlace{Hive::local_machine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    KeyPlace{Hive::current_user, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    KeyPlace{Hive::current_user, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
};

// A value read from a registry key as text; every failure (missing, denied, not text) is nullopt,
// since discovery just goes on with the next place.
std::optional<std::string> read_text(const Registry& registry, const KeyPlace& place, std::string_view value) {
    const auto key = registry.open(place.hive, place.path);
    if (!key.ok()) return std::nullopt;
    auto text = key.value()->text(value);
    if (!text.ok()) return std::nullopt;
    return std::move(text).value();
}

std::optional<std::string> read_file_system_file(std::string_view path) {
    try {
        return read_file_bytes(path_from_utf8(path), steam_file_limit);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

class CandidateGatherer {
public:
    explicit CandidateGatherer(const DiscoverySources& sources) : _sources(sources) {}

    std::vector<std::string> gather() {
        if (_sources.registry) {
            read_publisher_keys(*_sources.registry);
            read_steam_keys(*_sources.registry);
            read_uninstall_entries(*_sources.registry);
        }
        read_program_files();
        if (_sources.more_steam_roots) {
            for (const std::string& root : _sources.more_steam_roots(_sources.environment)) add_steam_root(root);
        }
        read_steam_libraries();
        add_steam_candidates();
        return std::move(_candidates);
    }

private:
    // An empty text names no folder; its normal form "." would be the working folder, so it is
    // not taken as a place to look. Nor is a path that is not UTF-8 (an environment variable off
    // Windows is any bytes): shown, stored or compared as a text, its stray bytes would become
    // U+FFFD and name another folder, so it is passed over like an unreadable place.
    static bool is_place(std::string_view path) { return !path.empty() && is_valid_utf8(path); }
    void add_candidate(std::string_view path) {
        if (is_place(path)) _candidates.push_back(normal_form(path, _sources.style));
    }
    // A root already known is not added again: its files would be read again and its candidates
    // tested again, for nothing.
    void add_steam_root(std::string_view path) {
        if (!is_place(path)) return;
        std::string root = normal_form(path, _sources.style);
        if (_known_roots.insert(root).second) _steam_roots.push_back(std::move(root));
    }
    std::string child(std::string_view parent, std::string_view name) const {
        return child_path(parent, name, _sources.style);
    }
    std::string steamapps_file(std::string_view root, std::string_view name) const {
        return child(child(root, "steamapps"), name);
    }

    // A Steam file as UTF-8 text. One that cannot be read, or is not UTF-8, is passed over: a
    // damaged file of Steam's must not stop the user's check.
    std::optional<std::string> read_steam_file(const std::string& path) const {
        std::optional<std::string> text =
            _sources.read_file ? _sources.read_file(path) : read_file_system_file(path);
        if (text && !is_valid_utf8(*text)) return std::nullopt;
        return text;
    }

    void read_publisher_keys(const Registry& registry) {
        for (const KeyPlace& place : publisher_keys) {
            if (const auto folder = read_text(registry, place, "Install Dir")) add_candidate(*folder);
        }
    }

    void read_steam_keys(const Registry& registry) {
        for (const auto& [place, value] : steam_keys) {
            if (const auto root = read_text(registry, place, value)) add_steam_root(*root);
        }
    }

    void read_uninstall_entries(const Registry& registry) {
        for (const KeyPlace& place : uninstall_keys) {
            const auto list = registry.open(place.hive, place.path);
            if (!list.ok()) continue;
            // Counted once: an entry added during the walk is not visited, and one removed makes
            // its index fail like any unreadable entry.
            const auto count = list.value()->subkey_count();
            if (!count.ok()) continue;
            for (std::size_t index = 0; index < count.value(); ++index) {
                const auto name = list.value()->subkey_name(index);
                if (!name.ok()) continue;
                const std::string entry_path = std::string(place.path) + "\\" + name.value();
                const auto entry = registry.open(place.hive, entry_path);
                if (!entry.ok()) continue;
                const auto display_name = entry.value()->text("DisplayName");
                if (!display_name.ok() || unicode_lower(display_name.value()).find("sims 4") == std::string::npos) {
                    continue;
                }
                const auto location = entry.value()->text("InstallLocation");
                if (location.ok()) add_candidate(location.value());
            }
        }
    }

    void read_program_files() {
        for (const std::string_view variable : {"ProgramFiles", "ProgramFiles(x86)"}) {
            const std::optional<std::string> value = _sources.environment(variable);
            if (!value || value->empty()) continue;
            const std::string folder = normal_form(*value, _sources.style);
            add_candidate(child(child(folder, "EA Games"), game_folder));
            add_candidate(child(child(folder, "Origin Games"), game_folder));
            add_steam_root(child(folder, "Steam"));
        }
    }

    // Only the roots known before this step: a library named in another library's file is not
    // read in its turn.
    void read_steam_libraries() {
        const std::vector<std::string> roots = _steam_roots;
        for (const std::string& root : roots) {
            const std::optional<std::string> text = read_steam_file(steamapps_file(root, steam_library_file));
            if (!text) continue;
            // A path the file repeats counts once, and the file names at most max_steam_libraries
            // of them: a damaged file of millions of entries must not make as many candidates.
            std::unordered_set<std::string_view> named;
            for_each_steam_value(*text, "path", [&](std::string_view path) {
                if (!named.insert(path).second) return true;
                add_steam_root(undouble_backslashes(path));
                return named.size() < max_steam_libraries;
            });
        }
    }

    void add_steam_candidates() {
        for (const std::string& root : _steam_roots) {
            const std::string common = child(child(root, "steamapps"), "common");
            add_candidate(child(common, game_folder));
            const std::optional<std::string> manifest = read_steam_file(steamapps_file(root, steam_manifest_file));
            if (!manifest) continue;
            const std::vector<std::string> installdir = steam_values(*manifest, "installdir", 1);
            if (!installdir.empty()) add_candidate(child(common, installdir.front()));
        }
    }

    const DiscoverySources& _sources;
    std::vector<std::string> _candidates;
    std::vector<std::string> _steam_roots;
    std::set<std::string, std::less<>> _known_roots;
};

}  // namespace

std::vector<std::string> steam_values(std::string_view text, std::string_view key, std::size_t limit) {
    std::vector<std::string> values;
    if (limit == 0) return values;
    for_each_steam_value(text, key, [&](std::string_view value) {
        values.emplace_back(value);
        return values.size() < limit;
    });
    return values;
}

std::string undouble_backslashes(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        result += text[i];
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
    }
    return result;
}

std::vector<std::string> discovery_candidates(const DiscoverySources& sources) {
    return CandidateGatherer(sources).gather();
}

std::vector<std::string> discover(const DiscoverySources& sources) {
    const auto is_installation = [&sources](const std::string& path) {
        return sources.is_installation ? sources.is_installation(path) : is_game(path);
    };
    std::vector<std::string> found;
    std::set<std::string, std::less<>> accepted_keys;
    std::set<std::string, std::less<>> accepted_folders;
    for (const std::string& candidate : discovery_candidates(sources)) {
        std::string key = unicode_lower(candidate);
        if (accepted_keys.contains(key)) continue;
        std::optional<std::string> identity;
        if (sources.folder_identity) {
            identity = sources.folder_identity(candidate);
            if (identity && accepted_folders.contains(*identity)) continue;
        }
        // A candidate that fails does not block a later one with the same key, which is tested in
        // its turn: where the file system tells letter case apart, it may be another folder.
        if (!is_installation(candidate)) continue;
        found.push_back(candidate);
        accepted_keys.insert(std::move(key));
        if (identity) accepted_folders.insert(std::move(*identity));
    }
    return found;
}

}  // namespace tolvane::scanner
