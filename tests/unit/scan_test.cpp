#include "scanner/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/failure.h"
#include "scanner/catalog.h"
#include "test_support.h"

namespace tolvane::scanner {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::make_installation;

Json record(std::string code, Json extra = Json::object()) {
    Json pack = {{"code", code}, {"name", "Pacote " + code}, {"category", "Pacote de Expansão"}};
    for (const auto& [key, value] : extra.items()) pack[key] = value;
    return pack;
}

std::string member(const Json& row, const char* name) { return row.at(name).get<std::string>(); }

TEST(IsGame, ConfirmsByAnyMarkerFileAsARegularFile) {
    struct Case {
        const char* name;
        std::function<void(TempDir&)> lay_out;
        bool expected;
    };
    const Case cases[] = {
        {"64-bit executable", [](TempDir& d) { d.write("Game/Bin/TS4_x64.exe"); }, true},
        {"32-bit executable", [](TempDir& d) { d.write("Game/Bin/TS4.exe"); }, true},
        {"legacy edition only", [](TempDir& d) { d.write("Game/Bin_LE/TS4.exe"); }, true},
        {"link to the executable",
         [](TempDir& d) {
             d.write("elsewhere/TS4_x64.exe");
             d.make_folder("Game/Bin");
             fs::create_symlink(d.path() / "elsewhere/TS4_x64.exe", d.path() / "Game/Bin/TS4_x64.exe");
         },
         true},
        {"the documents folder of saved games", [](TempDir& d) { d.write("Saves/slot_00000001.save"); d.make_folder("Mods"); }, false},
        {"a folder named like the executable", [](TempDir& d) { d.make_folder("Game/Bin/TS4_x64.exe"); }, false},
        {"Game is a file", [](TempDir& d) { d.write("Game"); }, false},
        {"dangling link", [](TempDir& d) {
             d.make_folder("Game/Bin");
             fs::create_symlink(d.path() / "gone.exe", d.path() / "Game/Bin/TS4_x64.exe");
         }, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.lay_out(dir);
        EXPECT_EQ(is_game(dir.text()), c.expected) << c.name;
    }
    EXPECT_FALSE(is_game("/no/such/folder/at/all"));
}

TEST(IsGame, DeniedAccessIsAFailureNotAnAbsence) {
    TempDir dir;
    make_installation(dir);
    testing_support::deny_access(dir.path() / "Game");
    const std::string outcome = testing_support::run_unprivileged([&] { return is_game(dir.text()) ? "true" : "false"; });
    EXPECT_THAT(outcome, testing::StartsWith("failure: Não foi possível examinar"));
    EXPECT_THAT(outcome, testing::HasSubstr("acesso negado"));
}

TEST(Scan, RefusesAFolderThatIsNotAnInstallation) {
    TempDir dir;
    dir.make_folder("EP01");
    dir.write("EP01/ClientFullBuild0.package");
    try {
        scan(dir.text(), Json::array({record("EP01")}));
        FAIL() << "scan accepted a folder without the game";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.what(), std::string(not_an_installation_message));
    }
}

TEST(Scan, DecidesEachPackAndAppendsFoldersTheCatalogueLacks) {
    TempDir dir;
    make_installation(dir);
    dir.write("EP01/ClientDeltaBuild0.package");
    dir.write("EP01/ClientFullBuild0.package", "data");
    dir.write("gp02/ClientFullBuild0.package", "");            // only an empty build file
    dir.make_folder("GP02/SimulationFullBuild0.package");       // (a second, upper-case folder, off Windows)
    dir.write("SP01/Strings_POR_BR.package");
    dir.write("sp02/clientfullbuild0.PACKAGE", "data");
    dir.make_folder("SP03/ClientFullBuild0.package");          // a folder named like a build file
    dir.write("EP100/ClientFullBuild0.package", "data");
    dir.write("EP10/ClientFullBuild0.package", "data");
    dir.write("EP11/x");
    dir.write("FP07/x");
    dir.write("SP99");                                          // a file named like a pack folder
    dir.write("GP1/x");
    dir.write("GP1234/x");
    dir.write("XP01/x");
    dir.write("EP05/ClientFullBuild0.package", "data");         // catalogued in small letters below
    dir.write("EP09/ClientFullBuild0.package", "data");         // folder of a manual pack
    const Json packs = Json::array({
        record("EP01", {{"year", 2015}, {"image", "https://img/ep01.png"}}),
        record("GP02"),
        record("SP01"),
        record("SP02"),
        record("SP03"),
        record("SP18"),
        record("ep05"),
        record("EP09", {{"detection", "manual"}, {"note", "Confira no EA app."}}),
        record("DELUXE", {{"detection", "manual"}}),
        record("EP11", {{"detection", "Manual"}}),
    });

    const Json rows = scan(dir.text(), packs);
    const std::string root = dir.text();

    const Json& ep01 = rows.at(0);
    EXPECT_EQ(ep01.dump(), Json({{"code", "EP01"}, {"name", "Pacote EP01"}, {"category", "Pacote de Expansão"},
                                 {"year", 2015}, {"image", "https://img/ep01.png"},
                                 {"status", "Arquivos encontrados"},
                                 {"evidence", root + "/EP01/ClientFullBuild0.package"}}).dump());
    // Off Windows two folders can share a code; one of them stands for it and the row names it.
    const Json& gp02 = rows.at(1);
    EXPECT_EQ(member(gp02, "status"), "Pasta sem confirmação");
    EXPECT_THAT(member(gp02, "evidence"), testing::AnyOf(root + "/gp02", root + "/GP02"));
    EXPECT_EQ(member(rows.at(2), "status"), "Pasta sem confirmação");
    EXPECT_EQ(member(rows.at(2), "evidence"), root + "/SP01");
    EXPECT_EQ(member(rows.at(3), "status"), "Arquivos encontrados");
    EXPECT_EQ(member(rows.at(3), "evidence"), root + "/sp02/clientfullbuild0.PACKAGE");
    EXPECT_EQ(member(rows.at(4), "status"), "Pasta sem confirmação");
    EXPECT_EQ(member(rows.at(5), "status"), "Não encontrado");
    EXPECT_EQ(member(rows.at(5), "evidence"), "");
    EXPECT_EQ(member(rows.at(6), "status"), "Não encontrado");  // "ep05" never matches a folder
    EXPECT_EQ(member(rows.at(7), "status"), "Verificação manual");
    EXPECT_EQ(member(rows.at(7), "evidence"), "Confira no EA app.");
    EXPECT_EQ(member(rows.at(8), "evidence"), "Consulte este conteúdo na EA app.");
    EXPECT_EQ(member(rows.at(9), "status"), "Pasta sem confirmação");  // "Manual" is not manual

    std::vector<std::string> uncatalogued;
    for (std::size_t i = packs.size(); i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].size(), 5u);
        EXPECT_EQ(member(rows[i], "name"), "Pacote ainda não catalogado");
        EXPECT_EQ(member(rows[i], "category"), "Outros");
        EXPECT_EQ(member(rows[i], "status"), "Fora do catálogo");
        uncatalogued.push_back(member(rows[i], "code") + " " + member(rows[i], "evidence"));
    }
    EXPECT_THAT(uncatalogued, testing::ElementsAre("EP05 " + root + "/EP05", "EP10 " + root + "/EP10",
                                                   "EP100 " + root + "/EP100", "FP07 " + root + "/FP07"));
}

TEST(Scan, OnlyNonEmptyBuildFilesConfirmAPack) {
    TempDir dir;
    make_installation(dir);
    dir.write("EP02/ClientFullBuild0.package", "");
    dir.write("EP02/SimulationFullBuild0.package", "data");
    dir.write("real/ClientFullBuild1.package", "data");
    dir.make_folder("EP03");
    fs::create_symlink(dir.path() / "real/ClientFullBuild1.package", dir.path() / "EP03/ClientFullBuild1.package");
    dir.make_folder("EP04");
    fs::create_symlink(dir.path() / "real", dir.path() / "EP04-real");
    fs::create_symlink(dir.path() / "real", dir.path() / "EP06");  // a link to a folder is a pack folder

    const Json rows = scan(dir.text(), Json::array({record("EP02"), record("EP03"), record("EP04"), record("EP06")}));
    EXPECT_EQ(member(rows.at(0), "evidence"), dir.text() + "/EP02/SimulationFullBuild0.package");
    EXPECT_EQ(member(rows.at(1), "status"), "Arquivos encontrados");
    EXPECT_EQ(member(rows.at(2), "status"), "Pasta sem confirmação");
    EXPECT_EQ(member(rows.at(3), "evidence"), dir.text() + "/EP06/ClientFullBuild1.package");
    EXPECT_EQ(rows.size(), 4u);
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

TEST(Scan, RefusesAnInstallationPathThatIsNotUtf8) {
    TempDir dir;
    make_installation(dir, "Jogos\xE9/The Sims 4");
    dir.write("Jogos\xE9/The Sims 4/EP01/ClientFullBuild0.package", "data");
    make_installation(dir, "Jogos\xEF\xBF\xBD/The Sims 4");  // where its rows would point
    try {
        scan(dir.text() + "/Jogos\xE9/The Sims 4", Json::array({record("EP01")}));
        FAIL() << "scan accepted a path whose rows would name another folder";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.what(), std::string(not_utf8_path_message));
    }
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

TEST(Scan, TheRootPathIsBroughtIntoNormalForm) {
    TempDir dir;
    make_installation(dir);
    dir.write("EP01/ClientFullBuild0.package", "data");
    const Json rows = scan(dir.text() + "//./", Json::array({record("EP01")}));
    EXPECT_EQ(member(rows.at(0), "evidence"), dir.text() + "/EP01/ClientFullBuild0.package");
}

TEST(Scan, ARecordWithoutCodeFailsTheWholeCheck) {
    TempDir dir;
    make_installation(dir);
    const Json packs = Json::array({record("EP01"), Json{{"name", "Sem código"}, {"category", "Kit"}}});
    EXPECT_THROW(scan(dir.text(), packs), Failure);
}

TEST(Scan, AnEmptyCatalogueGivesOnlyUncataloguedRows) {
    TempDir dir;
    make_installation(dir);
    dir.write("SP10/x");
    dir.write("EP01/x");
    const Json rows = scan(dir.text(), Json::array());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(member(rows.at(0), "code"), "EP01");
    EXPECT_EQ(member(rows.at(1), "code"), "SP10");
}

TEST(Scan, DuplicateCodesGiveTwoEqualRows) {
    TempDir dir;
    make_installation(dir);
    dir.write("EP01/ClientFullBuild0.package", "data");
    const Json rows = scan(dir.text(), Json::array({record("EP01"), record("EP01")}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(0), rows.at(1));
}

}  // namespace
}  // namespace tolvane::scanner
