/*
 * Checks how the store browser reads its command line, judges a finished page load and reports the
 * outcome. The command line gives a title, a host handle kept as text and a state file path, and
 * parse_host_handle turns such text into a number or throws. A load is judged in two layers:
 * app::page_load_report first decides whether the page needs probing, while loaded_report weighs a
 * title and a probe's JSON. Both yield a stage and a detail, the same pair StoreReporter writes to
 * the state file. No engine or window is needed, as loads are plain values and the probe is a
 * lambda.
 */
#include "purchase/store_browser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "app/store_browser.h"
#include "core/failure.h"
#include "test_support.h"

namespace tolvane::purchase {
namespace {

TEST(StoreCommandLine, TakesTheStoreBranchOnlyWithTheSwitchFirstAndFourMore) {
    EXPECT_FALSE(store_command_line({}).has_value());
    // One argument short: only three follow the switch.
    EXPECT_FALSE(store_command_line({"--loja", "https://x", "t", "1"}).has_value());
    EXPECT_FALSE(store_command_line({"https://x", "--loja", "t", "1", "f"}).has_value());
    EXPECT_FALSE(store_command_line({"--LOJA", "https://x", "t", "1", "f"}).has_value());
    // Fields go by position: with the switch at 0, the title is 2, the handle 3 and the state file
    // 4. A sixth argument does not spoil the match.
    const auto line = store_command_line({"--loja", "https://x", "ORLIM | A | B", "77", "/tmp/77.json", "extra"});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->title, "ORLIM | A | B");
    EXPECT_EQ(line->parent_handle, "77");
    EXPECT_EQ(line->state_file, "/tmp/77.json");
}

TEST(StoreCommandLine, TheHostHandleIsADecimalWholeNumber) {
    EXPECT_EQ(parse_host_handle("0"), 0u);
    // The largest 64-bit value, 2^64 - 1. The last bad text below is one more and must throw, not
    // wrap round to 0.
    EXPECT_EQ(parse_host_handle("18446744073709551615"), 18446744073709551615u);
    // The C library's strtoull would take "-1" and " 12" and stop quietly at the "a" of "12a", so
    // the parser has to be stricter than that.
    for (const char* bad : {"", "-1", "12a", " 12", "0x1f", "1.5", "18446744073709551616"}) {
        EXPECT_THROW(parse_host_handle(bad), Failure) << bad;
    }
}

TEST(StoreLoaded, TheEnginesErrorPageIsAFailedLoad) {
    struct Case {
        // Json rather than a string, because a title may also be null; null and empty both give
        // the fallback detail.
        Json title;
        Json probe;
        const char* stage;
        const char* detail;
    };
    // Either sign is enough for a failure: the chrome-error address with the flag false, or the
    // flag true at an ordinary address. A probe that is null or lacks the address still counts as
    // loaded.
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

// Every load that ends is judged by the page shown, not by how the engine ended it: a shop's bot
// check answering 403 or 503, window.stop(), a navigation that became a download and a retried
// first attempt all end as failed loads with a page that did load. A load that a later navigation
// replaced reports nothing and runs no script; WebKitGTK's error page, which no script can tell,
// is the engine's word.
TEST(StoreLoaded, TheProbeDecidesWhateverTheEngineSaysOfTheLoad) {
    // WebView2's WebErrorStatus values.
    constexpr int none = 0, connection_aborted = 9, cannot_connect = 12, host_not_resolved = 13, cancelled = 14;
    // Its title differs from the "Loja ORLIM" handed over beside it, so the expected detail shows
    // which of the two is used.
    const Json store_page{{"url", "https://www.orlimgames.com.br/loja"}, {"title", "Loja"}, {"error", false}};
    const Json error_page{{"url", "chrome-error://chromewebdata/"}, {"title", ""}, {"error", true}};
    const Json neterror_element{{"url", "https://www.ea.com/pt-br"}, {"title", ""}, {"error", true}};
    struct Case {
        const char* name;
        // In order: replaced by a later navigation, the engine's own error page, success, the
        // WebErrorStatus value, the HTTP status.
        toolkit::PageLoad load;
        std::optional<Json> probe;  // nullopt: the probe's scripts fail
        std::optional<std::string> stage;  // nullopt: nothing reported
        std::string detail;
        bool probed;
    };
    const std::string failed = "Falha de conexão ao carregar a página da loja.";
    // In the last three rows the probe alone would give another answer than the one expected, so
    // the load's flags must settle them first.
    const Case cases[] = {
        {"a page that loaded", {false, false, true, none, 200}, store_page, "loaded", "Loja ORLIM", true},
        {"a bot check's 403", {false, false, false, none, 403}, store_page, "loaded", "Loja ORLIM", true},
        {"a 503 that reloads itself", {false, false, false, connection_aborted, 503}, store_page, "loaded", "Loja ORLIM", true},
        {"window.stop()", {false, false, false, cancelled, 200}, store_page, "loaded", "Loja ORLIM", true},
        {"a navigation become a download", {false, false, false, connection_aborted, 200}, store_page, "loaded",
         "Loja ORLIM", true},
        {"a first attempt that was retried", {false, false, false, cannot_connect, 0}, store_page, "loaded",
         "Loja ORLIM", true},
        {"the engine's error page", {false, false, false, host_not_resolved, 0}, error_page, "error", failed, true},
        {"an error page the engine calls a success", {false, false, true, none, 0}, error_page, "error", failed, true},
        {"a page holding the error element", {false, false, true, none, 200}, neterror_element, "error", failed, true},
        {"the probe fails", {false, false, false, cannot_connect, 0}, std::nullopt, "error", "A página da loja não respondeu.",
         true},
        {"cut short by the next navigation", {true, false, false, cancelled, 0}, error_page, std::nullopt, "", false},
        {"replaced, though the engine says success", {true, false, true, none, 200}, store_page, std::nullopt, "", false},
        {"WebKitGTK's error page", {false, true, false, none, 0}, store_page, "error", failed, false},
    };
    for (const Case& c : cases) {
        bool probed = false;
        const auto report = app::page_load_report(c.load, [&] {
            probed = true;
            // page_load_report has to catch this and make its text the detail of an "error"
            // report.
            if (!c.probe) throw Failure("A página da loja não respondeu.");
            return app::PageProbe{"Loja ORLIM", *c.probe};
        });
        EXPECT_EQ(probed, c.probed) << c.name;
        // Must stop the test on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(report.has_value(), c.stage.has_value()) << c.name;
        if (!report) continue;
        EXPECT_EQ(report->stage, *c.stage) << c.name;
        EXPECT_EQ(report->detail, c.detail) << c.name;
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
    // Takes the path, not a reporter, yet replaces the "loaded" report in the same format.
    report_start_failure(file, "Painel interno da loja não está disponível.");
    EXPECT_EQ(read_file_bytes(file), R"({"stage":"error","detail":"Painel interno da loja não está disponível."})");
}

}  // namespace
}  // namespace tolvane::purchase
