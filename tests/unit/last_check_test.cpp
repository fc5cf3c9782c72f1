#include "app/last_check.h"

#include <gtest/gtest.h>

namespace tolvane::app {
namespace {

const Json packs = Json::parse(R"([
    {"code": "EP01", "name": "Ao Trabalho", "category": "Pacote de Expansão", "year": 2015},
    {"code": "GP01", "name": "Retiro", "category": "Pacote de Jogo"},
    {"code": "SP99", "name": "Ganho depois", "category": "Kit"}
])");

constexpr const char* good_time = "2024-03-05T14:07:09.120500+00:00";

std::string record(const std::string& rows, const std::string& extra = R"("path": "C:\\Jogos")",
                   const std::string& checked_at = std::string("\"") + good_time + "\"") {
    return R"({"rows": )" + rows + ", " + extra + R"(, "checked_at": )" + checked_at + "}";
}

TEST(LastCheck, RestoresRowsRebuiltFromTheCurrentCatalogue) {
    const std::string text = record(R"([
        {"code": "EP01", "name": "Nome antigo", "status": "Arquivos encontrados", "evidence": "C:\\Jogos\\EP01\\a.package", "art": "x"},
        {"code": "GP01", "status": "Desconhecido", "evidence": "ignorado"},
        {"code": "SP99", "name": "Pacote ainda não catalogado", "status": "Fora do catálogo", "evidence": "C:\\Jogos\\SP99"},
        {"code": "EP02", "status": "Não encontrado", "evidence": ""},
        {"code": "EP01", "status": "Sem acesso", "evidence": "C:\\Jogos\\EP01"}
    ])");
    const auto restored = restore_last_check(text, packs);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->path, "C:\\Jogos");
    EXPECT_EQ(restored->checked_at, good_time);
    EXPECT_EQ(restored->rows, Json::parse(R"([
        {"code": "EP01", "name": "Ao Trabalho", "category": "Pacote de Expansão", "year": 2015,
         "status": "Sem acesso", "evidence": "C:\\Jogos\\EP01"},
        {"code": "GP01", "name": "Retiro", "category": "Pacote de Jogo", "status": "Ainda não verificado", "evidence": ""},
        {"code": "SP99", "name": "Ganho depois", "category": "Kit", "status": "Fora do catálogo", "evidence": "C:\\Jogos\\SP99"}
    ])"));
}

TEST(LastCheck, RoundTripsWhatACheckSaves) {
    CheckResult result;
    result.rows = Json::parse(R"([{"code": "EP01", "name": "Ao Trabalho", "category": "Pacote de Expansão", "year": 2015,
                                   "status": "Arquivos encontrados", "evidence": "/jogos/ação/EP01/ClientFullBuild0.package"}])");
    result.path = "/jogos/ação";
    result.checked_at = good_time;
    const std::string text = last_check_record(result);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("ação"), std::string::npos);  // written as itself, not escaped
    EXPECT_TRUE(text.starts_with(R"({"rows":[)"));
    const auto restored = restore_last_check(text, packs);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->rows.at(0), result.rows.at(0));
    EXPECT_EQ(restored->path, result.path);
}

TEST(LastCheck, IgnoresARecordThatCannotBeTrustedAsAWhole) {
    const std::string ok_row = R"({"code": "EP01", "status": "Arquivos encontrados", "evidence": "e"})";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"not JSON", "{\"rows\": ["},
        {"a byte-order mark", "\xEF\xBB\xBF" + record("[" + ok_row + "]")},
        {"top level a list", "[" + ok_row + "]"},
        {"no check time", R"({"rows": [)" + ok_row + R"(], "path": "p"})"},
        {"check time not a text", record("[" + ok_row + "]", R"("path": "p")", "20240305")},
        {"check time in UTC with Z", record("[" + ok_row + "]", R"("path": "p")", "\"2024-03-05T14:07:09Z\"")},
        {"an impossible date", record("[" + ok_row + "]", R"("path": "p")", "\"2024-02-30T10:00:00\"")},
        {"no rows", R"({"path": "p", "checked_at": "2024-03-05"})"},
        {"rows not a list", record(R"({"EP01": {}})")},
        {"a row that is not an object", record("[" + ok_row + R"(, "EP02"])")},
        {"a status that is a list", record("[" + ok_row + R"(, {"code": "GP01", "status": ["Sem acesso"]}])")},
        {"a status that is an object", record("[" + ok_row + R"(, {"code": "GP01", "status": {}}])")},
        {"a collected row without code", record("[" + ok_row + R"(, {"status": "Sem acesso"}])")},
        {"a collected row with a list code", record("[" + ok_row + R"(, {"code": ["GP01"], "status": "Sem acesso"}])")},
        {"no row with an accepted status", record(R"([{"code": "EP01", "status": "Instalado"}, {"code": "GP01"}])")},
        {"an empty row list", record("[]")},
    };
    for (const Case& c : cases) EXPECT_FALSE(restore_last_check(c.text, packs).has_value()) << c.name;

    const Json packs_without_code = Json::parse(R"([{"code": "EP01"}, {"name": "sem código"}])");
    EXPECT_FALSE(restore_last_check(record("[" + ok_row + "]"), packs_without_code).has_value());
}

TEST(LastCheck, CutsLongTextsAndGivesOtherValuesATextForm) {
    std::string long_evidence;
    for (int i = 0; i < 5000; ++i) long_evidence += "ç";
    const std::string text = record(R"([{"code": "EP01", "status": "Sem acesso", "evidence": ")" + long_evidence + R"("},
                                        {"code": "GP01", "status": "Não encontrado", "evidence": 42},
                                        {"code": 7, "status": "Sem acesso"}])",
                                    R"("path": ")" + long_evidence + "\"");
    const auto restored = restore_last_check(text, packs);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->rows.at(0)["evidence"], long_evidence.substr(0, 4096 * 2));
    EXPECT_EQ(restored->path, long_evidence.substr(0, 4096 * 2));
    EXPECT_EQ(restored->rows.at(1)["evidence"], "42");
    EXPECT_EQ(restored->rows.at(2)["status"], "Ainda não verificado");

    const auto without_path = restore_last_check(R"({"rows": [{"code": "EP01", "status": "Sem acesso"}], "checked_at": "2024-03-05"})", packs);
    ASSERT_TRUE(without_path.has_value());
    EXPECT_EQ(without_path->path, "");
    EXPECT_EQ(without_path->rows.at(0)["evidence"], "");
}

}  // namespace
}  // namespace tolvane::app
