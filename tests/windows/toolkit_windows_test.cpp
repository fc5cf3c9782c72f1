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
    // No call channel: not even the app origin's page would be heard.
    views.view.message(L"https://tolvane.example/index.html", L"{\"id\":1,\"method\":\"initialize\",\"params\":[]}");
    EXPECT_EQ(views.view.handlers(), 3u);  // navigations, new windows and loads only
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
    std::vector<toolkit::PageOutcome> outcomes;
    window->on_page_loaded([&](toolkit::PageOutcome outcome) { outcomes.push_back(outcome); });
    // A load cut short by the next one is no page; a failed one is told as such.
    views.view.completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    views.view.completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
    views.view.completed(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    EXPECT_EQ(outcomes, (std::vector<toolkit::PageOutcome>{toolkit::PageOutcome::failed, toolkit::PageOutcome::loaded}));

    int ticks = 0;
    window->every(20ms, [&] { return ++ticks < 3; });
    ASSERT_TRUE(wine_testing::wait_until([&] { return ticks >= 3; }));
    // Stopped once it said so: a few more intervals bring no tick.
    wine_testing::wait_until([] { return false; }, 150ms);
    EXPECT_EQ(ticks, 3);

    window->fit(640, 360);
    EXPECT_TRUE(same(views.controller.bounds.back(), RECT{0, 0, 640, 360}));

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
