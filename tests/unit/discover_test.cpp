#include "scanner/discover.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <variant>

#include "core/utf8.h"
#include "platform/platform.h"
#include "scanner/scan.h"
#include "test_support.h"

namespace tolvane::scanner {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing_support::TempDir;
using testing_support::fake_environment;
using testing_support::make_installation;

// An in-memory registry. Key paths ignore letter case, as Windows' do; a key made with a path also
// lists its last component as a subkey of its parent, in the order made.
class FakeRegistry final : public Registry {
public:
    using Value = std::variant<std::string, RegistryOutcome>;

    FakeRegistry& value(Hive hive, std::string_view path, std::string_view name, Value value) {
        key(hive, path).values[unicode_lower(name)] = std::move(value);
        return *this;
    }
    // The key exists in its parent's list but cannot be opened.
    FakeRegistry& failing_key(Hive hive, std::string_view path, RegistryOutcome outcome) {
        key(hive, path).open_outcome = outcome;
        return *this;
    }
    // The parent counts one more subkey whose name can no longer be read (removed meanwhile).
    FakeRegistry& vanished_subkey(Hive hive, std::string_view parent) {
        key(hive, parent).subkeys.push_back(std::nullopt);
        return *this;
    }

    RegistryResult<std::unique_ptr<RegistryKey>> open(Hive hive, std::string_view path) const override {
        const auto found = _keys.find(address(hive, path));
        if (found == _keys.end()) return RegistryOutcome::missing;
        if (found->second.open_outcome != RegistryOutcome::ok) return found->second.open_outcome;
        return std::unique_ptr<RegistryKey>(std::make_unique<OpenKey>(found->second));
    }

private:
    struct KeyData {
        std::map<std::string, Value> values;
        std::vector<std::optional<std::string>> subkeys;
        RegistryOutcome open_outcome = RegistryOutcome::ok;
    };

    class OpenKey final : public RegistryKey {
    public:
        explicit OpenKey(const KeyData& data) : _data(data) {}
        RegistryResult<std::string> text(std::string_view name) const override {
            const auto found = _data.values.find(unicode_lower(name));
            if (found == _data.values.end()) return RegistryOutcome::missing;
            if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
            return std::get<RegistryOutcome>(found->second);
        }
        RegistryResult<std::size_t> subkey_count() const override { return _data.subkeys.size(); }
        RegistryResult<std::string> subkey_name(std::size_t index) const override {
            if (index >= _data.subkeys.size() || !_data.subkeys[index]) return RegistryOutcome::missing;
            return *_data.subkeys[index];
        }

    private:
        const KeyData& _data;
    };

    static std::string address(Hive hive, std::string_view path) {
        return (hive == Hive::local_machine ? "hklm\\" : "hkcu\\") + unicode_lower(path);
    }

    KeyData& key(Hive hive, std::string_view path) {
        const std::string at = address(hive, path);
        if (!_keys.contains(at)) {
            const std::size_t cut = path.rfind('\\');
            if (cut != std::string_view::npos) key(hive, path.substr(0, cut)).subkeys.emplace_back(path.substr(cut + 1));
        }
        return _keys[at];
    }

    std::map<std::string, KeyData> _keys;
};

constexpr Hive hklm = Hive::local_machine;
constexpr Hive hkcu = Hive::current_user;
constexpr std::string_view maxis = "SOFTWARE\\Maxis\\The Sims 4";
constexpr std::string_view maxis_32 = "SOFTWARE\\WOW6432Node\\Maxis\\The Sims 4";
constexpr std::string_view uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view uninstall_32 = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::string under(std::string_view key, std::string_view subkey) { return std::string(key) + "\\" + std::string(subkey); }

FakeRegistry& add_uninstall_entry(FakeRegistry& registry, Hive hive, std::string_view list, std::string_view id,
                                  FakeRegistry::Value display_name, std::optional<std::string> location) {
    registry.value(hive, under(list, id), "DisplayName", std::move(display_name));
    if (location) registry.value(hive, under(list, id), "InstallLocation", *location);
    return registry;
}

// Files of a Windows machine: paths ignore letter case. Every read is logged.
struct FakeFiles {
    std::map<std::string, std::string> files;
    std::vector<std::string> reads;

    std::function<std::optional<std::string>(std::string_view)> reader() {
        return [this](std::string_view path) -> std::optional<std::string> {
            reads.emplace_back(path);
            const auto found = files.find(unicode_lower(path));
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
    }
};

// A Windows machine seen from here: the registry and files are fakes, the installations a list of
// folders that is_game would confirm (letter case ignored, as on NTFS).
struct WindowsMachine {
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
    std::map<std::string, std::string> environment;
    FakeFiles files;
    std::set<std::string> installations;
    std::vector<std::string> tested;
    bool offers_registry = true;

    void file(std::string_view path, std::string content) { files.files[unicode_lower(path)] = std::move(content); }

    DiscoverySources sources() {
        DiscoverySources sources;
        if (offers_registry) sources.registry = registry;
        sources.environment = fake_environment(environment);
        sources.read_file = files.reader();
        sources.is_installation = [this](std::string_view path) {
            tested.emplace_back(path);
            return installations.contains(unicode_lower(path));
        };
        sources.style = PathStyle::windows;
        return sources;
    }
};

constexpr std::string_view library_file_header = "\"libraryfolders\"\n{\n";

// Every source at once, with the traps of each: the candidates must come in exactly this order.
WindowsMachine machine_with_every_source() {
    WindowsMachine m;
    FakeRegistry& r = *m.registry;
    r.value(hklm, maxis, "Install Dir", "C:\\Program Files\\EA Games\\The Sims 4\\");
    r.value(hklm, maxis_32, "Install Dir", RegistryOutcome::not_text);  // a REG_DWORD
    r.failing_key(hkcu, maxis, RegistryOutcome::denied);
    r.value(hkcu, maxis_32, "Install Dir", "D:/Jogos//The Sims 4/.");
    r.value(hkcu, "Software\\Valve\\Steam", "SteamPath", "c:/program files (x86)/steam");
    r.value(hklm, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath", "C:\\Steam");

    add_uninstall_entry(r, hklm, uninstall, "{11}", "The Sims\xE2\x84\xA2 4", "X:\\trademark");
    add_uninstall_entry(r, hklm, uninstall, "Origin.OFR.50.0001", "THE SIMS 4", "E:\\Origin\\The Sims 4");
    r.vanished_subkey(hklm, uninstall);
    add_uninstall_entry(r, hklm, uninstall, "Sims4Studio", "Sims 4 Studio", "F:\\S4S");
    add_uninstall_entry(r, hklm, uninstall, "NoLocation", "The Sims 4 Extra", std::nullopt);
    add_uninstall_entry(r, hklm, uninstall, "Number", RegistryOutcome::not_text, "X:\\number");
    add_uninstall_entry(r, hklm, uninstall, "Locked", "The Sims 4", "X:\\locked");
    r.failing_key(hklm, under(uninstall, "Locked"), RegistryOutcome::denied);
    add_uninstall_entry(r, hklm, uninstall, "DwordLocation", "The Sims 4", std::nullopt);
    r.value(hklm, under(uninstall, "DwordLocation"), "InstallLocation", RegistryOutcome::not_text);
    add_uninstall_entry(r, hklm, uninstall_32, "Hidden", "The Sims 4", "X:\\denied list");
    r.failing_key(hklm, uninstall_32, RegistryOutcome::denied);
    add_uninstall_entry(r, hkcu, uninstall, "{22}", "Les Sims 4 \xC3\x89" "dition", "G:\\Jeux\\Les Sims 4");
    add_uninstall_entry(r, hkcu, uninstall, "{33}", "The Sims  4", "X:\\two spaces");
    add_uninstall_entry(r, hkcu, uninstall, "{44}", "The Sims4", "X:\\no space");
    add_uninstall_entry(r, hkcu, uninstall, "{55}", "The Sims\t4", "X:\\tab");

    m.environment = {{"ProgramFiles", "C:\\Program Files"}, {"ProgramFiles(x86)", "C:\\Program Files (x86)\\"}};

    // SteamPath and "Steam" under ProgramFiles(x86) are one folder, so its library file is read
    // twice. Four backslashes in the file are a network share's two.
    m.file("C:\\Program Files (x86)\\Steam\\steamapps\\libraryfolders.vdf",
           std::string(library_file_header) +
               "\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n\t}\n"
               "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n\t}\n"
               "\t\"2\"\n\t{\n\t\t\"path\"\t\t\"\\\\\\\\nas\\\\games\\\\Steam\"\n\t}\n}\n");
    // Not UTF-8: passed over, so its library is not added.
    m.file("C:\\Program Files\\Steam\\steamapps\\libraryfolders.vdf", "\"path\" \"K:\\\\Lat\xE9n\"");
    m.file("C:\\Steam\\steamapps\\appmanifest_1222670.acf", "\"installdir\" \"Lat\xE9n\"");
    // A library's own library file is not read.
    m.file("D:\\SteamLibrary\\steamapps\\libraryfolders.vdf", "\"path\" \"H:\\\\Second level\"");
    m.file("D:\\SteamLibrary\\steamapps\\appmanifest_1222670.acf",
           "\"AppState\"\n{\n\t\"appid\"\t\t\"1222670\"\n\t\"installdir\"\t\t\"The Sims 4\"\n}\n");
    m.file("\\\\nas\\games\\Steam\\steamapps\\appmanifest_1222670.acf",
           "\"installdir\" \"Sims4 Custom\"\n\"installdir\" \"Second\"");
    return m;
}

TEST(Discover, GathersCandidatesInTheOrderOfTheirSources) {
    WindowsMachine m = machine_with_every_source();
    const DiscoverySources sources = m.sources();
    EXPECT_THAT(discovery_candidates(sources), ElementsAreArray({
        // publisher keys: HKLM 64-bit, (32-bit not text), (HKCU 64-bit denied), HKCU 32-bit
        "C:\\Program Files\\EA Games\\The Sims 4",
        "D:\\Jogos\\The Sims 4",
        // uninstall entries that name "sims 4", by index
        "E:\\Origin\\The Sims 4",
        "F:\\S4S",
        "G:\\Jeux\\Les Sims 4",
        // Program Files
        "C:\\Program Files\\EA Games\\The Sims 4",
        "C:\\Program Files\\Origin Games\\The Sims 4",
        "C:\\Program Files (x86)\\EA Games\\The Sims 4",
        "C:\\Program Files (x86)\\Origin Games\\The Sims 4",
        // Steam roots: SteamPath, InstallPath, ProgramFiles, ProgramFiles(x86)
        "c:\\program files (x86)\\steam\\steamapps\\common\\The Sims 4",
        "C:\\Steam\\steamapps\\common\\The Sims 4",
        "C:\\Program Files\\Steam\\steamapps\\common\\The Sims 4",
        "C:\\Program Files (x86)\\Steam\\steamapps\\common\\The Sims 4",
        // then the libraries of SteamPath's library file that are no root yet (its first one is
        // ProgramFiles(x86)'s Steam); ProgramFiles(x86)'s file, the same one, names none new
        "D:\\SteamLibrary\\steamapps\\common\\The Sims 4",
        "D:\\SteamLibrary\\steamapps\\common\\The Sims 4",
        "\\\\nas\\games\\Steam\\steamapps\\common\\The Sims 4",
        "\\\\nas\\games\\Steam\\steamapps\\common\\Sims4 Custom",
    }));

    // Each root's library file is read once, libraries' own never; every root's manifest is read,
    // once: four roots and two libraries.
    const auto library_reads = std::count_if(m.files.reads.begin(), m.files.reads.end(), [](const std::string& path) {
        return path.ends_with("libraryfolders.vdf");
    });
    EXPECT_EQ(library_reads, 4);
    EXPECT_THAT(m.files.reads, testing::Not(testing::Contains("D:\\SteamLibrary\\steamapps\\libraryfolders.vdf")));
    EXPECT_EQ(m.files.reads.size(), 4u + 6u);
}

TEST(Discover, ConfirmsEachFolderOnceInTheLetterCaseFirstFound) {
    WindowsMachine m = machine_with_every_source();
    m.installations = {
        "c:\\program files\\ea games\\the sims 4",
        "c:\\program files (x86)\\steam\\steamapps\\common\\the sims 4",
        "d:\\steamlibrary\\steamapps\\common\\the sims 4",
        "\\\\nas\\games\\steam\\steamapps\\common\\sims4 custom",
    };
    EXPECT_THAT(discover(m.sources()), ElementsAre(
        "C:\\Program Files\\EA Games\\The Sims 4",
        "c:\\program files (x86)\\steam\\steamapps\\common\\The Sims 4",
        "D:\\SteamLibrary\\steamapps\\common\\The Sims 4",
        "\\\\nas\\games\\Steam\\steamapps\\common\\Sims4 Custom"));
    // is_game runs once for each candidate that is not a copy of an accepted one: of the 17
    // candidates, 3 are copies; a copy of one that failed is tested again.
    EXPECT_EQ(m.tested.size(), 14u);
}

TEST(Discover, EdgeCasesOfWindowsPaths) {
    struct Case {
        const char* name;
        std::function<void(WindowsMachine&)> set_up;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"SteamPath in small letters with forward slashes names the ProgramFiles(x86) Steam folder",
         [](WindowsMachine& m) {
             m.registry->value(hkcu, "Software\\Valve\\Steam", "SteamPath", "c:/program files (x86)/steam");
             m.environment["ProgramFiles(x86)"] = "C:\\Program Files (x86)";
             m.installations = {"c:\\program files (x86)\\steam\\steamapps\\common\\the sims 4"};
         },
         {"c:\\program files (x86)\\steam\\steamapps\\common\\The Sims 4"}},
        {"...unless a publisher key names the folder first",
         [](WindowsMachine& m) {
             m.registry->value(hklm, maxis, "Install Dir", "C:\\Program Files (x86)\\Steam\\steamapps\\common\\The Sims 4");
             m.registry->value(hkcu, "Software\\Valve\\Steam", "SteamPath", "c:/program files (x86)/steam");
             m.installations = {"c:\\program files (x86)\\steam\\steamapps\\common\\the sims 4"};
         },
         {"C:\\Program Files (x86)\\Steam\\steamapps\\common\\The Sims 4"}},
        {"a trailing backslash names the same folder",
         [](WindowsMachine& m) {
             m.registry->value(hklm, maxis, "Install Dir", "D:\\Games\\The Sims 4\\");
             add_uninstall_entry(*m.registry, hklm, uninstall, "{1}", "The Sims 4", "D:\\Games\\The Sims 4");
             m.installations = {"d:\\games\\the sims 4"};
         },
         {"D:\\Games\\The Sims 4"}},
        {"letters outside ASCII are compared without regard to case too",
         [](WindowsMachine& m) {
             m.registry->value(hklm, maxis, "Install Dir", "D:\\JOGOS\\\xC3\x81GUA\\THE SIMS 4");
             m.registry->value(hkcu, maxis, "Install Dir", "d:\\jogos\\\xC3\xA1gua\\the sims 4");
             m.installations = {"d:\\jogos\\\xC3\xA1gua\\the sims 4"};
         },
         {"D:\\JOGOS\\\xC3\x81GUA\\THE SIMS 4"}},
        {"another program whose name holds \"sims 4\" counts only when its folder is the game",
         [](WindowsMachine& m) {
             add_uninstall_entry(*m.registry, hklm, uninstall, "S4S", "Sims 4 Studio", "F:\\S4S");
             add_uninstall_entry(*m.registry, hklm, uninstall, "Game", "The Sims\xE2\x84\xA2 4", "F:\\Game");
             add_uninstall_entry(*m.registry, hkcu, uninstall_32, "Game", "THE SIMS 4 \xC3\x89" "DITION", "F:\\Jogo");
             m.installations = {"f:\\game", "f:\\jogo"};
         },
         {"F:\\Jogo"}},
        {"a registry value is used as it stands, variables unexpanded",
         [](WindowsMachine& m) {
             m.registry->value(hklm, maxis, "Install Dir", "%ProgramFiles%\\The Sims 4");
             m.environment["ProgramFiles"] = "C:\\PF";
             m.installations = {"%programfiles%\\the sims 4"};
         },
         {"%ProgramFiles%\\The Sims 4"}},
        {"an empty value names no folder, not the working folder",
         [](WindowsMachine& m) {
             m.registry->value(hklm, maxis, "Install Dir", "");
             m.installations = {"."};
         },
         {}},
        {"without a registry only Program Files and Steam are looked at",
         [](WindowsMachine& m) {
             // The keys are there, but the system offers no registry to read them.
             m.offers_registry = false;
             m.registry->value(hklm, maxis, "Install Dir", "E:\\Lib\\steamapps\\common\\The Sims 4");
             m.environment["ProgramFiles"] = "C:\\PF";
             m.file("C:\\PF\\Steam\\steamapps\\libraryfolders.vdf", "\"path\" \"E:\\\\Lib\"");
             m.installations = {"c:\\pf\\origin games\\the sims 4", "e:\\lib\\steamapps\\common\\the sims 4"};
         },
         {"C:\\PF\\Origin Games\\The Sims 4", "E:\\Lib\\steamapps\\common\\The Sims 4"}},
        {"with nothing found the result is empty",
         [](WindowsMachine& m) {
             m.environment = {{"ProgramFiles", ""}};
             m.installations = {"\\ea games\\the sims 4"};
         },
         {}},
    };
    for (const Case& c : cases) {
        WindowsMachine m;
        c.set_up(m);
        EXPECT_THAT(discover(m.sources()), ElementsAreArray(c.expected)) << c.name;
    }
}

// The Steam libraries a library file adds, in order: what comes after the Program Files steps'
// candidates and before the root's own, with every library's game folder confirmed.
std::vector<std::string> libraries_from(const std::string& library_file) {
    WindowsMachine m;
    m.offers_registry = false;
    m.environment["ProgramFiles"] = "C:\\PF";
    m.file("C:\\PF\\Steam\\steamapps\\libraryfolders.vdf", library_file);
    const std::vector<std::string> candidates = discovery_candidates(m.sources());
    std::vector<std::string> libraries;
    const std::string suffix = "\\steamapps\\common\\The Sims 4";
    for (const std::string& candidate : candidates) {
        if (candidate.ends_with(suffix)) libraries.push_back(candidate.substr(0, candidate.size() - suffix.size()));
    }
    return libraries;
}

std::string library_entries(const std::vector<std::string>& paths) {
    std::string text(library_file_header);
    for (const std::string& path : paths) text += "\t\"path\"\t\t\"" + path + "\"\n";
    return text + "}\n";
}

// A damaged library file of a million entries must not make a million candidates: a path counts
// once, and one file gives at most max_steam_libraries of them.
TEST(Discover, TakesEachLibraryOnceAndABoundedNumberFromOneFile) {
    const auto numbered = [](std::size_t from, std::size_t count, std::size_t times = 1) {
        std::vector<std::string> paths;
        for (std::size_t i = from; i < from + count; ++i) {
            for (std::size_t k = 0; k < times; ++k) paths.push_back("L:\\\\" + std::to_string(i));
        }
        return paths;
    };
    const auto libraries = [](std::size_t from, std::size_t count) {
        std::vector<std::string> paths{"C:\\PF\\Steam"};
        for (std::size_t i = from; i < from + count; ++i) paths.push_back("L:\\" + std::to_string(i));
        return paths;
    };
    std::vector<std::string> repeated_then_two(100000, "E:\\\\Lib");
    repeated_then_two.insert(repeated_then_two.end(), {"F:\\\\A", "F:\\\\B", "E:\\\\Lib"});
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> expected;  // the root first, then the libraries
    };
    const Case cases[] = {
        {"one path 100,000 times, then two more", repeated_then_two,
         {"C:\\PF\\Steam", "E:\\Lib", "F:\\A", "F:\\B"}},
        {"the root itself is no second library", {"C:\\\\PF\\\\Steam", "E:\\\\Lib", "C:\\\\PF\\\\Steam\\\\"},
         {"C:\\PF\\Steam", "E:\\Lib"}},
        {"as many paths as the bound", numbered(0, max_steam_libraries), libraries(0, max_steam_libraries)},
        {"a thousand paths: the first ones up to the bound", numbered(0, 1000), libraries(0, max_steam_libraries)},
        {"each path twice: repeats do not use up the bound", numbered(0, 1000, 2), libraries(0, max_steam_libraries)},
    };
    for (const Case& c : cases) EXPECT_EQ(libraries_from(library_entries(c.paths)), c.expected) << c.name;
}

TEST(Discover, ReadsSteamValuesLikeTheRegularExpression) {
    const std::string texts[] = {
        "\"path\"\t\t\"C:\\\\Steam\"",
        "\"path\"\"x\"",
        "\"path\"\n \r\v\f\"multi\nline\"",
        "\"path\" \"\" \"path\" \"second\"",
        "\"path\"\"path\" \"x\"",
        "\"path\"path\" \"y\"",
        "\"path\" \"x\"path\" \"y\"",
        "\"Path\" \"case\"",
        "\"path\" x \"z\"",
        "\"path\" \"unterminated",
        "\"paths\" \"other key\"",
        "\"path\" \"a\" \"path\" \"b\"\"path\"\"c\"",
        "",
    };
    const std::regex expression("\"path\"\\s*\"([^\"]+)\"");
    for (const std::string& text : texts) {
        std::vector<std::string> expected;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
            expected.push_back((*it)[1].str());
        }
        EXPECT_EQ(steam_values(text, "path"), expected) << text;
    }
    EXPECT_THAT(steam_values("\"installdir\" \"A\" \"installdir\" \"B\"", "installdir", 1), ElementsAre("A"));
}

TEST(Discover, ReadsAHugeSteamValueWithoutRunningOutOfStack) {
    const std::string value(4 << 20, 'a');
    const std::vector<std::string> values = steam_values("\"path\" \"" + value + "\"", "path");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].size(), value.size());
}

TEST(Discover, UndoublesBackslashesPairByPair) {
    const std::pair<std::string, std::string> cases[] = {
        {"D:\\\\SteamLibrary", "D:\\SteamLibrary"},
        {"\\\\\\\\nas\\\\games", "\\\\nas\\games"},
        {"a\\\\\\b", "a\\\\b"},
        {"single\\one", "single\\one"},
        {"/home/u/.local/share/Steam", "/home/u/.local/share/Steam"},
    };
    for (const auto& [written, meant] : cases) EXPECT_EQ(undouble_backslashes(written), meant) << written;
}

// Real folders, as discovery meets them on this system.
struct LinuxMachine {
    TempDir dir;
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
    std::map<std::string, std::string> environment;
    std::vector<std::string> tested;

    std::string at(std::string_view relative) const { return dir.text(relative); }
    std::string library_file(std::initializer_list<std::string> paths) const {
        std::string text(library_file_header);
        int index = 0;
        for (const std::string& path : paths) {
            text += "\t\"" + std::to_string(index++) + "\"\n\t{\n\t\t\"path\"\t\t\"" + path + "\"\n\t}\n";
        }
        return text + "}\n";
    }

    DiscoverySources sources() {
        DiscoverySources sources;
        sources.registry = registry;
        sources.environment = fake_environment(environment);
        sources.is_installation = [this](std::string_view path) {
            tested.emplace_back(path);
            return is_game(path);
        };
        return sources;
    }
};

TEST(Discover, EdgeCasesOfRealFolders) {
    struct Case {
        const char* name;
        std::function<void(LinuxMachine&)> set_up;
        std::vector<std::string> expected;  // relative to the machine's folder
        std::size_t tested = 0;            // is_game calls, where that matters
    };
    const Case cases[] = {
        {"a library named only in another library's file is not found",
         [](LinuxMachine& m) {
             m.registry->value(hkcu, "Software\\Valve\\Steam", "SteamPath", m.at("steam"));
             m.dir.write("steam/steamapps/libraryfolders.vdf", m.library_file({m.at("lib1")}));
             m.dir.write("lib1/steamapps/libraryfolders.vdf", m.library_file({m.at("lib2")}));
             make_installation(m.dir, "lib2/steamapps/common/The Sims 4");
         },
         {}},
        {"a library named in a root's file is found",
         [](LinuxMachine& m) {
             m.registry->value(hkcu, "Software\\Valve\\Steam", "SteamPath", m.at("steam"));
             m.dir.write("steam/steamapps/libraryfolders.vdf", m.library_file({m.at("lib1")}));
             make_installation(m.dir, "lib1/steamapps/common/The Sims 4");
         },
         {"lib1/steamapps/common/The Sims 4"}},
        {"a manifest naming \"The Sims 4\" gives a copy that is not tested again",
         [](LinuxMachine& m) {
             m.registry->value(hkcu, "Software\\Valve\\Steam", "SteamPath", m.at("steam"));
             m.dir.write("steam/steamapps/appmanifest_1222670.acf", "\"installdir\"\t\t\"The Sims 4\"");
             make_installation(m.dir, "steam/steamapps/common/The Sims 4");
         },
         {"steam/steamapps/common/The Sims 4"}, 1},
        {"a manifest naming another folder finds it, an unreadable one is passed over",
         [](LinuxMachine& m) {
             m.registry->value(hkcu, "Software\\Valve\\Steam", "SteamPath", m.at("steam"));
             m.registry->value(hklm, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath", m.at("other"));
             m.dir.write("steam/steamapps/appmanifest_1222670.acf", "\"installdir\" \"Sims (Steam)\"");
             m.dir.make_folder("other/steamapps/appmanifest_1222670.acf");
             make_installation(m.dir, "steam/steamapps/common/Sims (Steam)");
             make_installation(m.dir, "other/steamapps/common/The Sims 4");
         },
         {"steam/steamapps/common/Sims (Steam)", "other/steamapps/common/The Sims 4"}},
        {"a folder without the game's executables is not an installation",
         [](LinuxMachine& m) {
             m.registry->value(hklm, maxis, "Install Dir", m.at("empty"));
             m.dir.write("empty/Data/Client/file");
             m.dir.make_folder("empty/Game/Bin");
         },
         {}},
        {"ProgramFiles and its Steam folder are looked at",
         [](LinuxMachine& m) {
             m.environment["ProgramFiles(x86)"] = m.at("pf");
             make_installation(m.dir, "pf/Origin Games/The Sims 4");
             make_installation(m.dir, "pf/Steam/steamapps/common/The Sims 4");
         },
         {"pf/Origin Games/The Sims 4", "pf/Steam/steamapps/common/The Sims 4"}},
    };
    for (const Case& c : cases) {
        LinuxMachine m;
        c.set_up(m);
        std::vector<std::string> expected;
        for (const std::string& relative : c.expected) expected.push_back(m.at(relative));
        EXPECT_THAT(discover(m.sources()), ElementsAreArray(expected)) << c.name;
        if (c.tested != 0) {
            EXPECT_EQ(m.tested.size(), c.tested) << c.name;
        }
    }
}

// Where names differ by letter case, a candidate that fails does not block a later one with the
// same key. A file system that folds letter case finds the first spelling instead.
TEST(Discover, ACandidateThatFailsDoesNotBlockALaterOneWithTheSameKey) {
    LinuxMachine m;
    make_installation(m.dir, "The Sims 4");
    if (fs::exists(m.dir.path() / "the sims 4")) GTEST_SKIP() << "this file system folds letter case";
    m.registry->value(hklm, maxis, "Install Dir", m.at("the sims 4"));
    add_uninstall_entry(*m.registry, hklm, uninstall, "{1}", "The Sims 4", m.at("The Sims 4"));
    EXPECT_THAT(discover(m.sources()), ElementsAre(m.at("The Sims 4")));
    EXPECT_EQ(m.tested.size(), 2u);
}

}  // namespace
}  // namespace tolvane::scanner
