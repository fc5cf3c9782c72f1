#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/window_state.h"
#include "core/json_file.h"
#include "test_support.h"

namespace tolvane::app {
namespace {

using testing_support::TempDir;
using toolkit::Area;
using toolkit::Position;
using toolkit::ScreenMetrics;
using toolkit::Size;
using toolkit::WindowGeometry;
using toolkit::WindowShow;

std::string describe(const WindowPlan& plan) {
    std::string text = std::to_string(plan.size.width) + "x" + std::to_string(plan.size.height) + " min " +
                       std::to_string(plan.minimum.width) + "x" + std::to_string(plan.minimum.height);
    if (plan.position) text += " at " + std::to_string(plan.position->left) + "," + std::to_string(plan.position->top);
    if (plan.show == WindowShow::maximized) text += " maximized";
    return text;
}

TEST(WindowPlan, TheSizeRuleNeverGivesMoreThanTheWorkArea) {
    struct Case {
        const char* screen_name;
        ScreenMetrics screen;
        Area work;  // device-independent pixels
        WindowPlan expected;
    };
    const std::vector<Case> cases = {
        // A task bar of 40 (48 at 120 dpi) along the bottom.
        {"1920x1080@96", {1920, 1080, 96}, {0, 0, 1920, 1040}, {{1380, 940}, {980, 620}, Position{270, 50}}},
        {"1366x768@96", {1366, 768, 96}, {0, 0, 1366, 728}, {{1306, 688}, {980, 620}, Position{30, 20}}},
        // The rule raises 1024 x 576 to the minimum, taller than the 537 the screen leaves: both fit.
        {"1280x720@120", {1280, 720, 120}, {0, 0, 1024, 537}, {{980, 537}, {980, 537}, Position{22, 0}}},
        {"1280x720@96", {1280, 720, 96}, {0, 0, 1280, 680}, {{1220, 640}, {980, 620}, Position{30, 20}}},
        {"1440x900@144", {1440, 900, 144}, {0, 0, 960, 568}, {{960, 568}, {960, 568}, Position{0, 0}}},
        {"800x600@96", {800, 600, 96}, {0, 0, 800, 560}, {{800, 560}, {800, 560}, Position{0, 0}}},
        {"800x500@96", {800, 500, 96}, {0, 0, 800, 500}, {{800, 500}, {800, 500}, Position{0, 0}}},
        // A task bar on the left: centred on what is left of the screen.
        {"1920x1080@96, bar on the left", {1920, 1080, 96}, {100, 0, 1820, 1080}, {{1380, 940}, {980, 620}, Position{320, 70}}},
        // Only the height is short: the width keeps the rule's.
        {"1600x650@96", {1600, 650, 96}, {0, 0, 1600, 610}, {{1380, 610}, {980, 610}, Position{110, 0}}},
    };
    for (const auto& c : cases) {
        const WindowPlan plan = plan_window(window_size(c.screen), minimum_window_size, {c.work}, std::nullopt);
        EXPECT_EQ(plan, c.expected) << c.screen_name << " gave " << describe(plan);
        EXPECT_LE(plan.size.width, c.work.width) << c.screen_name;
        EXPECT_LE(plan.size.height, c.work.height) << c.screen_name;
    }
    // The system says nothing of its screens: the rule alone, centred by the toolkit.
    EXPECT_EQ(plan_window({1280, 850}, minimum_window_size, {}, std::nullopt),
              (WindowPlan{{1280, 850}, {980, 620}, std::nullopt, WindowShow::normal}));
    EXPECT_EQ(plan_window({1280, 850}, minimum_window_size, {}, WindowGeometry{{5, 5, 1000, 700}, WindowShow::maximized}),
              (WindowPlan{{1280, 850}, {980, 620}, std::nullopt, WindowShow::normal}));
}

TEST(WindowPlan, ASavedWindowComesBackWhereItWasAndOntoAScreenThatIsThere) {
    const Area primary{0, 0, 1920, 1040};
    const Area right{1920, 0, 1366, 728};   // a second screen to the right of the primary
    const Area left{-1280, 0, 1280, 680};   // one to the left, at negative coordinates
    const Size rule{1380, 940};
    struct Case {
        const char* name;
        std::vector<Area> areas;
        WindowGeometry saved;
        WindowPlan expected;
    };
    const std::vector<Case> cases = {
        {"on the primary screen", {primary}, {{100, 50, 1200, 800}},
         {{1200, 800}, {980, 620}, Position{100, 50}}},
        {"on the second screen", {primary, right}, {{2000, 10, 1100, 700}},
         {{1100, 700}, {980, 620}, Position{2000, 10}}},
        {"on a screen at negative coordinates", {primary, left}, {{-1200, 30, 1000, 640}},
         {{1000, 640}, {980, 620}, Position{-1200, 30}}},
        {"its screen is gone: centred on the primary", {primary}, {{2000, 10, 1100, 700}},
         {{1100, 700}, {980, 620}, Position{410, 170}}},
        {"far off every screen", {primary, right}, {{-90000, 90000, 1000, 700}},
         {{1000, 700}, {980, 620}, Position{460, 170}}},
        {"half off the right edge: moved in as little as needed", {primary}, {{1500, 100, 1000, 700}},
         {{1000, 700}, {980, 620}, Position{920, 100}}},
        {"above the top edge: its title bar brought back", {primary}, {{300, -200, 1000, 700}},
         {{1000, 700}, {980, 620}, Position{300, 0}}},
        {"straddling two screens: the one it covers most", {primary, right}, {{1800, 0, 1100, 700}},
         {{1100, 700}, {980, 620}, Position{1920, 0}}},
        {"larger than the screen it is on now", {primary, right}, {{1950, 0, 1900, 1000}},
         {{1366, 728}, {980, 620}, Position{1920, 0}}},
        {"smaller than the minimum", {primary}, {{10, 10, 300, 200}}, {{980, 620}, {980, 620}, Position{10, 10}}},
        {"a small screen lowers the minimum too", {{0, 0, 800, 500}}, {{0, 0, 1380, 940}},
         {{800, 500}, {800, 500}, Position{0, 0}}},
        {"maximized: again, on its screen", {primary, right}, {{2000, 10, 1100, 700}, WindowShow::maximized},
         {{1100, 700}, {980, 620}, Position{2000, 10}, WindowShow::maximized}},
        {"a screen of no size is no screen", {{0, 0, 0, 0}, primary}, {{100, 50, 1200, 800}},
         {{1200, 800}, {980, 620}, Position{100, 50}}},
    };
    for (const auto& c : cases) {
        const WindowPlan plan = plan_window(rule, minimum_window_size, c.areas, c.saved);
        EXPECT_EQ(plan, c.expected) << c.name << " gave " << describe(plan);
    }
}

TEST(WindowStateRecord, ReadsBackWhatItWritesAndNothingElse) {
    const std::vector<WindowGeometry> written = {
        {{100, 50, 1200, 800}, WindowShow::normal},
        {{-1280, -40, 980, 620}, WindowShow::maximized},
        {{0, 0, 1, 1}, WindowShow::normal},
    };
    for (const auto& geometry : written) {
        const std::string text = window_state_text(geometry);
        EXPECT_EQ(read_window_state(text), std::optional<WindowGeometry>(geometry)) << text;
    }
    EXPECT_EQ(window_state_text({{10, 20, 1300, 700}, WindowShow::normal}),
              R"({"left":10,"top":20,"width":1300,"height":700,"maximized":false})");

    // What an older or hand-edited record may hold and still be taken.
    EXPECT_EQ(read_window_state(R"({"left":1,"top":2,"width":3,"height":4})"),
              (WindowGeometry{{1, 2, 3, 4}, WindowShow::normal}));
    EXPECT_EQ(read_window_state(R"({"height":4,"width":3,"top":2,"left":1,"maximized":true,"more":[1]})"),
              (WindowGeometry{{1, 2, 3, 4}, WindowShow::maximized}));

    const std::vector<std::string> refused = {
        "",
        "não é JSON",
        "\xEF\xBB\xBF{\"left\":1,\"top\":2,\"width\":3,\"height\":4}",  // a byte-order mark
        R"([1,2,3,4])",
        R"({"left":1,"top":2,"width":3})",
        R"({"left":1,"top":2,"width":3,"height":null})",
        R"({"left":1.5,"top":2,"width":3,"height":4})",
        R"({"left":"1","top":2,"width":3,"height":4})",
        R"({"left":1,"top":2,"width":0,"height":4})",
        R"({"left":1,"top":2,"width":3,"height":-4})",
        R"({"left":1000000000000,"top":2,"width":3,"height":4})",
        R"({"left":1,"top":2,"width":18446744073709551615,"height":4})",
        // Unsigned values of 2^63 and more, which as signed numbers would be -1, -1000, -2^63.
        R"({"left":18446744073709551615,"top":2,"width":3,"height":4})",
        R"({"left":1,"top":18446744073709550616,"width":3,"height":4})",
        R"({"left":9223372036854775808,"top":2,"width":3,"height":4})",
        R"({"left":1,"top":2,"width":3,"height":4,"maximized":"sim"})",
        R"({"left":1,"top":2,"width":3,"height":4,"maximized":1})",
        // A whole record followed by a NUL and what is no JSON.
        std::string(R"({"left":1,"top":2,"width":3,"height":4})") + std::string("\0not JSON {{{", 13),
        // A whole record among more members than a record can have.
        [] {
            std::string text = R"({"left":1,"top":2,"width":3,"height":4)";
            for (std::size_t i = 4; i <= window_state_bounds.members; ++i) text += ",\"m" + std::to_string(i) + "\":0";
            return text + "}";
        }(),
    };
    for (const auto& text : refused) EXPECT_EQ(read_window_state(text), std::nullopt) << text;
    // Within its bounds, the same record with more members is taken.
    std::string most = R"({"left":1,"top":2,"width":3,"height":4)";
    for (std::size_t i = 5; i <= window_state_bounds.members; ++i) most += ",\"m" + std::to_string(i) + "\":0";
    EXPECT_EQ(read_window_state(most + "}"), (WindowGeometry{{1, 2, 3, 4}, WindowShow::normal}));
}

// A main window that holds its handlers and says what geometry() is told to say.
class GeometryWindow final : public toolkit::MainWindow {
public:
    std::optional<WindowGeometry> where;
    std::vector<std::function<void()>> closing;

    void close_now() {
        for (const auto& handler : closing) handler();
    }

    std::optional<WindowGeometry> geometry() const override { return where; }
    void on_closing(std::function<void()> handler) override { closing.push_back(std::move(handler)); }

    std::vector<std::string> pick_folder() override { return {}; }
    std::vector<std::string> save_file(std::string_view, const toolkit::FileFilter&) override { return {}; }
    void run_script(std::string) override {}
    void post(std::function<void()> work) override { work(); }
    void close() override {}
    void on_before_show(std::function<void()>) override {}
    void on_page_loaded(std::function<void()>) override {}
    void on_new_document(std::function<void()>) override {}
    void on_closed(std::function<void()>) override {}
    std::optional<std::string> current_address() const override { return std::nullopt; }
    void add_navigation_guard(toolkit::NavigationGuard) override {}
    bool set_icon(const std::filesystem::path&) override { return false; }
    void evaluate(std::string, std::function<void(toolkit::ScriptResult)>) override {}
};

TEST(WindowStateFile, IsWrittenAtTheCloseAndReadDefensivelyAtTheStart) {
    TempDir dir;
    const auto file = dir.path() / "Tolvane" / "janela.json";

    // No record yet, not even the data folder: the rule decides.
    EXPECT_EQ(load_window_state(file), std::nullopt);

    {
        GeometryWindow window;
        window.where = WindowGeometry{{-20, 30, 1100, 700}, WindowShow::maximized};
        remember_window_state(window, file);
        window.close_now();
    }
    EXPECT_EQ(read_file_bytes(file), R"({"left":-20,"top":30,"width":1100,"height":700,"maximized":true})");
    EXPECT_EQ(load_window_state(file), (WindowGeometry{{-20, 30, 1100, 700}, WindowShow::maximized}));

    // A window that cannot tell where it is, or tells a frame no reader would take, leaves the
    // record of the run before as it was.
    for (const auto& unknown : {std::optional<WindowGeometry>{}, std::optional<WindowGeometry>{{{0, 0, 0, 0}}}}) {
        GeometryWindow window;
        window.where = unknown;
        remember_window_state(window, file);
        window.close_now();
        EXPECT_EQ(load_window_state(file), (WindowGeometry{{-20, 30, 1100, 700}, WindowShow::maximized}));
    }

    // Garbage, a record of the wrong size and a folder at the name are no record; the next close
    // cannot write over the folder, and says so without stopping the close.
    dir.write("Tolvane/janela.json", "{\"left\":");
    EXPECT_EQ(load_window_state(file), std::nullopt);
    dir.write("Tolvane/janela.json", std::string(window_state_file_limit + 1, ' '));
    EXPECT_EQ(load_window_state(file), std::nullopt);
    std::filesystem::remove(file);
    dir.make_folder("Tolvane/janela.json/dentro");
    EXPECT_EQ(load_window_state(file), std::nullopt);
    GeometryWindow window;
    window.where = WindowGeometry{{1, 2, 1000, 700}};
    bool later_handler_ran = false;
    remember_window_state(window, file);
    window.on_closing([&] { later_handler_ran = true; });
    EXPECT_NO_THROW(window.close_now());
    EXPECT_TRUE(later_handler_ran);
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

}  // namespace
}  // namespace tolvane::app
