#include "toolkit/win32/view_window.h"

#include <algorithm>
#include <utility>

#include "core/failure.h"
#include "platform/windows_text.h"
#include "toolkit/win32/ui_thread.h"

namespace tolvane::toolkit::win32 {

namespace {

constexpr wchar_t class_name[] = L"TolvaneViewWindow";

void register_class() {
    static const bool registered = [] {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = DefWindowProcW;  // each window's own procedure is set as it is created
        type.hInstance = GetModuleHandleW(nullptr);
        type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        type.lpszClassName = class_name;
        return RegisterClassExW(&type) != 0;
    }();
    (void)registered;
}

int scaled(int units, int dpi) { return MulDiv(units, dpi, 96); }
int unscaled(int pixels, int dpi) { return MulDiv(pixels, 96, dpi); }

// The work area (the monitor less the task bar) of the monitor nearest to `monitor`'s choice.
std::optional<RECT> work_area(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    return info.rcWork;
}

BOOL CALLBACK add_work_area(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    auto& areas = *reinterpret_cast<std::vector<std::pair<bool, RECT>>*>(list);
    areas.emplace_back((info.dwFlags & MONITORINFOF_PRIMARY) != 0, info.rcWork);
    return TRUE;
}

}  // namespace

const std::string_view no_selection_script =
    "document.addEventListener('selectstart', (event) => {"
    " const t = event.target; const e = t && (t.nodeType === 1 ? t : t.parentElement);"
    " if (!(e && e.closest('input, textarea, [contenteditable]'))) event.preventDefault(); }, true);";

int window_dpi(HWND window) {
    // Windows 10's per-window DPI where the system has it; the screen's otherwise.
    using DpiForWindow = UINT(WINAPI*)(HWND);
    static const auto for_window = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (for_window != nullptr && window != nullptr) {
        if (const UINT dpi = for_window(window); dpi != 0) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

COLORREF parse_colour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return RGB(0, 0, 0);
    unsigned value = 0;
    for (const char c : text.substr(1)) {
        value <<= 4;
        if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
        else return RGB(0, 0, 0);
    }
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

std::vector<Area> monitor_work_areas() {
    std::vector<std::pair<bool, RECT>> found;
    EnumDisplayMonitors(nullptr, nullptr, add_work_area, reinterpret_cast<LPARAM>(&found));
    // The process is system DPI aware: every monitor's coordinates are in the system's scale.
    const int dpi = window_dpi(nullptr);
    std::vector<Area> areas;
    for (const auto& [primary, work] : found) {
        const Area area{unscaled(work.left, dpi), unscaled(work.top, dpi), unscaled(work.right - work.left, dpi),
                        unscaled(work.bottom - work.top, dpi)};
        if (primary) {
            areas.insert(areas.begin(), area);
        } else {
            areas.push_back(area);
        }
    }
    return areas;
}

ViewWindow::~ViewWindow() {
    if (_window != nullptr && on_ui_thread()) release();
    if (_brush != nullptr) DeleteObject(_brush);
}

void ViewWindow::create(const Frame& frame, Views& views, NewWindows new_windows) {
    register_class();
    _minimum = frame.minimum_size;
    const COLORREF colour = parse_colour(frame.background);
    _brush = CreateSolidBrush(colour);
    const int dpi = window_dpi(nullptr);
    int width = scaled(frame.size.width, dpi), height = scaled(frame.size.height, dpi);
    int left = 0, top = 0;
    if (frame.position) {
        left = scaled(frame.position->left, dpi);
        top = scaled(frame.position->top, dpi);
    } else {
        // Centred on the work area, as a new window of the program is expected to open.
        RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        left = work.left + std::max(0L, (work.right - work.left - width) / 2);
        top = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
    }
    // Whatever it was asked, the frame lies wholly on the work area of the monitor it opens on (the
    // primary one when it would open on none): a frame taller than the screen cannot be moved by
    // its title bar or closed by its button.
    const RECT wanted{left, top, left + width, top + height};
    if (const auto work = work_area(MonitorFromRect(&wanted, MONITOR_DEFAULTTOPRIMARY))) {
        width = std::min<int>(width, work->right - work->left);
        height = std::min<int>(height, work->bottom - work->top);
        left = std::clamp<int>(left, work->left, work->right - width);
        top = std::clamp<int>(top, work->top, work->bottom - height);
    }
    _window = CreateWindowExW(frame.extended_style, class_name, platform::windows_text::widen(frame.title).c_str(),
                              frame.style | WS_CLIPCHILDREN, left, top, width, height, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (_window == nullptr) throw Failure("Não foi possível criar a janela.");
    SetWindowLongPtrW(_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ViewWindow::procedure));

    try {
        _controller = views.create_view(_window);
        ComPtr<ICoreWebView2> view;
        const HRESULT got = _controller->get_CoreWebView2(view.put());
        if (FAILED(got) || !view) throw Failure(engine_failure_text(FAILED(got) ? got : E_POINTER, {}));
        // The window's colour until the page paints, instead of the engine's white.
        if (const auto coloured = _controller.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
            coloured->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, GetRValue(colour), GetGValue(colour), GetBValue(colour)});
        }
        _host = WebViewHost::attach(view, new_windows, post_to_ui);
        fit_view();
    } catch (...) {
        release();
        throw;
    }
}

void ViewWindow::fit_view() {
    if (!_controller || _window == nullptr) return;
    RECT client{};
    GetClientRect(_window, &client);
    _controller->put_Bounds(client);
}

void ViewWindow::release() {
    let_view_go();
    // WM_DESTROY, handled below, ends the loop.
    if (_window != nullptr) DestroyWindow(_window);
    _window = nullptr;
}

void ViewWindow::let_view_go() {
    if (_host) _host->detach();
    _host.reset();
    if (_controller) _controller->Close();
    _controller.reset();
}

LRESULT ViewWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(_window, &client);
            FillRect(reinterpret_cast<HDC>(wparam), &client, _brush);
            return 1;
        }
        case WM_DESTROY:
            // The one window of its process: with it goes the loop, whoever destroyed it (the
            // program, or the store panel's window that this one was a child of).
            destroyed();
            let_view_go();
            SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
            _window = nullptr;
            PostQuitMessage(0);
            return 0;
        case WM_SIZE:
            // Minimized, the view is hidden, as WebView2 asks, instead of being sized to nothing
            // (the page would reflow to a zero viewport and keep rendering); restored, it comes back.
            if (wparam == SIZE_MINIMIZED) {
                if (_controller && !_hidden_minimized) _controller->put_IsVisible(FALSE);
                _hidden_minimized = true;
                return 0;
            }
            if (std::exchange(_hidden_minimized, false) && _controller) _controller->put_IsVisible(TRUE);
            fit_view();
            return 0;
        case WM_SETFOCUS:
            // The keyboard belongs to the page, not to the window around it.
            if (_controller) _controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return 0;
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            const int dpi = window_dpi(_window);
            limits->ptMinTrackSize.x = scaled(_minimum.width, dpi);
            limits->ptMinTrackSize.y = scaled(_minimum.height, dpi);
            // Never more than the work area of the monitor the window is on now, which may be a
            // smaller one than it opened on.
            if (const auto work = work_area(MonitorFromWindow(_window, MONITOR_DEFAULTTONEAREST))) {
                limits->ptMinTrackSize.x = std::min<LONG>(limits->ptMinTrackSize.x, work->right - work->left);
                limits->ptMinTrackSize.y = std::min<LONG>(limits->ptMinTrackSize.y, work->bottom - work->top);
            }
            return 0;
        }
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_MOVE:
        case WM_MOVING:
            // The engine places its own pop-ups (menus, selects) by the window's position.
            if (_controller) _controller->NotifyParentWindowPositionChanged();
            break;
        default:
            break;
    }
    return DefWindowProcW(_window, message, wparam, lparam);
}

LRESULT CALLBACK ViewWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<ViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->_window != window) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

}  // namespace tolvane::toolkit::win32
