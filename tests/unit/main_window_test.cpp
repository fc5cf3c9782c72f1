#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "toolkit/origin.h"

namespace tolvane::app {
namespace {

using toolkit::ScreenMetrics;
using toolkit::Size;

TEST(WindowSize, FollowsTheScreenWithinBounds) {
    struct Case {
        std::optional<ScreenMetrics> screen;
        Size expected;
    };
    const std::vector<Case> cases = {
        {ScreenMetrics{1920, 1080, 96}, {1380, 940}},  // bounded above
        {ScreenMetrics{1366, 768, 96}, {1306, 688}},
        {ScreenMetrics{1440, 900, 96}, {1380, 820}},
        {ScreenMetrics{1920, 1080, 144}, {1220, 640}},  // 1280 x 720 in device-independent pixels
        {ScreenMetrics{1280, 720, 120}, {980, 620}},    // 1024 x 576: raised to the minimum
        {ScreenMetrics{1500, 1001, 120}, {1140, 720}},  // 800.8 truncated before the margin: not 721
        {ScreenMetrics{2020, 1160, 96}, {1380, 940}},   // 1380 and 940 exactly: bounds are inclusive
        {ScreenMetrics{1040, 700, 96}, {980, 620}},
        {std::nullopt, {1280, 850}},                    // the system does not say
    };
    for (const auto& c : cases) {
        const Size size = window_size(c.screen);
        EXPECT_EQ(size, c.expected) << (c.screen ? std::to_string(c.screen->width) + "x" +
                                                       std::to_string(c.screen->height) + "@" +
                                                       std::to_string(c.screen->dpi)
                                                 : "no screen")
                                    << " gave " << size.width << "x" << size.height;
    }
}

TEST(BrowserArguments, AddTheAutoplaySwitchUnlessAPolicyIsSet) {
    const std::string autoplay = "--autoplay-policy=no-user-gesture-required";
    struct Case {
        std::optional<std::string> current;
        std::optional<std::string> expected;  // nullopt: the variable stays as it is
    };
    const std::vector<Case> cases = {
        {std::nullopt, autoplay},
        {"", autoplay},
        {"   ", autoplay},
        {"--disable-gpu", "--disable-gpu " + autoplay},
        // Trimmed at both ends of the whole; white space inside, the old trailing blanks included, stays.
        {"  --disable-gpu  --lang=pt-BR\t", "--disable-gpu  --lang=pt-BR\t " + autoplay},
        // Any policy, with any value, anywhere: untouched, untrimmed too.
        {"--autoplay-policy=user-gesture-required ", std::nullopt},
        {" --mute-audio --autoplay-policy=", std::nullopt},
        // Not a policy: the '=' is part of the switch.
        {"--autoplay-policy", "--autoplay-policy " + autoplay},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browser_arguments_with_autoplay(c.current), c.expected) << "'" << c.current.value_or("(unset)") << "'";
    }
}

TEST(NavigationGuard, LetsOnlyThePageOriginThrough) {
    struct Case {
        std::string page;
        std::string target;
        bool same;
    };
    const std::vector<Case> cases = {
        // Path, query and fragment play no part.
        {"app://local/index.html", "app://local/index.html", true},
        {"app://local/index.html", "app://local/outra/pagina.html?x=1#fim", true},
        {"app://local/index.html", "app://local", true},
        {"app://local/index.html", "app://local#fim", true},  // no "/" before the fragment or query
        {"app://local/index.html", "app://local?x=1", true},
        {"https://tolvane.example/index.html", "https://tolvane.example/#rows", true},
        {"https://tolvane.example/index.html", "HTTPS://tolvane.example/", true},  // the scheme in any case
        // Another scheme, host, port or user: cancelled.
        {"https://tolvane.example/index.html", "http://tolvane.example/index.html", false},
        {"https://tolvane.example/index.html", "https://tolvane.example:8443/index.html", false},
        {"https://tolvane.example/index.html", "https://user@tolvane.example/index.html", false},
        // The page's host followed by "@" is only user information: the host is the one after it.
        {"https://tolvane.example/index.html", "https://tolvane.example@evil.example/", false},
        {"https://tolvane.example/index.html", "https://tolvane.example@evil.example", false},
        {"app://local/index.html", "app://local@evil.example/index.html", false},
        {"https://tolvane.example/index.html", "https://tolvane.example.com/", false},
        {"app://local/index.html", "app://outro/index.html", false},
        {"app://local/index.html", "https://local/index.html", false},
        {"app://local/index.html", "file:///etc/passwd", false},
        {"app://local/index.html", "about:blank", false},
        {"app://local/index.html", "javascript:alert(1)", false},
        {"https://tolvane.example/", "https://TOLVANE.example/", false},  // the network location as spelled
        // What does not parse is never the same origin.
        {"app://local/index.html", "", false},
        {"app://local/index.html", "local/index.html", false},
        {"app://local/index.html", "1app://local/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toolkit::same_origin(c.page, c.target), c.same) << c.page << " -> " << c.target;
        const auto origin = toolkit::origin_of(c.page);
        ASSERT_TRUE(origin.has_value()) << c.page;
        EXPECT_EQ(guard(*origin, c.target), c.same ? toolkit::Navigation::proceed : toolkit::Navigation::cancel)
            << c.page << " -> " << c.target;
    }
}

TEST(MainWindowSettings, ArePageOfTheProgramFolderWithTheFixedValues) {
    const WindowPlan plan{{1306, 688}, {980, 620}, toolkit::Position{30, 40}, toolkit::WindowShow::maximized};
    const auto settings = main_window_settings("/opt/tolvane", plan);
    EXPECT_EQ(settings.title, "VERIFICAÇÃO DE ITENS TS4 - ORLIM GAMES");
    EXPECT_EQ(settings.page, std::filesystem::path("/opt/tolvane/index.html"));
    EXPECT_EQ(settings.size, (Size{1306, 688}));
    EXPECT_EQ(settings.minimum_size, (Size{980, 620}));
    EXPECT_EQ(settings.position, (toolkit::Position{30, 40}));
    EXPECT_EQ(settings.show, toolkit::WindowShow::maximized);
    EXPECT_EQ(settings.background, "#10131c");
}

// A main window that only keeps the handlers attached to it, for the test to run.
class HandlerWindow final : public toolkit::MainWindow {
public:
    std::vector<std::function<void()>> new_document, closing;

    void on_new_document(std::function<void()> handler) override { new_document.push_back(std::move(handler)); }
    void on_closing(std::function<void()> handler) override { closing.push_back(std::move(handler)); }
    void on_closed(std::function<void()>) override {}
    void on_before_show(std::function<void()>) override {}
    void on_page_loaded(std::function<void()>) override {}
    std::vector<std::string> pick_folder() override { return {}; }
    std::vector<std::string> save_file(std::string_view, const toolkit::FileFilter&) override { return {}; }
    void run_script(std::string) override {}
    void post(std::function<void()> work) override { work(); }
    void close() override {}
    std::optional<std::string> current_address() const override { return std::nullopt; }
    void add_navigation_guard(toolkit::NavigationGuard) override {}
    bool set_icon(const std::filesystem::path&) override { return false; }
    void evaluate(std::string, std::function<void(toolkit::ScriptResult)>) override {}
};

// A new document in the window (a reload) knows nothing of an open store visit and could not close
// its panel, so the visit closes then, as at the window's close. close_store waits for the UI thread,
// on which these handlers run: it runs on a thread of its own and the handler does not wait for it.
TEST(MainWindowHandlers, ANewDocumentAndTheClosingEachCloseTheStoreVisitOffTheirThread) {
    const struct {
        const char* name;
        std::vector<std::function<void()>> HandlerWindow::*event;
    } cases[] = {
        {"a new document", &HandlerWindow::new_document},
        {"the closing", &HandlerWindow::closing},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        HandlerWindow window;
        // Shared with the closing thread, which may still be returning after this case's end.
        struct Call {
            std::mutex mutex;
            std::condition_variable changed;
            bool release = false, called = false;
            std::thread::id on;
        };
        const auto call = std::make_shared<Call>();
        attach_main_window_handlers(window, "/opt/tolvane", [call] {
            std::unique_lock lock(call->mutex);
            call->on = std::this_thread::get_id();
            call->called = true;
            call->changed.notify_all();
            call->changed.wait(lock, [&] { return call->release; });  // a UI thread that is busy
        });
        ASSERT_EQ((window.*sample.event).size(), 1u);
        (window.*sample.event)[0]();  // returns while close_store still waits
        std::unique_lock lock(call->mutex);
        ASSERT_TRUE(call->changed.wait_for(lock, std::chrono::seconds(20), [&] { return call->called; }));
        EXPECT_NE(call->on, std::this_thread::get_id());
        call->release = true;
        call->changed.notify_all();
    }
}

}  // namespace
}  // namespace tolvane::app
