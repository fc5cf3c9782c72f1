#include "app/csv_export.h"

#include <gtest/gtest.h>

namespace tolvane::app {
namespace {

const std::string header = "\xEF\xBB\xBFInstalação;Código;Pacote;Categoria;Status;Evidência\r\n";

TEST(CsvExport, WritesTheHeaderAndOneRowPerResultRow) {
    const Json rows = Json::parse(R"([
        {"code": "EP01", "name": "Ao Trabalho", "category": "Pacote de Expansão", "year": 2015,
         "status": "Arquivos encontrados", "evidence": "C:\\Jogos\\EP01\\ClientFullBuild0.package", "art": "a.png"},
        {"code": "DELUXE", "status": "Verificação manual"}
    ])");
    EXPECT_EQ(csv_export_bytes(rows, "C:\\Jogos"),
              header +
                  "C:\\Jogos;EP01;Ao Trabalho;Pacote de Expansão;Arquivos encontrados;"
                  "C:\\Jogos\\EP01\\ClientFullBuild0.package\r\n"
                  "C:\\Jogos;DELUXE;;;Verificação manual;\r\n");
    EXPECT_EQ(csv_export_bytes(Json::array(), "x"), header);
}

TEST(CsvExport, GuardsFormulasAndQuotesOnlyWhatMustBeQuoted) {
    struct Case {
        Json value;
        const char* field;
    };
    const Case cases[] = {
        {"=SOMA(A1)", "'=SOMA(A1)"},
        {"+55 11", "'+55 11"},
        {"-1", "'-1"},
        {"@home", "'@home"},
        {"\t=SOMA(A1)", "'\t=SOMA(A1)"},  // a spreadsheet may skip a leading tab and read the formula
        {"\r=1", "\"'\r=1\""},            // or a carriage return, which also needs the quotes
        {"a\tb\rc", "\"a\tb\rc\""},       // only a leading one is guarded
        {"a=b+c-d@e", "a=b+c-d@e"},
        {"a;b", "\"a;b\""},
        {"diz \"oi\"", "\"diz \"\"oi\"\"\""},
        {"=a;b", "\"'=a;b\""},  // the apostrophe goes inside the quotes
        {"linha\r\noutra", "\"linha\r\noutra\""},
        {"só\nLF", "\"só\nLF\""},
        {"", ""},
        {nullptr, ""},
        {2015, "2015"},
        {-3, "'-3"},
        {Json::array({"x"}), "\"[\"\"x\"\"]\""},
    };
    for (const Case& c : cases) {
        const Json rows = Json::array({Json{{"code", "EP01"}, {"name", c.value}}});
        EXPECT_EQ(csv_export_bytes(rows, "D:"), header + "D:;EP01;" + c.field + ";;;\r\n") << c.value.dump();
    }
    // The installation folder is a data field like any other.
    EXPECT_EQ(csv_export_bytes(Json::array({Json::object()}), "-pasta;x"), header + "\"'-pasta;x\";;;;;\r\n");
}

}  // namespace
}  // namespace tolvane::app
