#include "app/store_panel.h"

#include <gtest/gtest.h>

#include "purchase/store_process.h"

namespace tolvane::app {
namespace {

TEST(StorePanel, LeavesTheStripsOfThePageVisibleAtEveryScale) {
    struct Case {
        int dpi;
        toolkit::Size client;
        toolkit::Bounds expected;
    };
    const Case cases[] = {
        {96, {1200, 800}, {248, 94, 928, 706}},
        {120, {1500, 1000}, {310, 117, 1160, 883}},  // 94 x 1.25 = 117.5, truncated
        {144, {1800, 1200}, {372, 141, 1392, 1059}},
        {96, {200, 50}, {248, 94, 1, 1}},            // smaller than the strips
        {96, {272, 94}, {248, 94, 1, 1}},
    };
    for (const Case& c : cases) {
        const toolkit::Bounds b = store_panel_bounds(c.dpi, c.client);
        EXPECT_EQ((std::array{b.left, b.top, b.width, b.height}),
                  (std::array{c.expected.left, c.expected.top, c.expected.width, c.expected.height}))
            << c.dpi << " dpi, " << c.client.width << " x " << c.client.height;
    }
}

TEST(StorePanel, NoticesCallThePageWithTheStageAndTheDetail) {
    EXPECT_EQ(store_failed_notice(),
              R"(window.storeState({"stage":"error","detail":"Não foi possível carregar a loja. Verifique a conexão e tente novamente."}))");
    EXPECT_EQ(store_timeout_notice(), R"(window.storeState({stage:"error",detail:"A loja demorou para responder."}))");
}

TEST(StoreStateFile, OnlyAWholeRecordHasAStage) {
    struct Case {
        const char* text;
        const char* stage;
    };
    const Case cases[] = {
        {R"({"stage": "loaded", "detail": "Loja"})", "loaded"},
        {R"({"stage": "attached", "detail": ""})", "attached"},
        {R"({"stage": "error"})", "error"},
        {R"({"stage": "lo)", ""},
        {R"({"stage": 3})", ""},
        {R"(["loaded"])", ""},
        {"", ""},
        {"\xEF\xBB\xBF{\"stage\": \"loaded\"}", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(purchase::store_stage(c.text), c.stage) << c.text;
    EXPECT_EQ(purchase::store_stage(purchase::store_state_record("loaded", "Página carregada")), "loaded");
}

}  // namespace
}  // namespace tolvane::app
