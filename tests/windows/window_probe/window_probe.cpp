// Opens the main window as the program plans it on the screen this process has (a test starts it
// in a Wine virtual desktop of the size it wants), with a fake view in place of WebView2's, and
// writes what it measured to the file given as its argument, in one line:
//   screen <w> <h> <dpi> work <left> <top> <w> <h> frame <left> <top> <w> <h> minimum <w> <h> plan <w> <h>
// Exit code 0 once written; 2 for a missing argument, 3 when the window or the file could not be had.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/main_window.h"
#include "app/window_state.h"
#include "fake_webview.h"
#include "platform/platform.h"
#include "toolkit/win32/main_window.h"
#include "toolkit/win32/ui_thread.h"
#include "toolkit/win32/view_window.h"

namespace win32 = tolvane::toolkit::win32;

namespace {

struct FakeViews final : win32::Views {
    win32::ComPtr<ICoreWebView2Controller> create_view(HWND) override {
        return win32::ComPtr<ICoreWebView2Controller>(&controller);
    }
    tolvane::tests::FakeWebView view;
    tolvane::tests::FakeController controller{view};
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    tolvane::platform::make_process_dpi_aware();
    const auto screen = tolvane::platform::system_screen();
    const auto areas = win32::monitor_work_areas();
    if (!screen || areas.empty()) return 3;
    const tolvane::toolkit::Size rule =
        tolvane::app::window_size(tolvane::toolkit::ScreenMetrics{screen->width, screen->height, screen->dpi});
    const auto plan = tolvane::app::plan_window(rule, tolvane::app::minimum_window_size, areas, std::nullopt);

    win32::start_ui_thread();
    FakeViews views;
    const auto settings = tolvane::app::main_window_settings(tolvane::platform::program_folder(), plan);
    std::string line;
    try {
        const auto window = win32::Win32MainWindow::create(settings, [](std::string_view) { return std::string(); }, views);
        window->show();
        const HWND frame = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window->native_handle()));
        RECT outer{};
        GetWindowRect(frame, &outer);
        MINMAXINFO limits{};
        SendMessageW(frame, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST), &info);
        const RECT& work = info.rcWork;
        char text[512];
        std::snprintf(text, sizeof text,
                      "screen %d %d %d work %ld %ld %ld %ld frame %ld %ld %ld %ld minimum %ld %ld plan %d %d\n",
                      screen->width, screen->height, screen->dpi, work.left, work.top, work.right - work.left,
                      work.bottom - work.top, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                      limits.ptMinTrackSize.x, limits.ptMinTrackSize.y, rule.width, rule.height);
        line = text;
        window->close();
        win32::run_ui_loop();
    } catch (...) {
        return 3;
    }
    FILE* out = _wfopen(argv[1], L"wb");
    if (out == nullptr) return 3;
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    return std::fclose(out) == 0 && written ? 0 : 3;
}
