#include "purchase/store_browser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/failure.h"
#include "test_support.h"

namespace tolvane::purchase {
namespace {

TEST(StoreCommandLine, TakesTheStoreBranchOnlyWithTheSwitchFirstAndFourMore) {
    EXPECT_FALSE(store_command_line({}).has_value());
    EXPECT_FALSE(store_command_line({"--loja", "https://x", "t", "1"}).has_value());
    EXPECT_FALSE(store_command_line({"https://x", "--loja", "t", "1", "f"}).has_value());
    EXPECT_FALSE(store_command_line({"--LOJA", "https://x", "t", "1", "f"}).has_value());
    const auto line = store_command_line({"--loja", "https://x", "ORLIM | A | B", "77", "/tmp/77.json", "extra"});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->title, "ORLIM | A | B");
    EXPECT_EQ(line->parent_handle, "77");
    EXPECT_EQ(line->state_file, "/tmp/77.json");
}

TEST(StoreCommandLine, TheHostHandleIsADecimalWholeNumber) {
    EXPECT_EQ(parse_host_handle("0"), 0u);
    EXPECT_EQ(parse_host_handle("18446744073709551615"), 18446744073709551615u);
    for (const char* bad : {"", "-1", "12a", " 12", "0x1f", "1.5", "18446744073709551616"}) {
        EXPECT_THROW(parse_host_handle(bad), Failure) << bad;
    }
}

TEST(StoreLoaded, TheEnginesErrorPageIsAFailedLoad) {
    struct Case {
        Json title;
        Json probe;
        const char* stage;
        const char* detail;
    };
    const Case cases[] = {
        {"Loja ORLIM", Json{{"url", "https://www.orlimgames.com.br/"}, {"error", false}}, "loaded", "Loja ORLIM"},
        {"", Json{{"url", "https://www.ea.com/"}, {"error", false}}, "loaded", "Página carregada"},
        {nullptr, Json::object(), "loaded", "Página carregada"},
        {"Erro", Json{{"url", "chrome-error://chromewebdata/"}, {"error", false}}, "error",
         "Falha de conexão ao carregar a página da loja."},
        {"Loja", Json{{"url", "https://www.ea.com/"}, {"error", true}}, "error",
         "Falha de conexão ao carregar a página da loja."},
        {"Loja", Json{{"error", false}}, "loaded", "Loja"},
        {"Loja", Json{{"error", "true"}}, "loaded", "Loja"},  // only a real true counts
        {"Loja", nullptr, "loaded", "Loja"},
    };
    for (const Case& c : cases) {
        const StoreReport report = loaded_report(c.title, c.probe);
        EXPECT_EQ(report.stage, c.stage) << c.probe.dump();
        EXPECT_EQ(report.detail, c.detail) << c.probe.dump();
    }
}

TEST(StoreReporter, EachReportReplacesTheLastWhole) {
    testing_support::TempDir dir;
    const auto file = dir.path() / "4194307.json";
    StoreReporter reporter(file);
    reporter.report("attached");
    EXPECT_EQ(read_file_bytes(file), R"({"stage":"attached","detail":""})");
    reporter.report("loaded", "Loja — ORLIM");
    EXPECT_EQ(read_file_bytes(file), R"({"stage":"loaded","detail":"Loja — ORLIM"})");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "4194307.tmp"));
    report_start_failure(file, "Painel interno da loja não está disponível.");
    EXPECT_EQ(read_file_bytes(file), R"({"stage":"error","detail":"Painel interno da loja não está disponível."})");
}

}  // namespace
}  // namespace tolvane::purchase
