// The toolkit's WebView2 host against a fake view (Wine cannot run the engine): what it maps, what
// it lets the page navigate to, whose messages it hears and how it answers, what becomes of a
// request for a new window, and how a load ends. The real loader is tried too: under Wine it finds
// no runtime, which is the message a user without one gets.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <deque>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "core/failure.h"
#include "platform/platform.h"
#include "toolkit/app_files.h"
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
using tests::FakeEnvironment;
using tests::FakeResourceRequested;
using tests::FakeResourceResponse;
using tests::FakeWebView;
using toolkit::Navigation;
using toolkit::win32::ComPtr;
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

// A page folder of its own for each test that needs one, gone with the test.
struct PageFolder {
    PageFolder() {
        std::filesystem::create_directories(path);
        std::FILE* file = _wfopen((path / L"index.html").c_str(), L"wb");
        std::fputs(document.c_str(), file);
        std::fclose(file);
    }
    ~PageFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (L"tolvane-page-" + std::to_wstring(GetCurrentProcessId()));
    const std::string document =
        "<head>" + std::string(toolkit::start_payload_slot) + "<script>ler()</script></head>";
};

// Where the runtime lets a handler answer the page's request, the page comes with its start-up
// payload in it, made as the document is served; every other request is the folder mapping's.
TEST(WebViewHost, ThePageIsServedWithItsStartPayloadWhereTheViewLetsTheHostAnswer) {
    const PageFolder folder;
    Host app;
    FakeEnvironment environment;
    app.view.environment = &environment;
    int made = 0;
    app.host->serve_app(folder.path, [](std::string_view) { return std::string(); }, "index.html", [&] {
        ++made;
        return std::string(R"({"e":"</script>"})");
    });
    ASSERT_EQ(app.view.resource_filters.size(), 1u);
    EXPECT_EQ(app.view.resource_filters[0].first, L"https://tolvane.example/index.html");
    EXPECT_EQ(app.view.resource_filters[0].second, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    EXPECT_EQ(made, 0) << "made as the page is served, not before";

    for (int load = 1; load <= 2; ++load) {  // a reload gets the payload made again
        FakeResourceRequested page(L"https://tolvane.example/index.html");
        app.view.resource_requested(page);
        ASSERT_NE(page.response, nullptr);
        ASSERT_EQ(environment.made.size(), static_cast<std::size_t>(load));
        const FakeResourceResponse& response = *environment.made.back();
        EXPECT_EQ(response.status, 200);
        EXPECT_NE(response.headers.find(L"Content-Type: text/html; charset=utf-8"), std::wstring::npos);
        EXPECT_EQ(response.content, "<head><script type=\"application/json\" id=\"tolvane-start\">"
                                    R"({"e":"\u003c/script>"})"
                                    "</script><script>ler()</script></head>");
        EXPECT_EQ(made, load);
    }
    FakeResourceRequested other(L"https://tolvane.example/catalogo.json");
    app.view.resource_requested(other);
    EXPECT_EQ(other.response, nullptr);

    app.host->detach();
    EXPECT_TRUE(app.view.resource_filters.empty());
    EXPECT_EQ(app.view.handlers(), 0u);
}

// Whatever keeps the payload from the page leaves the request to the folder mapping, which serves
// the file as it is (the page then asks for its payload): never an empty or broken page.
TEST(WebViewHost, APageRequestThatCannotBeAnsweredIsLeftToTheFolder) {
    const PageFolder folder;
    const auto page_file = folder.path / L"index.html";
    const std::function<std::string()> payload = [] { return std::string("{}"); };
    const std::function<std::string()> failing = []() -> std::string { throw std::runtime_error("sem dados"); };
    const struct {
        const char* name;
        std::wstring uri;
        std::filesystem::path file;
        std::function<std::string()> payload;
        HRESULT refusal;
    } cases[] = {
        {"another file of the origin", L"https://tolvane.example/js/app.js", page_file, payload, S_OK},
        {"the page of another origin", L"https://outro.example/index.html", page_file, payload, S_OK},
        {"the page's file unreadable", L"https://tolvane.example/index.html", folder.path / L"falta.html", payload, S_OK},
        {"the payload failed", L"https://tolvane.example/index.html", page_file, failing, S_OK},
        {"the engine refused the response", L"https://tolvane.example/index.html", page_file, payload, E_OUTOFMEMORY},
    };
    for (const auto& c : cases) {
        FakeEnvironment environment;
        environment.refusal = c.refusal;
        FakeResourceRequested request(c.uri);
        EXPECT_EQ(toolkit::win32::answer_page_request(&request, &environment, "https://tolvane.example/index.html",
                                                      c.file, c.payload),
                  S_OK)
            << c.name;
        EXPECT_EQ(request.response, nullptr) << c.name;
    }

    // A runtime that takes no filter serves the page as it is, and the start goes on.
    Host app;
    app.view.takes_resource_filters = false;
    app.host->serve_app(folder.path, [](std::string_view) { return std::string(); }, "index.html", payload);
    EXPECT_EQ(app.view.handlers(), 7u);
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
        {L"https://tolvane.example@evil.example/", true},
        {L"https://tolvane.example@evil.example/index.html#resultado", true},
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
        {L"https://tolvane.example@evil.example/index.html", L"{\"id\":1,\"method\":\"initialize\",\"params\":[]}"},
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

// How a load ended is told as the engine said it, with its HTTP status; whether its page is the
// one shown comes from the navigation ids alone: a load that a later navigation replaced (or that
// a guard cancelled) is marked, one that window.stop() cancelled is not.
TEST(WebViewHost, ALoadEndIsToldAsTheEngineSaidAndAReplacedOneIsMarked) {
    const struct {
        const char* name;
        int started;       // navigations that went ahead before the end, numbered 1, 2, ...
        bool guard_cancels_last;  // one more navigation, which a guard cancels
        UINT64 ending;     // the navigation that ends
        bool success;
        COREWEBVIEW2_WEB_ERROR_STATUS status;
        int http_status;   // 0: a runtime without the status
        bool superseded;
    } cases[] = {
        {"loaded", 1, false, 1, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200, false},
        {"a 403 page", 1, false, 1, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 403, false},
        {"cannot connect", 1, false, 1, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0, false},
        {"window.stop()", 1, false, 1, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 200, false},
        {"cut short by the next", 2, false, 1, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0, true},
        {"the next one loaded", 2, false, 2, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200, false},
        {"an old one ending late as a success", 3, false, 2, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200, true},
        {"cancelled by a guard", 1, true, 2, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0, true},
        {"the page a guard kept", 1, true, 1, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200, false},
    };
    for (const auto& sample : cases) {
        Host view;
        view.host->add_navigation_guard([](std::string_view target) {
            return target.starts_with("mailto:") ? Navigation::cancel : Navigation::proceed;
        });
        std::vector<toolkit::win32::LoadEnd> ends;
        view.host->on_load([&](const toolkit::win32::LoadEnd& end) { ends.push_back(end); });
        for (int n = 0; n < sample.started; ++n) {
            ASSERT_FALSE(view.view.navigation_cancelled(L"https://www.ea.com/pt-br/" + std::to_wstring(n)));
        }
        if (sample.guard_cancels_last) {
            ASSERT_TRUE(view.view.navigation_cancelled(L"mailto:loja@ea.com"));
        }
        view.view.completed(sample.success, sample.status, sample.ending, sample.http_status);
        ASSERT_EQ(ends.size(), 1u) << sample.name;
        EXPECT_EQ(ends[0].success, sample.success) << sample.name;
        EXPECT_EQ(ends[0].status, sample.status) << sample.name;
        EXPECT_EQ(ends[0].http_status, sample.http_status) << sample.name;
        EXPECT_EQ(ends[0].superseded, sample.superseded) << sample.name;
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
    // Navigations, new windows, loads, permissions, new documents, engine failures and the page's
    // messages.
    EXPECT_EQ(app.view.handlers(), 7u);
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

// Neither window lets a page reach past it: every permission is refused without a prompt (sound
// alone is allowed, as the program's browser arguments ask), and a download, the start of another
// program and a server's sign-in are cancelled.
TEST(WebViewHost, PermissionsDownloadsOtherProgramsAndSignInsAreRefusedWithoutAPrompt) {
    for (const NewWindows mode : {NewWindows::drop, NewWindows::load_here}) {
        Host view(mode);
        const struct {
            COREWEBVIEW2_PERMISSION_KIND kind;
            COREWEBVIEW2_PERMISSION_STATE answer;
        } cases[] = {
            {COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DENY},
            {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_DENY},
            {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_STATE_DENY},
            {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_DENY},
            {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, COREWEBVIEW2_PERMISSION_STATE_DENY},
            {COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE, COREWEBVIEW2_PERMISSION_STATE_DENY},
            {COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS, COREWEBVIEW2_PERMISSION_STATE_DENY},
            {COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, COREWEBVIEW2_PERMISSION_STATE_DENY},
            {COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        };
        for (const auto& sample : cases) {
            EXPECT_EQ(view.view.permission(sample.kind), sample.answer) << static_cast<int>(sample.kind);
        }
    }
    tests::FakeDownloadStarting download;
    EXPECT_EQ(toolkit::win32::refuse_download(&download), S_OK);
    EXPECT_TRUE(download.cancelled);
    EXPECT_TRUE(download.handled);  // not even the engine's download bar
    for (const wchar_t* address : {L"steam://run/1222670", L"mailto:loja@ea.com", L"ms-windows-store://pdp/?productid=1"}) {
        tests::FakeExternalLaunch launch(address);
        EXPECT_EQ(toolkit::win32::refuse_external_launch(&launch), S_OK);
        EXPECT_TRUE(launch.cancelled) << address;
    }
    tests::FakeAuthentication sign_in;
    EXPECT_EQ(toolkit::win32::refuse_authentication(&sign_in), S_OK);
    EXPECT_TRUE(sign_in.cancelled);
}

TEST(WebViewHost, TheBrowsersOwnKeysMenuAndZoomAreOffAsEachWindowNeeds) {
    using toolkit::win32::BrowserControls;
    using Setting = std::optional<bool>;
    const Setting off = false, untouched = std::nullopt;
    const struct {
        const char* name;
        BrowserControls controls;
        int settings_version;  // the newest ICoreWebView2SettingsN of the runtime
        Setting keys, menus, zoom, pinch, swipe;
    } cases[] = {
        {"the program's page", BrowserControls::app, 6, off, off, off, off, off},
        // A store page keeps a browser's menu and zoom; its reload keys go too.
        {"a store page", BrowserControls::store, 6, off, untouched, untouched, untouched, untouched},
        // An old runtime keeps what it has no setting for, and the rest is still set.
        {"the program's page, old runtime", BrowserControls::app, 2, untouched, off, off, untouched, untouched},
        {"the program's page, runtime without swipes", BrowserControls::app, 5, off, off, off, off, untouched},
        {"a store page, old runtime", BrowserControls::store, 1, untouched, untouched, untouched, untouched, untouched},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        Host view;
        view.view.settings.version = sample.settings_version;
        view.host->limit_browser_controls(sample.controls);
        const auto& settings = view.view.settings;
        EXPECT_EQ(settings.accelerator_keys, sample.keys);
        EXPECT_EQ(settings.context_menus, sample.menus);
        EXPECT_EQ(settings.zoom_control, sample.zoom);
        EXPECT_EQ(settings.pinch_zoom, sample.pinch);
        EXPECT_EQ(settings.swipe_navigation, sample.swipe);
    }
}

// The engine takes a start script asynchronously; only once it has answered does the script run
// in the documents that follow. A refusal is a failed start, with the engine's code.
TEST(WebViewHost, AStartScriptIsWaitedForAndItsRefusalIsAStartFailure) {
    const struct {
        const char* name;
        bool later;
        HRESULT outcome;
        const char* code;  // in the failure's text; nullptr: no failure
    } cases[] = {
        {"answered at once", false, S_OK, nullptr},
        {"answered through the loop", true, S_OK, nullptr},
        {"refused at once", false, E_FAIL, "0x80004005"},
        {"refused through the loop", true, E_ACCESSDENIED, "0x80070005"},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        Host view;
        view.view.start_scripts_later = sample.later;
        view.view.start_script_outcome = sample.outcome;
        std::string failure;
        try {
            view.host->add_start_script("window.x = 1;");
        } catch (const Failure& refused) {
            failure = refused.what();
        }
        EXPECT_EQ(view.view.start_scripts, std::vector<std::wstring>{L"window.x = 1;"});
        // Returned only once answered: nothing is left for the loop to answer.
        view.host->navigate("https://tolvane.example/index.html");
        EXPECT_EQ(view.view.navigations_before_start_scripts, 0);
        if (sample.code == nullptr) {
            EXPECT_EQ(failure, "");
        } else {
            EXPECT_NE(failure.find("Não foi possível iniciar o mecanismo da página"), std::string::npos) << failure;
            EXPECT_NE(failure.find(sample.code), std::string::npos) << failure;
            EXPECT_EQ(failure.find("não está instalado"), std::string::npos) << failure;
        }
    }
}

TEST(WebViewHost, ANewDocumentIsToldForEveryMainNavigationThatGoesAhead) {
    Host app;
    int told = 0;
    app.host->on_new_document([&] { ++told; });
    app.host->add_navigation_guard([](std::string_view target) {
        return target.starts_with("https://tolvane.example/") ? Navigation::proceed : Navigation::cancel;
    });
    EXPECT_TRUE(app.view.navigation_cancelled(L"https://www.ea.com/"));
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(app.view.navigation_cancelled(L"https://tolvane.example/index.html"));  // a reload, say
    EXPECT_EQ(told, 1);
    app.host->add_navigation_guard([](std::string_view) -> Navigation { throw Failure("sem origem"); });
    EXPECT_TRUE(app.view.navigation_cancelled(L"https://tolvane.example/index.html"));
    EXPECT_EQ(told, 1);
}

// After a reload the page's call ids begin at 1 again: a reply to the document before must reach
// no one, while a navigation that has not replaced the document yet (or never does) keeps its
// replies coming.
TEST(WebViewHost, RepliesReachOnlyTheDocumentThatMadeTheCall) {
    Host app;
    app.host->serve_app(L"C:\\Tolvane", [](std::string_view message) {
        return "{\"id\":1,\"ok\":true,\"result\":" + std::string(message.substr(message.find("\"p\":") + 4, 1)) + "}";
    });
    const auto call = [&](char mark) {
        app.view.message(L"https://tolvane.example/index.html", std::wstring(L"{\"id\":1,\"p\":") + wchar_t(mark) + L"}");
        ASSERT_TRUE(wine_testing::wait_until([&] { return app.ui.waiting() == 1; }));  // answered, not delivered
    };
    const auto delivered = [&] {
        app.ui.run(1);
        return app.view.posted_strings;
    };

    call('1');
    app.view.navigation_cancelled(L"https://tolvane.example/index.html");  // started, not committed yet
    EXPECT_EQ(delivered(), std::vector<std::wstring>{L"{\"id\":1,\"ok\":true,\"result\":1}"});

    call('2');
    app.view.content_loading();  // the reload's document replaces the one that called
    EXPECT_EQ(delivered().size(), 1u);

    call('3');  // the new document's own first call
    EXPECT_EQ(delivered().back(), L"{\"id\":1,\"ok\":true,\"result\":3}");
    EXPECT_EQ(app.view.posted_strings.size(), 2u);
}

TEST(WebViewHost, OnlyTheLossOfThePageOrOfTheEngineIsToldAndAfterTheEvent) {
    using toolkit::win32::ProcessFailure;
    const struct {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind;
        std::optional<ProcessFailure> told;
    } cases[] = {
        {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, ProcessFailure::engine_gone},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, ProcessFailure::page_lost},
        // It may answer again, and the engine keeps asking every few seconds while it does not.
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, std::nullopt},
        // The engine brings these back by itself; the main document lives on.
        {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, std::nullopt},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, std::nullopt},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, std::nullopt},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, std::nullopt},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(static_cast<int>(sample.kind));
        Host view;
        std::vector<ProcessFailure> told;
        view.host->on_process_failed([&](ProcessFailure failure) { told.push_back(failure); });
        view.view.process_failed(sample.kind);
        EXPECT_TRUE(told.empty());  // never inside the engine's event
        view.ui.run(view.ui.waiting());
        if (sample.told) {
            EXPECT_EQ(told, std::vector<ProcessFailure>{*sample.told});
        } else {
            EXPECT_TRUE(told.empty());
        }
    }
}

// The start's failures through the engine's own entry points, as a test's loader gives them.
namespace fake_loader {
HRESULT version_outcome = S_OK;
const wchar_t* version_text = L"131.0.2903.70";
HRESULT create_outcome = S_OK;    // what CreateCoreWebView2EnvironmentWithOptions returns
HRESULT created_outcome = S_OK;   // what its completion gets, when it returns S_OK
std::wstring profile_given;

HRESULT STDAPICALLTYPE version(PCWSTR, LPWSTR* text) {
    *text = tests::co_text(version_text);
    return version_outcome;
}
HRESULT STDAPICALLTYPE create(PCWSTR, PCWSTR profile, ICoreWebView2EnvironmentOptions*,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    profile_given = profile != nullptr ? profile : L"";
    if (FAILED(create_outcome)) return create_outcome;
    done->Invoke(created_outcome, nullptr);
    return S_OK;
}
}  // namespace fake_loader

TEST(WebViewEngine, AStartThatFailsSaysWhatHappenedWithTheCodeAndTheProfilesFolder) {
    const std::filesystem::path profile = L"C:\\Users\\Zé\\AppData\\Local\\Tolvane\\Interface";
    const std::string profile_text = "C:\\Users\\Zé\\AppData\\Local\\Tolvane\\Interface";
    const struct {
        const char* name;
        HRESULT version, create, created;
        bool missing_runtime;  // the text that says to install the runtime
        const char* code;
        bool names_folder;
    } cases[] = {
        {"no runtime", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK, S_OK, true, nullptr, false},
        {"runtime not found by the start", S_OK, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK, true, nullptr, false},
        {"runtime removed", S_OK, S_OK, HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED), true, nullptr, false},
        {"folder refused", S_OK, E_ACCESSDENIED, S_OK, false, "0x80070005", true},
        {"folder refused later", S_OK, S_OK, E_ACCESSDENIED, false, "0x80070005", true},
        {"disk full", S_OK, S_OK, HRESULT_FROM_WIN32(ERROR_DISK_FULL), false, "0x80070070", true},
        {"a file in the folder's place", S_OK, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), S_OK, false, "0x80070050", true},
        {"folder in use by another copy", S_OK, S_OK, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), false, "0x8007139F", true},
        {"the engine did not start", S_OK, S_OK, E_FAIL, false, "0x80004005", false},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        fake_loader::version_outcome = sample.version;
        fake_loader::create_outcome = sample.create;
        fake_loader::created_outcome = sample.created;
        std::string text;
        try {
            toolkit::win32::Engine engine(toolkit::EngineSettings{profile},
                                          toolkit::win32::Loader{&fake_loader::create, &fake_loader::version});
            FAIL() << "the engine started";
        } catch (const Failure& failure) {
            text = failure.what();
        }
        EXPECT_EQ(text.find("não está instalado") != std::string::npos, sample.missing_runtime) << text;
        EXPECT_EQ(text.find("Não foi possível iniciar o mecanismo da página") != std::string::npos, !sample.missing_runtime)
            << text;
        if (sample.code != nullptr) {
            EXPECT_NE(text.find(sample.code), std::string::npos) << text;
        }
        EXPECT_EQ(text.find(profile_text) != std::string::npos, sample.names_folder) << text;
        if (sample.version == S_OK) {
            EXPECT_EQ(fake_loader::profile_given, profile.wstring());
        }
    }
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
