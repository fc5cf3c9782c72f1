#include "toolkit/win32/store_window.h"

#include "toolkit/origin.h"
#include "toolkit/win32/ui_thread.h"

namespace tolvane::toolkit::win32 {

std::shared_ptr<Win32StoreWindow> Win32StoreWindow::create(const StoreWindowSettings& settings, Views& views) {
    std::shared_ptr<Win32StoreWindow> window(new Win32StoreWindow);
    // Frameless and off the task bar: it is shown only as a part of the main window's panel.
    window->ViewWindow::create(Frame{WS_POPUP, WS_EX_TOOLWINDOW, settings.title, settings.size, settings.minimum_size,
                                     settings.background},
                               views, NewWindows::load_here);
    WebViewHost& host = *window->_host;
    // No call channel, no start script of the program's: the store's pages reach nothing of it.
    host.restrict(false, false);
    host.limit_browser_controls(BrowserControls::store);
    if (settings.text_selection == TextSelection::refused) host.add_start_script(no_selection_script);
    // Web pages only: an address of another program's scheme (steam:, mailto:, ms-windows-store:)
    // would start that program, and file: would show the user's files.
    host.add_navigation_guard([](std::string_view target) {
        const auto origin = origin_of(target);
        const bool web = origin && (origin->scheme == "https" || origin->scheme == "http") && !origin->authority.empty();
        return web ? Navigation::proceed : Navigation::cancel;
    });
    // A store page whose engine failed under it shows nothing more: told as the engine's own error
    // page, which
    // the store process reports as its "error".
    host.on_process_failed([weak = window->weak_from_this()](ProcessFailure) {
        const auto self = weak.lock();
        if (!self) return;
        for (const auto& loaded : self->_page_loaded) {
            try {
                PageLoad lost;
                lost.engine_error_page = true;
                lost.engine_success = false;
                loaded(lost);
            } catch (...) {
            }
        }
    });
    host.on_load([weak = window->weak_from_this()](const LoadEnd& end) {
        const auto self = weak.lock();
        if (!self) return;
        // Told as it ended; the page's probe judges the page (WebView2's error page has an address
        // of its own, which the probe sees).
        PageLoad page;
        page.superseded = end.superseded;
        page.engine_success = end.success;
        page.error_status = static_cast<int>(end.status);
        page.http_status = end.http_status;
        for (const auto& loaded : self->_page_loaded) {
            try {
                loaded(page);
            } catch (...) {
            }
        }
    });
    host.navigate(settings.address);
    return window;
}

void Win32StoreWindow::before_show() {
    for (const auto& handler : _before_show) {
        if (_window == nullptr) return;
        handler();
    }
}

void Win32StoreWindow::on_before_show(std::function<void()> handler) { _before_show.push_back(std::move(handler)); }
void Win32StoreWindow::on_page_loaded(std::function<void(const PageLoad&)> handler) {
    _page_loaded.push_back(std::move(handler));
}

void Win32StoreWindow::post(std::function<void(Win32StoreWindow&)> work) {
    post_to_ui([weak = weak_from_this(), work = std::move(work)] {
        if (const auto window = weak.lock(); window && window->_window != nullptr) work(*window);
    });
}

void Win32StoreWindow::evaluate(std::string body, std::function<void(ScriptResult)> done) {
    post_to_ui([weak = weak_from_this(), body = std::move(body), done = std::move(done)] {
        const auto window = weak.lock();
        if (!window || !window->_host) return done(ScriptResult{false, {}, "A janela foi fechada."});
        window->_host->evaluate(body, done);
    });
}

std::uint64_t Win32StoreWindow::native_handle() const {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(_window));
}

void Win32StoreWindow::fit(int width, int height) {
    // The native call has moved the window to the parent's corner already; the view follows.
    if (_controller) _controller->put_Bounds(RECT{0, 0, width, height});
}

void Win32StoreWindow::reparented() {
    if (!_controller) return;
    // The view was made in a top-level window; once that window is another's child, the view may
    // keep showing nothing until its visibility changes.
    _controller->put_IsVisible(FALSE);
    _controller->put_IsVisible(TRUE);
    _controller->NotifyParentWindowPositionChanged();
}

void Win32StoreWindow::parent_moved() {
    if (_controller) _controller->NotifyParentWindowPositionChanged();
}

void Win32StoreWindow::set_view_visible(bool visible) {
    if (_controller) _controller->put_IsVisible(visible ? TRUE : FALSE);
}

void Win32StoreWindow::every(std::chrono::milliseconds interval, std::function<bool()> tick) {
    if (_window == nullptr) return;
    const UINT_PTR id = _next_timer++;
    _tickers.emplace(id, std::move(tick));
    SetTimer(_window, id, static_cast<UINT>(interval.count()), nullptr);
}

LRESULT Win32StoreWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER) {
        const auto ticker = _tickers.find(wparam);
        if (ticker == _tickers.end()) return 0;
        // The tick may destroy the window, and with it the tickers.
        const std::function<bool()> tick = ticker->second;
        if (!tick() && _window != nullptr) {
            KillTimer(_window, wparam);
            _tickers.erase(wparam);
        }
        return 0;
    }
    if (message == WM_CLOSE) {
        release();
        return 0;
    }
    return ViewWindow::handle(message, wparam, lparam);
}

void Win32StoreWindow::destroyed() {
    for (const auto& [id, tick] : _tickers) KillTimer(_window, id);
    _tickers.clear();
}

void Win32StoreWindow::show() {
    post([](Win32StoreWindow& window) { ShowWindow(window._window, SW_SHOWNOACTIVATE); });
}

void Win32StoreWindow::destroy() {
    post([](Win32StoreWindow& window) { window.release(); });
}

}  // namespace tolvane::toolkit::win32
