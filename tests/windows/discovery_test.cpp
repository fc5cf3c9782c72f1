// Discovery end to end over Wine's registry, whose keys scripts/test-windows.sh writes with
// "wine reg add", and the real folders it makes under the fixture folder (F below):
//   publisher keys  HKLM        F\Jogos\The Sims 4            a game
//                   HKLM WOW    F/JOGOS/The Sims 4/           the same folder, spelt otherwise
//                   HKCU        F\Coleção\The Sims 4          a game
//                   HKCU WOW    F\Nada\The Sims 4             not there
//   Steam           HKCU SteamPath F/Steam, HKLM WOW InstallPath F\Steam; its libraryfolders.vdf
//                   names F\Steam and F\Biblioteca, whose common\The Sims 4 is a game and whose
//                   manifest says installdir "The Sims 4"
//   uninstall       HKLM        Origin.Sims4 "THE SIMS 4"     F\Origem\The Sims 4, a game
//                               Other "Outro Programa"        not a candidate
//                               SimsHelper "Sims 4 Tray ..."  another program: F\Ferramentas\Tray
//                   HKLM WOW    Sims4Dword                    InstallLocation is a REG_DWORD
//                   HKCU        Sims4User "The Sims 4"        F\Coleção\the sims 4
//   Program Files   F\Programas (its EA Games\The Sims 4 is a game), F\Programas (x86)
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "scanner/discover.h"
#include "wine_support.h"

namespace tolvane {
namespace {

using namespace wine_testing;

scanner::DiscoverySources fixture_sources() {
    scanner::DiscoverySources sources = platform::discovery_sources();
    const std::string folder = fixture_text();
    sources.environment = [folder](std::string_view name) -> std::optional<std::string> {
        if (name == "ProgramFiles") return folder + "\\Programas";
        if (name == "ProgramFiles(x86)") return folder + "\\Programas (x86)";
        return platform::environment_variable(name);
    };
    return sources;
}

TEST(WindowsDiscovery, FindsEveryCandidateInOrder) {
    const std::string f = fixture_text();
    const std::string steam_game = "\\steamapps\\common\\The Sims 4";
    const std::vector<std::string> expected = {
        f + "\\Jogos\\The Sims 4",
        f + "\\JOGOS\\The Sims 4",
        f + "\\Coleção\\The Sims 4",
        f + "\\Nada\\The Sims 4",
        f + "\\Origem\\The Sims 4",
        f + "\\Ferramentas\\Tray",
        f + "\\Coleção\\the sims 4",
        f + "\\Programas\\EA Games\\The Sims 4",
        f + "\\Programas\\Origin Games\\The Sims 4",
        f + "\\Programas (x86)\\EA Games\\The Sims 4",
        f + "\\Programas (x86)\\Origin Games\\The Sims 4",
        // The Steam roots: the two keys' one folder, counted once, both Program Files, then the
        // library the library file names besides that root.
        f + "\\Steam" + steam_game,
        f + "\\Programas\\Steam" + steam_game,
        f + "\\Programas (x86)\\Steam" + steam_game,
        f + "\\Biblioteca" + steam_game,
        f + "\\Biblioteca" + steam_game,  // the manifest's installdir
    };
    EXPECT_EQ(scanner::discovery_candidates(fixture_sources()), expected);
}

TEST(WindowsDiscovery, ConfirmsEachInstallationOnce) {
    const std::string f = fixture_text();
    EXPECT_EQ(scanner::discover(fixture_sources()), (std::vector<std::string>{
                                                        f + "\\Jogos\\The Sims 4",
                                                        f + "\\Coleção\\The Sims 4",
                                                        f + "\\Origem\\The Sims 4",
                                                        f + "\\Programas\\EA Games\\The Sims 4",
                                                        f + "\\Biblioteca\\steamapps\\common\\The Sims 4",
                                                    }));
}

TEST(WindowsRegistry, ANumberIsNotText) {
    const auto registry = platform::open_registry();
    const auto key = registry->open(scanner::Hive::local_machine,
                                    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sims4Dword");
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key.value()->text("InstallLocation").outcome(), scanner::RegistryOutcome::not_text);
    EXPECT_EQ(key.value()->text("Nenhum").outcome(), scanner::RegistryOutcome::missing);
    EXPECT_EQ(registry->open(scanner::Hive::current_user, "Software\\Tolvane\\Nada").outcome(),
              scanner::RegistryOutcome::missing);
}

}  // namespace
}  // namespace tolvane
