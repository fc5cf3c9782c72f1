#pragma once
// What the main window and the store window share: a top-level window whose client area a
// WebView2 view fills, its background until the page paints, its minimum size and its DPI. UI
// thread only.
#include <windows.h>

#include <WebView2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/main_window.h"
#include "toolkit/win32/com.h"
#include "toolkit/win32/engine.h"
#include "toolkit/win32/webview_host.h"

namespace tolvane::toolkit::win32 {

// Dots per inch of the window's screen (96 at 100 %).
int window_dpi(HWND window);
// A start script that refuses the start of a text selection outside the page's fields.
extern const std::string_view no_selection_script;
// "#rrggbb"; black when it is not that.
COLORREF parse_colour(std::string_view text);
// The work area of every monitor in device-independent pixels, the primary monitor's first.
std::vector<Area> monitor_work_areas();

class ViewWindow {
public:
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;
    HWND hwnd() const { return _window; }

protected:
    struct Frame {
        DWORD style = 0;
        DWORD extended_style = 0;
        std::string title;
        Size size;          // device-independent pixels
        Size minimum_size;  // same
        std::string background;
        std::optional<Position> position = std::nullopt;  // same; nullopt: centred on the work area
    };
    ViewWindow() = default;
    virtual ~ViewWindow();

    // Creates the window (hidden) and the view filling it. Throws Failure.
    void create(const Frame& frame, Views& views, NewWindows new_windows);
    // The window's own messages; the rest go to DefWindowProcW.
    virtual LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    // The view let go and the window destroyed; nothing reaches either afterwards.
    void release();
    // The view's bounds follow the client area.
    void fit_view();
    // The window is being destroyed, by the program or with a parent: nothing may reach it later.
    virtual void destroyed() {}

    HWND _window = nullptr;
    ComPtr<ICoreWebView2Controller> _controller;
    std::shared_ptr<WebViewHost> _host;

private:
    void let_view_go();
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    Size _minimum{0, 0};
    HBRUSH _brush = nullptr;
    bool _hidden_minimized = false;  // the view hidden while the window is minimized
};

}  // namespace tolvane::toolkit::win32
