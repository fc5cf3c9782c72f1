// The toolkit's two windows as real Win32 windows under Wine, each with a fake view in place of
// WebView2's (Wine cannot run the engine): the main window's title, sizes, page and icon, its events
// and its close from another thread; the store window's frameless hidden pop-up, its loads, timers,
// size and end.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/failure.h"
#include "platform/platform.h"
#include "toolkit/bridge_script.h"
#include "toolkit/win32/main_window.h"
#include "toolkit/win32/store_window.h"
#include "toolkit/win32/ui_thread.h"
#include "fake_webview.h"
#include "started_process.h"
#include "wine_support.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace win32 = toolkit::win32;
using tests::FakeController;
using tests::FakeWebView;

struct FakeViews final : win32::Views {
    win32::ComPtr<ICoreWebView2Controller> create_view(HWND parent) override {
        given_to = parent;
        return win32::ComPtr<ICoreWebView2Controller>(&controller);
    }
    FakeWebView view;
    FakeController controller{view};
    HWND given_to = nullptr;
};

HWND hwnd_of(std::uint64_t handle) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)); }

toolkit::WindowSettings main_settings() {
    toolkit::WindowSettings settings;
    settings.title = "VERIFICAÇÃO DE ITENS TS4 - ORLIM GAMES";
    settings.page = wine_testing::fixture_folder() / L"página" / L"index.html";
    settings.size = {1280, 850};
    settings.minimum_size = {980, 620};
    settings.background = "#10131c";
    return settings;
}

RECT client_of(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return client;
}

bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(MainWindow, OpensTheAppPageInAViewFillingAWindowOfItsTitleAndSizes) {
    win32::start_ui_thread();
    FakeViews views;
    const auto settings = main_settings();
    const auto window = win32::Win32MainWindow::create(settings, [](std::string_view) { return std::string(); }, views);
    const HWND frame = hwnd_of(window->native_handle());
    ASSERT_TRUE(IsWindow(frame));
    EXPECT_EQ(views.given_to, frame);
    wchar_t title[128] = {};
    GetWindowTextW(frame, title, 128);
    EXPECT_EQ(std::wstring(title), wine_testing::wide(settings.title));
    EXPECT_FALSE(IsWindowVisible(frame));  // until the loop shows it
    EXPECT_NE(GetWindowLongPtrW(frame, GWL_STYLE) & WS_CAPTION, 0);

    // At 96 dots per inch the units are pixels.
    ASSERT_EQ(window->dpi(), 96);
    RECT outer{};
    GetWindowRect(frame, &outer);
    EXPECT_EQ(outer.right - outer.left, 1280);
    EXPECT_EQ(outer.bottom - outer.top, 850);
    MINMAXINFO limits{};
    SendMessageW(frame, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, 980);
    EXPECT_EQ(limits.ptMinTrackSize.y, 620);

    // The view fills the client area, and follows it.
    ASSERT_FALSE(views.controller.bounds.empty());
    EXPECT_TRUE(same(views.controller.bounds.back(), client_of(frame)));
    const RECT client = client_of(frame);
    EXPECT_EQ(window->client_size(), (toolkit::Size{client.right, client.bottom}));
    SetWindowPos(frame, nullptr, 0, 0, 1100, 700, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    EXPECT_TRUE(same(views.controller.bounds.back(), client_of(frame)));

    // The page: its folder as the app host, the call channel at document start, the page's address.
    ASSERT_EQ(views.view.mappings.size(), 1u);
    EXPECT_EQ(views.view.mappings[0].folder, settings.page.parent_path().wstring());
    EXPECT_EQ(views.view.start_scripts, std::vector<std::wstring>{wine_testing::wide(std::string(toolkit::bootstrap_script()))});
    EXPECT_EQ(views.view.navigations, std::vector<std::wstring>{L"https://tolvane.example/index.html"});
    EXPECT_EQ(views.view.settings.web_messages, std::optional<bool>(true));
    EXPECT_EQ(views.view.settings.developer_tools, std::optional<bool>(false));
    EXPECT_EQ(views.view.settings.host_objects, std::optional<bool>(false));
    window->close();
    win32::run_ui_loop();
}

// Minimized, the view is hidden as WebView2 asks, never sized to nothing; restored, it is shown
// again at the client area's size.
TEST(MainWindow, MinimizedItsViewIsHiddenRatherThanSizedToNothing) {
    win32::start_ui_thread();
    FakeViews views;
    const auto window = win32::Win32MainWindow::create(main_settings(), [](std::string_view) { return std::string(); }, views);
    const HWND frame = hwnd_of(window->native_handle());
    ShowWindow(frame, SW_SHOWNORMAL);
    const RECT shown = client_of(frame);
    const std::size_t placed = views.controller.bounds.size();
    ShowWindow(frame, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(frame));
    EXPECT_EQ(views.controller.visibility, std::vector<bool>{false});
    EXPECT_EQ(views.controller.bounds.size(), placed);  // no 0 x 0 view
    ShowWindow(frame, SW_RESTORE);
    EXPECT_EQ(views.controller.visibility, (std::vector<bool>{false, true}));
    EXPECT_TRUE(same(views.controller.bounds.back(), shown));
    window->close();
    win32::run_ui_loop();
}

// After the user switched to another program and back, the keyboard is where it was: in the store
// page (a window in the panel, another process's in the program), or in the page, which WebView2
// is asked to focus.
TEST(MainWindow, TheKeyboardReturnsToTheViewTheUserWasIn) {
    win32::start_ui_thread();
    FakeViews views;
    const auto window = win32::Win32MainWindow::create(main_settings(), [](std::string_view) { return std::string(); }, views);
    const HWND frame = hwnd_of(window->native_handle());
    ShowWindow(frame, SW_SHOWNORMAL);
    const auto panel = window->add_panel(toolkit::Rgb{16, 19, 28},
                                         [](int, toolkit::Size) { return toolkit::Bounds{248, 94, 600, 400}; }, 150ms);
    const HWND store = CreateWindowExW(0, L"STATIC", L"loja", WS_CHILD | WS_VISIBLE, 0, 0, 600, 400,
                                       hwnd_of(panel->native_handle()), nullptr, nullptr, nullptr);
    const HWND other = CreateWindowExW(0, L"STATIC", L"outro programa", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                       200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(store != nullptr && other != nullptr);
    const auto away_and_back = [&] {
        SetActiveWindow(other);
        EXPECT_NE(GetActiveWindow(), frame);
        SetActiveWindow(frame);
        EXPECT_EQ(GetActiveWindow(), frame);
    };
    SetActiveWindow(frame);
    SetFocus(store);
    ASSERT_EQ(GetFocus(), store);
    const int page_focused = views.controller.focused;
    away_and_back();
    EXPECT_EQ(GetFocus(), store);
    EXPECT_EQ(views.controller.focused, page_focused);

    // In the page: it gets the keyboard back, not the store.
    SetFocus(frame);
    const int before = views.controller.focused;
    away_and_back();
    EXPECT_NE(GetFocus(), store);
    EXPECT_GT(views.controller.focused, before);

    // A store page that has gone meanwhile leaves the keyboard to the page.
    SetFocus(store);
    SetActiveWindow(other);
    DestroyWindow(store);
    const int without_store = views.controller.focused;
    SetActiveWindow(frame);
    EXPECT_GT(views.controller.focused, without_store);
    DestroyWindow(other);
    panel->dispose();
    window->close();
    win32::run_ui_loop();
}

TEST(MainWindow, TakesItsIconFromAnIconFileAndKeepsItsOwnForAnythingElse) {
    win32::start_ui_thread();
    FakeViews views;
    const auto window = win32::Win32MainWindow::create(main_settings(), [](std::string_view) { return std::string(); }, views);
    const HWND frame = hwnd_of(window->native_handle());
    // The shipped icon, beside the programs as in an installed copy.
    const fs::path icon = platform::program_folder() / L"app.ico";
    ASSERT_TRUE(fs::is_regular_file(icon)) << icon.string();
    const fs::path folder = wine_testing::fixture_folder() / L"ícones";
    fs::create_directories(folder);
    std::ofstream(folder / L"texto.ico") << "não é um ícone";
    fs::create_directories(folder / L"pasta.ico");

    ASSERT_TRUE(window->set_icon(icon));
    const auto big = SendMessageW(frame, WM_GETICON, ICON_BIG, 0);
    const auto small = SendMessageW(frame, WM_GETICON, ICON_SMALL, 0);
    EXPECT_NE(big, 0);
    EXPECT_NE(small, 0);
    for (const fs::path& refused : {folder / L"nenhum.ico", folder / L"texto.ico", folder / L"pasta.ico"}) {
        EXPECT_FALSE(window->set_icon(refused)) << refused.string();
        EXPECT_EQ(SendMessageW(frame, WM_GETICON, ICON_BIG, 0), big);
        EXPECT_EQ(SendMessageW(frame, WM_GETICON, ICON_SMALL, 0), small);
    }
    window->close();
    win32::run_ui_loop();
}

TEST(MainWindow, ItsEventsRunOnTheUiThreadAndAClosingFromAnotherThreadEndsTheLoop) {
    win32::start_ui_thread();
    FakeViews views;
    const auto window = win32::Win32MainWindow::create(main_settings(), [](std::string_view) { return std::string(); }, views);
    const HWND frame = hwnd_of(window->native_handle());
    bool hidden_before_show = false;
    int loaded = 0, closing = 0, closing_off_ui = 0;
    window->on_before_show([&] { hidden_before_show = !IsWindowVisible(frame); });
    window->on_page_loaded([&] { ++loaded; });
    window->on_closing([&] {
        ++closing;
        if (!win32::on_ui_thread() || !IsWindow(frame)) ++closing_off_ui;
    });
    window->show();
    EXPECT_TRUE(hidden_before_show);
    EXPECT_TRUE(IsWindowVisible(frame));

    // Only a load that got its page counts; the guards see every navigation.
    views.view.completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
    views.view.completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    EXPECT_EQ(loaded, 0);
    views.view.completed(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    EXPECT_EQ(loaded, 1);
    views.view.source = L"https://tolvane.example/index.html";
    EXPECT_EQ(window->current_address(), std::optional<std::string>("https://tolvane.example/index.html"));
    window->add_navigation_guard([](std::string_view target) {
        return target.starts_with("https://tolvane.example/") ? toolkit::Navigation::proceed : toolkit::Navigation::cancel;
    });
    EXPECT_TRUE(views.view.navigation_cancelled(L"https://www.ea.com/"));
    EXPECT_FALSE(views.view.navigation_cancelled(L"https://tolvane.example/index.html#filtro"));

    // The UI thread would wait for itself.
    EXPECT_THROW(window->pick_folder(), Failure);

    std::thread([&] { window->close(); }).join();
    win32::run_ui_loop();  // returns once the window is gone
    EXPECT_EQ(closing, 1);
    EXPECT_EQ(closing_off_ui, 0);  // on the UI thread, with the window still there
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_TRUE(views.controller.closed);
    EXPECT_EQ(views.view.handlers(), 0u);
    EXPECT_EQ(window->native_handle(), 0u);
}

TEST(MainWindow, ItsPageWaitsForTheStartScriptsAndHasNoReloadKeysMenuOrZoom) {
    win32::start_ui_thread();
    FakeViews views;
    // The engine answers the start scripts through the loop, as WebView2 does.
    views.view.start_scripts_later = true;
    auto settings = main_settings();
    settings.text_selection = toolkit::TextSelection::refused;  // two start scripts
    const auto window = win32::Win32MainWindow::create(settings, [](std::string_view) { return std::string(); }, views);
    EXPECT_EQ(views.view.start_scripts.size(), 2u);
    EXPECT_EQ(views.view.navigations, std::vector<std::wstring>{L"https://tolvane.example/index.html"});
    EXPECT_EQ(views.view.navigations_before_start_scripts, 0);
    const auto& view_settings = views.view.settings;
    EXPECT_EQ(view_settings.accelerator_keys, std::optional<bool>(false));
    EXPECT_EQ(view_settings.context_menus, std::optional<bool>(false));
    EXPECT_EQ(view_settings.zoom_control, std::optional<bool>(false));
    EXPECT_EQ(view_settings.pinch_zoom, std::optional<bool>(false));
    window->close();
    win32::run_ui_loop();
}

// A renderer that ended is replaced by the engine's error page: the page is loaded again (it asks
// for its state as at any start), and a new document is told, which closes a store visit. One that
// keeps ending, or a browser process that ended, closes the window as its close button would, and
// the toolkit tells the user why once the loop has ended.
TEST(MainWindow, APageWhoseRendererEndedIsLoadedAgainAndALostEngineClosesTheWindow) {
    const struct {
        const char* name;
        std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> failures;
        std::size_t loads;  // navigations to the page, the first included
        bool closes;
    } cases[] = {
        {"a renderer ended", {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED}, 2, false},
        {"twice", {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                   COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED}, 3, false},
        {"three times in a row", std::vector(3, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED), 3, true},
        {"the browser process ended", {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED}, 1, true},
        {"a renderer stopped answering", {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE}, 1, false},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        win32::start_ui_thread();
        FakeViews views;
        const auto window = win32::Win32MainWindow::create(main_settings(), [](std::string_view) { return std::string(); }, views);
        const HWND frame = hwnd_of(window->native_handle());
        int closing = 0, closed = 0;
        window->on_closing([&] { ++closing; });
        window->on_closed([&] { ++closed; });
        for (const auto kind : sample.failures) views.view.process_failed(kind);
        // Dealt with through the loop, after the engine's event.
        EXPECT_EQ(views.view.navigations.size(), 1u);
        if (sample.closes) {
            win32::run_ui_loop();  // ends: the window has closed itself
            EXPECT_EQ(views.view.navigations,
                      std::vector<std::wstring>(sample.loads, L"https://tolvane.example/index.html"));
            EXPECT_FALSE(IsWindow(frame));
            EXPECT_EQ(closing, 1);
            EXPECT_EQ(closed, 1);
            EXPECT_NE(window->failure().find("parou de funcionar"), std::string::npos) << window->failure();
            EXPECT_NE(window->failure().find("Abra o programa de novo"), std::string::npos) << window->failure();
        } else {
            // A little longer than the posted work takes, for the cases in which nothing happens.
            wine_testing::wait_until([&] { return views.view.navigations.size() > sample.loads; }, 300ms);
            EXPECT_EQ(views.view.navigations,
                      std::vector<std::wstring>(sample.loads, L"https://tolvane.example/index.html"));
            EXPECT_TRUE(IsWindow(frame));
            EXPECT_EQ(closing, 0);
            EXPECT_EQ(window->failure(), "");
            window->close();
            win32::run_ui_loop();
        }
    }
}

TEST(MainWindow, ANavigationThatGoesAheadTellsOfANewDocument) {
    win32::start_ui_thread();
    FakeViews views;
    const auto window = win32::Win32MainWindow::create(main_settings(), [](std::string_view) { return std::string(); }, views);
    int told = 0;
    window->on_new_document([&] { ++told; });
    window->add_navigation_guard([](std::string_view target) {
        return target.starts_with("https://tolvane.example/") ? toolkit::Navigation::proceed : toolkit::Navigation::cancel;
    });
    EXPECT_TRUE(views.view.navigation_cancelled(L"https://www.ea.com/"));
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(views.view.navigation_cancelled(L"https://tolvane.example/index.html"));
    EXPECT_EQ(told, 1);
    window->close();
    win32::run_ui_loop();
}

// The session may end as soon as WM_ENDSESSION returns: by then the closing has run, the window and
// the store panel over its page are gone, the store's process (the helper, embedded into the panel
// as the store browser embeds itself) has ended by itself, and the closed handlers have run.
TEST(MainWindow, AtTheEndOfTheSessionTheCloseRunsToItsEndBeforeTheMessageReturns) {
    win32::start_ui_thread();
    FakeViews views;
    const auto window = win32::Win32MainWindow::create(main_settings(), [](std::string_view) { return std::string(); }, views);
    window->show();
    const HWND frame = hwnd_of(window->native_handle());
    const auto panel = window->add_panel({16, 19, 28}, [](int, toolkit::Size client) {
        return toolkit::Bounds{248, 94, client.width - 272, client.height - 94};
    }, 150ms);
    const HWND host = hwnd_of(panel->native_handle());
    wine_testing::Started store(wine_testing::helper_program(), {"store", std::to_string(panel->native_handle())});
    ASSERT_TRUE(wine_testing::wait_until([&] { return GetWindow(host, GW_CHILD) != nullptr; }));

    int closing = 0;
    bool panel_gone_when_closed = false, store_ended_when_closed = false;
    window->on_closing([&] { ++closing; });
    window->on_closed([&] {
        panel_gone_when_closed = !IsWindow(host) && !IsWindow(frame);
        // As the program's end waits: without running this thread's messages.
        for (int tries = 0; tries < 1000 && !store.ended(); ++tries) Sleep(10);
        store_ended_when_closed = store.ended();
    });

    EXPECT_EQ(SendMessageW(frame, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    // A session end that was called off changes nothing.
    SendMessageW(frame, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_EQ(closing, 0);

    SendMessageW(frame, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(closing, 1);
    EXPECT_TRUE(panel_gone_when_closed);
    EXPECT_TRUE(store_ended_when_closed);
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_TRUE(views.controller.closed);
    win32::run_ui_loop();  // the quit the destroyed window left
}

TEST(StoreWindow, IsAHiddenFramelessPopUpOffTheTaskBarOnTheStorePageAlone) {
    win32::start_ui_thread();
    FakeViews views;
    const toolkit::StoreWindowSettings settings{"Loja interna • EA | Pacote de Expansão", "https://www.ea.com/pt-br",
                                                {1000, 700}, {100, 100}, "#10131d", toolkit::TextSelection::allowed};
    const auto window = win32::Win32StoreWindow::create(settings, views);
    const HWND frame = hwnd_of(window->native_handle());
    ASSERT_TRUE(IsWindow(frame));
    EXPECT_FALSE(IsWindowVisible(frame));
    const auto style = GetWindowLongPtrW(frame, GWL_STYLE);
    EXPECT_NE(style & WS_POPUP, 0);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU), 0);
    EXPECT_NE(GetWindowLongPtrW(frame, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    RECT outer{};
    GetWindowRect(frame, &outer);
    EXPECT_EQ(outer.right - outer.left, 1000);
    EXPECT_EQ(outer.bottom - outer.top, 700);
    EXPECT_EQ(views.view.navigations, std::vector<std::wstring>{L"https://www.ea.com/pt-br"});
    EXPECT_TRUE(views.view.mappings.empty());
    EXPECT_TRUE(views.view.start_scripts.empty());
    EXPECT_EQ(views.view.settings.web_messages, std::optional<bool>(false));
    EXPECT_EQ(views.view.settings.developer_tools, std::optional<bool>(false));
    // Web pages only, whatever the link.
    EXPECT_FALSE(views.view.navigation_cancelled(L"https://www.ea.com/pt-br/games"));
    EXPECT_FALSE(views.view.navigation_cancelled(L"http://www.orlimgames.com.br/"));
    for (const wchar_t* other : {L"steam://store/1222670", L"mailto:loja@ea.com", L"ms-windows-store://home",
                                 L"file:///C:/Users/", L"about:blank", L"javascript:void(0)"}) {
        EXPECT_TRUE(views.view.navigation_cancelled(other)) << other;
    }
    // No call channel: not even the app origin's page would be heard.
    views.view.message(L"https://tolvane.example/index.html", L"{\"id\":1,\"method\":\"initialize\",\"params\":[]}");
    EXPECT_EQ(views.view.handlers(), 6u);  // navigations, new windows, loads, permissions, new documents, failures: no messages
    window->destroy();
    win32::run_ui_loop();
}

TEST(StoreWindow, TellsLoadsTicksFitsShowsAndEndsTheLoopWhenDestroyedFromAnotherThread) {
    win32::start_ui_thread();
    FakeViews views;
    const toolkit::StoreWindowSettings settings{"Loja interna • ORLIM | Kit", "https://www.orlimgames.com.br/",
                                                {1000, 700}, {100, 100}, "#10131d", toolkit::TextSelection::allowed};
    const auto window = win32::Win32StoreWindow::create(settings, views);
    const HWND frame = hwnd_of(window->native_handle());
    std::vector<toolkit::PageLoad> loads;
    window->on_page_loaded([&](const toolkit::PageLoad& load) { loads.push_back(load); });
    // Every end is told as the engine said it, for the page's probe to judge; a load cut short by
    // the next navigation is marked as replaced. WebView2's error page is never the engine's word.
    ASSERT_FALSE(views.view.navigation_cancelled(L"https://www.orlimgames.com.br/"));
    ASSERT_FALSE(views.view.navigation_cancelled(L"https://www.orlimgames.com.br/kit"));
    views.view.completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 1, 0);
    views.view.completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 2, 503);
    views.view.completed(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 2, 200);
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_TRUE(loads[0].superseded);
    EXPECT_FALSE(loads[1].superseded);
    EXPECT_FALSE(loads[1].engine_success);
    EXPECT_EQ(loads[1].http_status, 503);
    EXPECT_TRUE(loads[2].engine_success);
    EXPECT_FALSE(loads[2].superseded);
    for (const auto& load : loads) EXPECT_FALSE(load.engine_error_page);

    int ticks = 0;
    window->every(20ms, [&] { return ++ticks < 3; });
    ASSERT_TRUE(wine_testing::wait_until([&] { return ticks >= 3; }));
    // Stopped once it said so: a few more intervals bring no tick.
    wine_testing::wait_until([] { return false; }, 150ms);
    EXPECT_EQ(ticks, 3);

    window->fit(640, 360);
    EXPECT_TRUE(same(views.controller.bounds.back(), RECT{0, 0, 640, 360}));

    // Made another window's child, the view shows its content anew; a move of that window and a
    // time off the screen reach the view.
    window->reparented();
    EXPECT_EQ(views.controller.visibility, (std::vector<bool>{false, true}));
    EXPECT_EQ(views.controller.parent_moves, 1);
    window->parent_moved();
    EXPECT_EQ(views.controller.parent_moves, 2);
    window->set_view_visible(false);
    window->set_view_visible(true);
    EXPECT_EQ(views.controller.visibility, (std::vector<bool>{false, true, false, true}));
    // An engine that failed under the page is the engine's error page, whichever process it was;
    // one that the engine brings back by itself is none. Told through the loop, after the engine's
    // event.
    views.view.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
    views.view.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    views.view.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    EXPECT_EQ(loads.size(), 3u);
    ASSERT_TRUE(wine_testing::wait_until([&] { return loads.size() == 5; }));
    EXPECT_TRUE(loads[3].engine_error_page);
    EXPECT_TRUE(loads[4].engine_error_page);
    // Its reload and find keys are off; a store page keeps a browser's menu and zoom.
    EXPECT_EQ(views.view.settings.accelerator_keys, std::optional<bool>(false));
    EXPECT_EQ(views.view.settings.context_menus, std::nullopt);
    EXPECT_EQ(views.view.settings.zoom_control, std::nullopt);

    std::thread([&] { window->show(); }).join();
    EXPECT_TRUE(wine_testing::wait_until([&] { return IsWindowVisible(frame) != FALSE; }));
    std::thread([&] { window->destroy(); }).join();
    win32::run_ui_loop();
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_TRUE(window->gone());
    EXPECT_TRUE(views.controller.closed);
}

}  // namespace
}  // namespace tolvane
