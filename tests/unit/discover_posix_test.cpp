// Discovery's cases only POSIX systems have: the Linux Steam clients' folders, names of any bytes,
// links between folders, and folders denied to another user.
#include "scanner/discover.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/utf8.h"
#include "platform/platform.h"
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

TEST(Discover, FailsWhenACandidateCannotBeExamined) {
    TempDir dir;
    make_installation(dir, "locked/EA Games/The Sims 4");
    testing_support::deny_access(dir.path() / "locked");
    DiscoverySources sources;
    sources.environment = fake_environment({{"ProgramFiles", dir.text() + "/locked"}});
    const std::string outcome = testing_support::run_unprivileged([&] {
        const std::vector<std::string> found = discover(sources);
        return "found " + std::to_string(found.size());
    });
    EXPECT_THAT(outcome, testing::StartsWith("failure: Não foi possível examinar"));
}

// The Linux client's folders, which platform_linux.cpp adds after Program Files.
TEST(DiscoverOnLinux, AddsTheSteamClientsFoldersThatExist) {
    struct Case {
        const char* name;
        std::vector<const char*> folders;
        bool xdg;  // XDG_DATA_HOME set to <dir>/xdg
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        {"none", {}, false, {}},
        {"all three", {".steam/steam", ".local/share/Steam", ".var/app/com.valvesoftware.Steam/.local/share/Steam"}, false,
         {".steam/steam", ".local/share/Steam", ".var/app/com.valvesoftware.Steam/.local/share/Steam"}},
        {"XDG_DATA_HOME replaces ~/.local/share", {".local/share/Steam", "xdg/Steam"}, true, {"xdg/Steam"}},
    };
    for (const Case& c : cases) {
        TempDir home;
        for (const char* folder : c.folders) home.make_folder(folder);
        std::map<std::string, std::string> variables{{"HOME", home.text()}};
        if (c.xdg) variables["XDG_DATA_HOME"] = home.text() + "/xdg";
        std::vector<std::string> expected;
        for (const char* folder : c.expected) expected.push_back(home.text() + "/" + folder);
        EXPECT_THAT(platform::more_steam_roots(fake_environment(variables)), ElementsAreArray(expected)) << c.name;
    }
    TempDir home;
    home.write(".local/share/Steam");  // a file, not a folder
    EXPECT_THAT(platform::more_steam_roots(fake_environment({{"HOME", home.text()}, {"XDG_DATA_HOME", ""}})), IsEmpty());
    EXPECT_THAT(platform::more_steam_roots(fake_environment({})), IsEmpty());
}

// Off Windows the environment and the folders it names are bytes. A place whose path is not
// UTF-8 is skipped: as a text (on the page, in JSON) its stray bytes would become U+FFFD and name
// another folder, here a real installation, which the same letter-case key would also hide.
TEST(DiscoverOnLinux, PassesOverPlacesWhosePathIsNotUtf8) {
    TempDir dir;
    const std::string stray = dir.text() + "/Arquivos\xE9";              // Latin-1 "é"
    const std::string replaced = dir.text() + "/Arquivos\xEF\xBF\xBD";  // the same with U+FFFD
    make_installation(dir, "Arquivos\xE9/EA Games/The Sims 4");
    make_installation(dir, "Arquivos\xEF\xBF\xBD/EA Games/The Sims 4");
    // A home of that kind, with a Steam library whose own file is valid UTF-8 and names one more.
    make_installation(dir, "casa\xE9/.steam/steam/steamapps/common/The Sims 4");
    make_installation(dir, "biblioteca/steamapps/common/The Sims 4");
    dir.write("casa\xE9/.steam/steam/steamapps/libraryfolders.vdf",
              "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + dir.text() + "/biblioteca\"\n\t}\n}\n");

    DiscoverySources sources = platform::discovery_sources();
    sources.registry = nullptr;
    sources.environment = fake_environment(
        {{"ProgramFiles", stray}, {"ProgramFiles(x86)", replaced}, {"HOME", dir.text() + "/casa\xE9"}});
    const std::vector<std::string> candidates = discovery_candidates(sources);
    EXPECT_FALSE(candidates.empty());
    for (const std::string& candidate : candidates) EXPECT_TRUE(is_valid_utf8(candidate)) << candidate;
    EXPECT_THAT(discover(sources), ElementsAre(replaced + "/EA Games/The Sims 4"));
}

TEST(DiscoverOnLinux, CountsFoldersReachedThroughLinksOnce) {
    // The client's usual layout: ~/.steam/steam links to ~/.local/share/Steam, whose library file
    // names itself.
    TempDir home;
    make_installation(home, ".local/share/Steam/steamapps/common/The Sims 4");
    fs::create_directories(home.path() / ".steam");
    fs::create_directory_symlink(home.path() / ".local/share/Steam", home.path() / ".steam/steam");
    home.write(".local/share/Steam/steamapps/libraryfolders.vdf",
               "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + home.text() + "/.local/share/Steam\"\n\t}\n}\n");

    DiscoverySources sources = platform::discovery_sources();
    sources.registry = nullptr;
    sources.environment = fake_environment({{"HOME", home.text()}});
    EXPECT_THAT(discover(sources), ElementsAre(home.text() + "/.steam/steam/steamapps/common/The Sims 4"));

    sources.folder_identity = nullptr;  // letter case alone sees two folders
    EXPECT_EQ(discover(sources).size(), 2u);
}

}  // namespace
}  // namespace tolvane::scanner
