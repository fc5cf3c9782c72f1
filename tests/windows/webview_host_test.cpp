// The toolkit's WebView2 host against a fake view (Wine cannot run the engine): what it maps, what
// it lets the page navigate to, whose messages it hears and how it answers, what becomes of a
// request for a new window, and how a load ends. The real loader is tried too: under Wine it finds
// no runtime, which is the message a user without one gets.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "core/failure.h"
#include "platform/platform.h"
#include "toolkit/bridge_script.h"
#include "toolkit/origin.h"
#include "toolkit/win32/engine.h"
#include "toolkit/win32/webview_host.h"
#include "wine_support.h"
#include "fake_webview.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using tests::FakeNewWindow;
using tests::FakeWebView;
using toolkit::Navigation;
using toolkit::win32::ComPtr;
using toolkit::win32::LoadOutcome;
using toolkit::win32::NewWindows;
using toolkit::win32::WebViewHost;

// The test's thread plays the UI thread: what the host posts waits here until the test runs it.
class UiQueue {
public:
    toolkit::win32::Post poster() {
        return [this](std::function<void()> work) {
            const std::lock_guard lock(_mutex);
            _work.push_back(std::move(work));
            _posted.notify_all();
        };
    }
    // Runs what was posted, waiting up to a limit (against a hang only) for at least `count` pieces.
    std::size_t run(std::size_t count) {
        std::size_t ran = 0;
        while (ran < count) {
            std::function<void()> work;
            {
                std::unique_lock lock(_mutex);
                if (!_posted.wait_for(lock, 20s, [this] { return !_work.empty(); })) break;
                work = std::move(_work.front());
                _work.pop_front();
            }
            work();
            ++ran;
        }
        return ran;
    }
    std::size_t waiting() {
        const std::lock_guard lock(_mutex);
        return _work.size();
    }

private:
    std::mutex _mutex;
    std::condition_variable _posted;
    std::deque<std::function<void()>> _work;
};

struct Host {
    explicit Host(NewWindows new_windows = NewWindows::drop)
        : host(WebViewHost::attach(ComPtr<ICoreWebView2>(&view), new_windows, ui.poster())) {}
    ~Host() { host.reset(); }
    FakeWebView view;
    UiQueue ui;
    std::shared_ptr<WebViewHost> host;
};

TEST(WebViewHost, MapsTheAppHostToThePageFolderAndAddsTheChannelAtDocumentStart) {
    Host app;
    const std::filesystem::path folder = L"C:\\Jogos\\Coleção Tolvane";
    app.host->serve_app(folder, [](std::string_view) { return std::string(); });
    ASSERT_EQ(app.view.mappings.size(), 1u);
    EXPECT_EQ(app.view.mappings[0].host, L"tolvane.example");
    EXPECT_EQ(app.view.mappings[0].folder, folder.wstring());
    // Other origins may neither read the program's files nor embed them.
    EXPECT_EQ(app.view.mappings[0].access, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY);
    ASSERT_EQ(app.view.start_scripts.size(), 1u);
    EXPECT_EQ(app.view.start_scripts[0], wine_testing::wide(std::string(toolkit::bootstrap_script())));
    // The origin the rest of the program compares with is the one served.
    EXPECT_TRUE(toolkit::same_origin("https://tolvane.example/index.html", toolkit::win32::app_origin));
}

// The guard the entry installs at a page load, fed with the origin of what the host says it shows.
TEST(WebViewHost, NavigationsLeavingThePageOriginAreCancelledAndTheRestGoAhead) {
    Host app;
    app.view.source = L"https://tolvane.example/index.html";
    const auto page_origin = toolkit::origin_of(app.host->address());
    ASSERT_TRUE(page_origin.has_value());
    int asked_first = 0, asked_second = 0;
    app.host->add_navigation_guard([&](std::string_view target) {
        ++asked_first;
        return app::guard(*page_origin, target);
    });
    // A later guard that lets everything through is asked too and cannot undo a cancel.
    app.host->add_navigation_guard([&](std::string_view) {
        ++asked_second;
        return Navigation::proceed;
    });
    const struct {
        const wchar_t* target;
        bool cancelled;
    } cases[] = {
        {L"https://tolvane.example/index.html#resultado", false},
        {L"https://tolvane.example/outra/pagina.html?filtro=1", false},
        {L"https://tolvane.example:8443/index.html", true},
        {L"http://tolvane.example/index.html", true},
        {L"https://www.ea.com/pt-br", true},
        {L"https://tolvane.example.com/", true},
        {L"file:///C:/Windows/win.ini", true},
        {L"javascript:alert(1)", true},
        {L"nada disso", true},
    };
    int count = 0;
    for (const auto& sample : cases) {
        ++count;
        EXPECT_EQ(app.view.navigation_cancelled(sample.target), sample.cancelled) << sample.target;
        EXPECT_EQ(asked_first, count);
        EXPECT_EQ(asked_second, count);
    }
}

TEST(WebViewHost, AGuardThatFailsCancels) {
    Host app;
    app.host->add_navigation_guard([](std::string_view) -> Navigation { throw Failure("sem origem"); });
    EXPECT_TRUE(app.view.navigation_cancelled(L"https://tolvane.example/index.html"));
}

TEST(WebViewHost, OnlyTheAppPagesCallsAreAnsweredOnAWorkerThreadWithAStringMessage) {
    Host app;
    std::mutex seen_mutex;
    std::vector<std::string> seen;
    std::vector<std::thread::id> threads;
    app.host->serve_app(L"C:\\Tolvane", [&](std::string_view message) {
        const std::lock_guard lock(seen_mutex);
        seen.emplace_back(message);
        threads.push_back(std::this_thread::get_id());
        return "{\"id\":" + std::to_string(seen.size()) + ",\"ok\":true,\"result\":\"ação\"}";
    });
    // Documents the page may hold or be sent to, none of them the app page; and the app page
    // posting something that is not text, which the channel never does.
    const struct {
        const wchar_t* source;
        std::optional<std::wstring> text;
    } ignored[] = {
        {L"https://www.orlimgames.com.br/loja", L"{\"id\":1,\"method\":\"initialize\",\"params\":[]}"},
        {L"https://tolvane.example:444/index.html", L"{\"id\":1,\"method\":\"initialize\",\"params\":[]}"},
        {L"http://tolvane.example/index.html", L"{\"id\":1,\"method\":\"initialize\",\"params\":[]}"},
        {L"about:blank", L"{\"id\":1,\"method\":\"initialize\",\"params\":[]}"},
        {L"", L"{\"id\":1,\"method\":\"initialize\",\"params\":[]}"},
        {L"https://tolvane.example/index.html", std::nullopt},
    };
    for (const auto& sample : ignored) app.view.message(sample.source, sample.text);
    EXPECT_EQ(app.ui.waiting(), 0u);

    app.view.message(L"https://tolvane.example/index.html", L"{\"id\":7,\"method\":\"scan_collection\",\"params\":[\"C:\\\\Jogos\"]}");
    // The reply comes back through the UI queue, never inside the event.
    EXPECT_TRUE(app.view.posted_strings.empty());
    ASSERT_EQ(app.ui.run(1), 1u);
    ASSERT_EQ(app.view.posted_strings.size(), 1u);
    EXPECT_EQ(app.view.posted_strings[0], L"{\"id\":1,\"ok\":true,\"result\":\"ação\"}");
    EXPECT_TRUE(app.view.posted_json.empty());  // as text: the bootstrap parses it itself
    const std::lock_guard lock(seen_mutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "{\"id\":7,\"method\":\"scan_collection\",\"params\":[\"C:\\\\Jogos\"]}");
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(WebViewHost, ARequestForANewWindowOpensNoneAndTheStoreLoadsOnlyWebPagesItself) {
    const struct {
        NewWindows mode;
        const wchar_t* address;
        bool loaded_here;
    } cases[] = {
        {NewWindows::drop, L"https://www.ea.com/pt-br", false},
        {NewWindows::drop, L"https://tolvane.example/index.html", false},
        {NewWindows::load_here, L"https://www.ea.com/pt-br/games/the-sims", true},
        {NewWindows::load_here, L"http://store.steampowered.com/app/1222670", true},
        {NewWindows::load_here, L"file:///C:/Windows/win.ini", false},
        {NewWindows::load_here, L"about:blank", false},
        {NewWindows::load_here, L"javascript:alert(1)", false},
        {NewWindows::load_here, L"", false},
    };
    for (const auto& sample : cases) {
        Host view(sample.mode);
        FakeNewWindow request(sample.address);
        view.view.new_window(request);
        EXPECT_TRUE(request.handled) << sample.address;
        EXPECT_FALSE(request.window_given) << sample.address;
        // Never inside the engine's request.
        EXPECT_TRUE(view.view.navigations.empty()) << sample.address;
        EXPECT_EQ(view.ui.waiting(), sample.loaded_here ? 1u : 0u) << sample.address;
        view.ui.run(view.ui.waiting());
        if (sample.loaded_here) {
            EXPECT_EQ(view.view.navigations, std::vector<std::wstring>{sample.address});
        } else {
            EXPECT_TRUE(view.view.navigations.empty()) << sample.address;
        }
    }
}

TEST(WebViewHost, ALoadEndsLoadedFailedOrCutShort) {
    const struct {
        bool success;
        COREWEBVIEW2_WEB_ERROR_STATUS status;
        LoadOutcome outcome;
    } cases[] = {
        {true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, LoadOutcome::loaded},
        {false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, LoadOutcome::failed},
        {false, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, LoadOutcome::failed},
        {false, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, LoadOutcome::failed},
        {false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, LoadOutcome::cut_short},
    };
    for (const auto& sample : cases) {
        Host view;
        std::vector<LoadOutcome> outcomes;
        view.host->on_load([&](LoadOutcome outcome) { outcomes.push_back(outcome); });
        view.view.completed(sample.success, sample.status);
        EXPECT_EQ(outcomes, std::vector<LoadOutcome>{sample.outcome}) << static_cast<int>(sample.status);
    }
}

TEST(WebViewHost, ScriptsRunThroughExecuteScriptAndEvaluateGivesTheValueOrTheFailure) {
    Host view;
    view.host->run_script("window.storeState({\"stage\":\"error\",\"detail\":\"x\"})");
    ASSERT_EQ(view.view.scripts.size(), 1u);
    EXPECT_EQ(view.view.scripts[0], L"window.storeState({\"stage\":\"error\",\"detail\":\"x\"})");

    view.view.script_value = L"\"Loja Orlim\"";
    std::optional<toolkit::ScriptResult> result;
    view.host->evaluate("return document.title;", [&](toolkit::ScriptResult value) { result = value; });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->ok);
    EXPECT_EQ(result->value, "\"Loja Orlim\"");
    // The body runs as a function's, so its `return` is the value.
    EXPECT_EQ(view.view.scripts[1], L"(function () {return document.title;\n})()");

    view.view.script_outcome = E_FAIL;
    result.reset();
    view.host->evaluate("return 1;", [&](toolkit::ScriptResult value) { result = value; });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok);
    EXPECT_FALSE(result->error.empty());
}

TEST(WebViewHost, DetachedItRemovesEveryHandlerAndTheViewHearsNothingMore) {
    Host app;
    app.host->serve_app(L"C:\\Tolvane", [](std::string_view) { return std::string("{}"); });
    int asked = 0;
    app.host->add_navigation_guard([&](std::string_view) {
        ++asked;
        return Navigation::cancel;
    });
    EXPECT_EQ(app.view.handlers(), 4u);
    app.host->detach();
    EXPECT_EQ(app.view.handlers(), 0u);
    EXPECT_FALSE(app.view.navigation_cancelled(L"https://www.ea.com/"));
    EXPECT_EQ(asked, 0);
    app.host->deliver("{}");
    app.host->run_script("1");
    EXPECT_TRUE(app.view.posted_strings.empty());
    EXPECT_TRUE(app.view.scripts.empty());
    // The host let go of the view: only the test's own reference is left.
    EXPECT_EQ(app.view.references, 1u);
}

// Under Wine the real loader, beside the test program as beside tolvane.exe, finds no runtime:
// the start fails with the text that tells the user what to install and where.
TEST(WebViewEngine, WithoutTheRuntimeTheStartFailsWithWhatToInstall) {
    ASSERT_TRUE(std::filesystem::is_regular_file(platform::program_folder() / L"WebView2Loader.dll"));
    try {
        toolkit::win32::Engine engine(toolkit::EngineSettings{});
        FAIL() << "the engine started";
    } catch (const Failure& failure) {
        const std::string text = failure.what();
        EXPECT_NE(text.find("Microsoft Edge WebView2 Runtime"), std::string::npos) << text;
        EXPECT_NE(text.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace tolvane
