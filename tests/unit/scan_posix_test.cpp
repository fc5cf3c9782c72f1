// The check's cases only POSIX systems have: links in an installation, names of any bytes, and
// folders denied to another user.
#include "scanner/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/failure.h"
#include "test_support.h"

namespace tolvane::scanner {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::make_installation;

Json record(std::string code) { return {{"code", code}, {"name", "Pacote " + code}, {"category", "Pacote de Expansão"}}; }

std::string member(const Json& row, const char* name) { return row.at(name).get<std::string>(); }

// Links are followed: to a marker file they confirm, dangling they do not.
TEST(IsGame, ConfirmsThroughALinkToTheMarkerFile) {
    for (const bool dangling : {false, true}) {
        TempDir dir;
        dir.write("elsewhere/TS4_x64.exe");
        dir.make_folder("Game/Bin");
        fs::create_symlink(dir.path() / (dangling ? "gone.exe" : "elsewhere/TS4_x64.exe"), dir.path() / "Game/Bin/TS4_x64.exe");
        EXPECT_EQ(is_game(dir.text()), !dangling) << (dangling ? "dangling link" : "link to the executable");
    }
}

// A link to a build file confirms its pack, and a link to a folder is a pack folder; a folder is
// never confirmed by a link beside it.
TEST(Scan, LinksToBuildFilesAndFoldersCount) {
    TempDir dir;
    make_installation(dir);
    dir.write("real/ClientFullBuild1.package", "data");
    dir.make_folder("EP03");
    fs::create_symlink(dir.path() / "real/ClientFullBuild1.package", dir.path() / "EP03/ClientFullBuild1.package");
    dir.make_folder("EP04");
    fs::create_symlink(dir.path() / "real", dir.path() / "EP04-real");
    fs::create_symlink(dir.path() / "real", dir.path() / "EP06");

    const Json rows = scan(dir.text(), Json::array({record("EP03"), record("EP04"), record("EP06")}));
    EXPECT_EQ(member(rows.at(0), "status"), "Arquivos encontrados");
    EXPECT_EQ(member(rows.at(1), "status"), "Pasta sem confirmação");
    EXPECT_EQ(member(rows.at(2), "evidence"), dir.text() + "/EP06/ClientFullBuild1.package");
    EXPECT_EQ(rows.size(), 3u);
}

TEST(IsGame, DeniedAccessIsAFailureNotAnAbsence) {
    TempDir dir;
    make_installation(dir);
    testing_support::deny_access(dir.path() / "Game");
    const std::string outcome = testing_support::run_unprivileged([&] { return is_game(dir.text()) ? "true" : "false"; });
    EXPECT_THAT(outcome, testing::StartsWith("failure: Não foi possível examinar"));
    EXPECT_THAT(outcome, testing::HasSubstr("acesso negado"));
}

TEST(Scan, AnEntryThatCannotBeExaminedMakesItsPackSemAcesso) {
    TempDir dir;
    make_installation(dir);
    dir.write("EP07/ClientFullBuild0.package", "data");
    // A link that points at itself can be listed but never examined, even by root.
    fs::create_symlink("SimulationFullBuild0.package", dir.path() / "EP07/SimulationFullBuild0.package");
    dir.write("EP08/ClientFullBuild0.package", "data");

    const Json rows = scan(dir.text(), Json::array({record("EP07"), record("EP08")}));
    EXPECT_EQ(member(rows.at(0), "status"), "Sem acesso");
    EXPECT_EQ(member(rows.at(0), "evidence"), dir.text() + "/EP07");
    EXPECT_EQ(member(rows.at(1), "status"), "Arquivos encontrados");
}

// Off Windows a name is any bytes. One that is not UTF-8 cannot become a path text: its invalid
// bytes would turn into U+FFFD on the way to the page or the JSON output and name another file (here
// one that really exists). Such a build file still counts; the row names the pack folder instead.
TEST(Scan, ABuildFileWhoseNameIsNotUtf8CountsButIsNeverTheEvidence) {
    const std::string stray = "Client\xE9" "FullBuild0.package";              // Latin-1 "é"
    const std::string replaced = "Client\xEF\xBF\xBD" "FullBuild0.package";  // the same with U+FFFD
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // name, content
        const char* status;
        const char* evidence;  // relative to the pack folder; "" for the folder itself
    };
    const Case cases[] = {
        {"the only build file with content", {{stray, "data"}, {replaced, ""}}, "Arquivos encontrados", ""},
        {"a UTF-8 one beside it names the pack", {{stray, "data"}, {"ClientFullBuild1.package", "data"}},
         "Arquivos encontrados", "/ClientFullBuild1.package"},
        {"an empty one confirms nothing", {{stray, ""}}, "Pasta sem confirmação", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        make_installation(dir);
        for (const auto& [name, content] : c.files) dir.write("EP01/" + name, content);
        const Json rows = scan(dir.text(), Json::array({record("EP01")}));
        EXPECT_EQ(member(rows.at(0), "status"), c.status) << c.name;
        EXPECT_EQ(member(rows.at(0), "evidence"), dir.text() + "/EP01" + c.evidence) << c.name;
    }

    TempDir dir;
    make_installation(dir);
    fs::create_directories(dir.path() / "EP01");
    fs::create_symlink(stray, dir.path() / "EP01" / stray);  // listed, never examined
    const Json rows = scan(dir.text(), Json::array({record("EP01")}));
    EXPECT_EQ(member(rows.at(0), "status"), "Sem acesso");
    EXPECT_EQ(member(rows.at(0), "evidence"), dir.text() + "/EP01");
}

TEST(Scan, APackFolderTheUserMayNotListIsSemAcessoAndTheRestGoesOn) {
    TempDir dir;
    make_installation(dir);
    dir.write("EP01/ClientFullBuild0.package", "data");
    dir.write("EP02/ClientFullBuild0.package", "data");
    testing_support::deny_access(dir.path() / "EP01");

    const std::string outcome = testing_support::run_unprivileged(
        [&] { return scan(dir.text(), Json::array({record("EP01"), record("EP02")})).dump(); });
    const Json rows = Json::parse(outcome);
    EXPECT_EQ(member(rows.at(0), "status"), "Sem acesso");
    EXPECT_EQ(member(rows.at(0), "evidence"), dir.text() + "/EP01");
    EXPECT_EQ(member(rows.at(1), "status"), "Arquivos encontrados");
}

TEST(Scan, AnInstallationThatCannotBeListedFailsWithTheSystemsReason) {
    TempDir dir;
    make_installation(dir);
    dir.write("EP01/ClientFullBuild0.package", "data");
    // Enter but not list: the marker file is still found, the listing is refused.
    testing_support::deny_access(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);

    const std::string outcome = testing_support::run_unprivileged(
        [&] { return scan(dir.text(), Json::array({record("EP01")})).dump(); });
    EXPECT_EQ(outcome, "failure: Não foi possível listar a pasta \"" + dir.text() + "\": acesso negado.");
}

}  // namespace
}  // namespace tolvane::scanner
