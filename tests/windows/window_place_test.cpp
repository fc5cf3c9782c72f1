// The main window's place over Wine's real monitors (a fake view stands in for WebView2's): the
// frame and its minimum never larger than the monitor's work area, a frame asked off every monitor
// brought onto the primary one, the normal frame and the maximized state it tells for the next
// start, and the start's plan from the saved record onto the monitors there are.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/window_state.h"
#include "platform/platform.h"
#include "toolkit/win32/main_window.h"
#include "toolkit/win32/ui_thread.h"
#include "toolkit/win32/view_window.h"
#include "fake_webview.h"

namespace tolvane {
namespace {

namespace win32 = toolkit::win32;
using toolkit::Area;
using toolkit::Position;
using toolkit::Size;
using toolkit::WindowGeometry;
using toolkit::WindowShow;

struct FakeViews final : win32::Views {
    win32::ComPtr<ICoreWebView2Controller> create_view(HWND) override {
        return win32::ComPtr<ICoreWebView2Controller>(&controller);
    }
    tests::FakeWebView view;
    tests::FakeController controller{view};
};

// A main window of these sizes and place on the app page, closed with its loop at the end.
class PlacedWindow {
public:
    explicit PlacedWindow(Size size, Size minimum, std::optional<Position> position = std::nullopt,
                          WindowShow show = WindowShow::normal) {
        win32::start_ui_thread();
        toolkit::WindowSettings settings;
        settings.title = "VERIFICAÇÃO DE ITENS TS4 - ORLIM GAMES";
        settings.page = platform::program_folder() / L"index.html";
        settings.size = size;
        settings.minimum_size = minimum;
        settings.position = position;
        settings.show = show;
        settings.background = "#10131c";
        window = win32::Win32MainWindow::create(settings, [](std::string_view) { return std::string(); }, _views);
        frame = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window->native_handle()));
    }
    ~PlacedWindow() {
        window->close();
        win32::run_ui_loop();
    }
    PlacedWindow(const PlacedWindow&) = delete;
    PlacedWindow& operator=(const PlacedWindow&) = delete;

    RECT outer() const {
        RECT rect{};
        GetWindowRect(frame, &rect);
        return rect;
    }
    POINT minimum_track() const {
        MINMAXINFO limits{};
        SendMessageW(frame, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        return limits.ptMinTrackSize;
    }

    std::shared_ptr<win32::Win32MainWindow> window;
    HWND frame = nullptr;

private:
    FakeViews _views;
};

RECT primary_work_area() {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

bool inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

std::string text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

TEST(MonitorWorkAreas, AreWhatUser32SaysThePrimaryFirst) {
    const RECT work = primary_work_area();
    const auto areas = win32::monitor_work_areas();
    ASSERT_FALSE(areas.empty());
    ASSERT_EQ(win32::window_dpi(nullptr), 96);  // scripts/test-windows.sh: pixels are the units
    EXPECT_EQ(areas.front(), (Area{work.left, work.top, work.right - work.left, work.bottom - work.top}));
    EXPECT_EQ(static_cast<int>(areas.size()), GetSystemMetrics(SM_CMONITORS));
}

TEST(MainWindowPlace, TheFrameAndItsMinimumNeverExceedTheWorkAreaOfItsMonitor) {
    const RECT work = primary_work_area();
    const int work_width = work.right - work.left, work_height = work.bottom - work.top;
    struct Case {
        const char* name;
        Size size, minimum;
        std::optional<Position> position;
        RECT expected;  // the frame
        POINT expected_minimum;
    };
    const std::vector<Case> cases = {
        {"where it is asked to be", {1000, 700}, {980, 620}, Position{work.left + 100, work.top + 60},
         {work.left + 100, work.top + 60, work.left + 1100, work.top + 760}, {980, 620}},
        {"larger than the screen, centred", {work_width + 400, work_height + 300}, {980, 620}, std::nullopt,
         work, {980, 620}},
        {"a minimum larger than the screen", {900, 600}, {work_width + 100, work_height + 50}, Position{work.left, work.top},
         {work.left, work.top, work.left + 900, work.top + 600}, {work_width, work_height}},
        {"off every monitor: onto the primary one", {1000, 700}, {980, 620}, Position{40000, 30000},
         {work.right - 1000, work.bottom - 700, work.right, work.bottom}, {980, 620}},
        {"above and left of the screen: its title bar on it", {1000, 700}, {980, 620},
         Position{work.left - 300, work.top - 200}, {work.left, work.top, work.left + 1000, work.top + 700}, {980, 620}},
    };
    for (const auto& c : cases) {
        PlacedWindow placed(c.size, c.minimum, c.position);
        const RECT frame = placed.outer();
        EXPECT_EQ(text(frame), text(c.expected)) << c.name;
        EXPECT_TRUE(inside(frame, work)) << c.name << ": " << text(frame) << " on " << text(work);
        const POINT minimum = placed.minimum_track();
        EXPECT_EQ(minimum.x, c.expected_minimum.x) << c.name;
        EXPECT_EQ(minimum.y, c.expected_minimum.y) << c.name;
    }
}

TEST(MainWindowPlace, TellsItsNormalFrameWhileMaximizedOrMinimized) {
    const RECT work = primary_work_area();
    const Position start{work.left + 100, work.top + 60};
    PlacedWindow placed({1000, 700}, {980, 620}, start);
    const auto where = [&] { return placed.window->geometry(); };
    EXPECT_EQ(where(), (WindowGeometry{{start.left, start.top, 1000, 700}, WindowShow::normal}));
    placed.window->show();

    // The user moves and resizes it.
    SetWindowPos(placed.frame, nullptr, work.left + 150, work.top + 80, 1100, 720, SWP_NOZORDER | SWP_NOACTIVATE);
    const Area moved{work.left + 150, work.top + 80, 1100, 720};
    EXPECT_EQ(where(), (WindowGeometry{moved, WindowShow::normal}));

    // Maximized: the frame it goes back to is kept; minimized from there, still maximized.
    ShowWindow(placed.frame, SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(placed.frame));
    EXPECT_EQ(where(), (WindowGeometry{moved, WindowShow::maximized}));
    ShowWindow(placed.frame, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(placed.frame));
    EXPECT_EQ(where(), (WindowGeometry{moved, WindowShow::maximized}));
    // Restored from there, it is maximized again, as it was; restored once more, back to its frame.
    ShowWindow(placed.frame, SW_RESTORE);
    ASSERT_TRUE(IsZoomed(placed.frame));
    EXPECT_EQ(where(), (WindowGeometry{moved, WindowShow::maximized}));
    ShowWindow(placed.frame, SW_RESTORE);
    ASSERT_FALSE(IsZoomed(placed.frame));
    EXPECT_EQ(where(), (WindowGeometry{moved, WindowShow::normal}));
    RECT restored{};
    GetWindowRect(placed.frame, &restored);
    EXPECT_EQ(text(restored), text(RECT{moved.left, moved.top, moved.left + moved.width, moved.top + moved.height}));

    // Minimized from the normal state: the system's parking place is not taken for the frame.
    ShowWindow(placed.frame, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(placed.frame));
    EXPECT_EQ(where(), (WindowGeometry{moved, WindowShow::normal}));
}

TEST(MainWindowPlace, ASavedRecordOpensTheWindowOnAMonitorThereAndMaximizedAgain) {
    const RECT work = primary_work_area();
    const auto screen = platform::system_screen();
    ASSERT_TRUE(screen.has_value());
    const Size rule = app::window_size(toolkit::ScreenMetrics{screen->width, screen->height, screen->dpi});
    struct Case {
        const char* name;
        WindowGeometry saved;
        RECT expected;
        bool maximized;
    };
    const std::vector<Case> cases = {
        {"where it was", {{work.left + 40, work.top + 30, 1000, 700}},
         {work.left + 40, work.top + 30, work.left + 1040, work.top + 730}, false},
        // A second monitor that is gone: centred on the primary one, at its saved size.
        {"its monitor is gone", {{work.right + 500, work.top, 1000, 700}},
         {work.left + (work.right - work.left - 1000) / 2, work.top + (work.bottom - work.top - 700) / 2,
          work.left + (work.right - work.left - 1000) / 2 + 1000, work.top + (work.bottom - work.top - 700) / 2 + 700},
         false},
        {"saved larger than this screen", {{work.left, work.top, 5000, 4000}}, work, false},
        {"maximized", {{work.left + 40, work.top + 30, 1000, 700}, WindowShow::maximized},
         {work.left + 40, work.top + 30, work.left + 1040, work.top + 730}, true},
    };
    for (const auto& c : cases) {
        const app::WindowPlan plan = app::plan_window(rule, app::minimum_window_size, win32::monitor_work_areas(), c.saved);
        PlacedWindow placed(plan.size, plan.minimum, plan.position, plan.show);
        EXPECT_EQ(text(placed.outer()), text(c.expected)) << c.name;
        placed.window->show();
        EXPECT_EQ(IsZoomed(placed.frame) != FALSE, c.maximized) << c.name;
        if (c.maximized) {
            // Closed now, the next start gets the same record again.
            EXPECT_EQ(placed.window->geometry(), (WindowGeometry{{work.left + 40, work.top + 30, 1000, 700},
                                                                 WindowShow::maximized}));
        }
    }
}

}  // namespace
}  // namespace tolvane
