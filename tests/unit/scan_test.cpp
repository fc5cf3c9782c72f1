#include "scanner/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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
        {"the documents folder of saved games", [](TempDir& d) { d.write("Saves/slot_00000001.save"); d.make_folder("Mods"); }, false},
        {"a folder named like the executable", [](TempDir& d) { d.make_folder("Game/Bin/TS4_x64.exe"); }, false},
        {"Game is a file", [](TempDir& d) { d.write("Game"); }, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.lay_out(dir);
        EXPECT_EQ(is_game(dir.text()), c.expected) << c.name;
    }
    EXPECT_FALSE(is_game("/no/such/folder/at/all"));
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

    const Json& ep01 = rows.at(0);
    EXPECT_EQ(ep01.dump(), Json({{"code", "EP01"}, {"name", "Pacote EP01"}, {"category", "Pacote de Expansão"},
                                 {"year", 2015}, {"image", "https://img/ep01.png"},
                                 {"status", "Arquivos encontrados"},
                                 {"evidence", dir.text("EP01/ClientFullBuild0.package")}}).dump());
    // Off Windows two folders can share a code; one of them stands for it and the row names it.
    const Json& gp02 = rows.at(1);
    EXPECT_EQ(member(gp02, "status"), "Pasta sem confirmação");
    EXPECT_THAT(member(gp02, "evidence"), testing::AnyOf(dir.text("gp02"), dir.text("GP02")));
    EXPECT_EQ(member(rows.at(2), "status"), "Pasta sem confirmação");
    EXPECT_EQ(member(rows.at(2), "evidence"), dir.text("SP01"));
    EXPECT_EQ(member(rows.at(3), "status"), "Arquivos encontrados");
    EXPECT_EQ(member(rows.at(3), "evidence"), dir.text("sp02/clientfullbuild0.PACKAGE"));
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
    EXPECT_THAT(uncatalogued, testing::ElementsAre("EP05 " + dir.text("EP05"), "EP10 " + dir.text("EP10"),
                                                   "EP100 " + dir.text("EP100"), "FP07 " + dir.text("FP07")));
}

TEST(Scan, OnlyNonEmptyBuildFilesConfirmAPack) {
    TempDir dir;
    make_installation(dir);
    dir.write("EP02/ClientFullBuild0.package", "");
    dir.write("EP02/SimulationFullBuild0.package", "data");
    dir.write("EP03/ClientFullBuild0.package", "");

    const Json rows = scan(dir.text(), Json::array({record("EP02"), record("EP03")}));
    EXPECT_EQ(member(rows.at(0), "evidence"), dir.text("EP02/SimulationFullBuild0.package"));
    EXPECT_EQ(member(rows.at(1), "status"), "Pasta sem confirmação");
    EXPECT_EQ(rows.size(), 2u);
}

// The machine's file system, except that one pack folder is listed in the order given, with build
// files of content, and `unreadable` among them cannot be examined. A disk lists in its own order,
// so the verdict must not depend on which entry comes first.
class PackFolderListedInOrder final : public FileSystem {
public:
    PackFolderListedInOrder(std::string folder, std::vector<std::string> order, std::string unreadable)
        : _folder(std::move(folder)), _order(std::move(order)), _unreadable(std::move(unreadable)) {}

    std::error_code list(const std::string& folder,
                         const std::function<void(const ListedEntry&)>& visit) const override {
        if (folder == _folder) {
            for (const auto& name : _order) visit(ListedEntry{name, EntryType::unknown, std::nullopt});
            return {};
        }
        // Without the listing's handle, every pack folder is listed and examined through this one.
        return native_file_system().list(folder, [&](const ListedEntry& entry) {
            ListedEntry plain = entry;
            plain.folder_handle = -1;
            visit(plain);
        });
    }
    std::error_code examine(const std::string& path, Examined& result) const override {
        if (path.starts_with(_folder) && path.size() > _folder.size()) {
            if (path.ends_with(_unreadable)) return std::make_error_code(std::errc::permission_denied);
            result = Examined{EntryType::regular, 4};
            return {};
        }
        return native_file_system().examine(path, result);
    }

private:
    std::string _folder;
    std::vector<std::string> _order;
    std::string _unreadable;
};

TEST(Scan, AFailureAnywhereInThePackFolderOutweighsABuildFileListedBeforeOrAfterIt) {
    TempDir dir;
    make_installation(dir);
    dir.make_folder("EP07");
    dir.write("EP08/ClientFullBuild0.package", "data");
    const std::vector<std::vector<std::string>> orders = {
        {"ClientFullBuild0.package", "SimulationFullBuild0.package"},
        {"SimulationFullBuild0.package", "ClientFullBuild0.package"},
    };
    for (const auto& order : orders) {
        const PackFolderListedInOrder file_system(dir.text("EP07"), order, "SimulationFullBuild0.package");
        const Json rows = scan(dir.text(), Json::array({record("EP07"), record("EP08")}), file_system);
        EXPECT_EQ(member(rows.at(0), "status"), "Sem acesso") << "listed first: " << order.front();
        EXPECT_EQ(member(rows.at(0), "evidence"), dir.text("EP07")) << "listed first: " << order.front();
        EXPECT_EQ(member(rows.at(1), "status"), "Arquivos encontrados");
    }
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

TEST(Scan, TheRootPathIsBroughtIntoNormalForm) {
    TempDir dir;
    make_installation(dir);
    dir.write("EP01/ClientFullBuild0.package", "data");
    const Json rows = scan(dir.text() + "//./", Json::array({record("EP01")}));
    EXPECT_EQ(member(rows.at(0), "evidence"), dir.text("EP01/ClientFullBuild0.package"));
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
