#include "toolkit/win32/main_window.h"

#include <future>
#include <utility>

#include "core/failure.h"
#include "core/fs_text.h"
#include "toolkit/win32/panel.h"
#include "toolkit/win32/ui_thread.h"

namespace tolvane::toolkit::win32 {

namespace {

// A renderer that ends this often, this soon after the last time, is not coming back by itself.
constexpr std::size_t page_losses_allowed = 3;
constexpr ULONGLONG page_losses_window_ms = 60000;

constexpr char engine_gone_text[] =
    "O mecanismo da página (Microsoft Edge WebView2) parou de funcionar, e o programa precisa ser fechado.\n\n"
    "A última verificação e as preferências continuam salvas. Abra o programa de novo.";
constexpr char page_keeps_failing_text[] =
    "A página do programa parou de funcionar várias vezes seguidas, e o programa precisa ser fechado.\n\n"
    "A última verificação e as preferências continuam salvas. Abra o programa de novo; se acontecer outra vez, "
    "reinicie o computador.";

}  // namespace

std::shared_ptr<Win32MainWindow> Win32MainWindow::create(const WindowSettings& settings, MessageHandler handler,
                                                         Views& views) {
    std::shared_ptr<Win32MainWindow> window(new Win32MainWindow);
    window->ViewWindow::create(Frame{WS_OVERLAPPEDWINDOW, 0, settings.title, settings.size, settings.minimum_size,
                                     settings.background, settings.position},
                               views, NewWindows::drop);
    // Where restoring a window that opens maximized goes back to.
    window->note_geometry();
    window->_show = settings.show;
    WebViewHost& host = *window->_host;
    host.restrict(false, true);
    host.limit_browser_controls(BrowserControls::app);
    if (settings.text_selection == TextSelection::refused) host.add_start_script(no_selection_script);
    host.serve_app(settings.page.parent_path(), std::move(handler), path_to_utf8(settings.page.filename()),
                   settings.start_payload);
    host.on_new_document([weak = window->weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        for (const auto& handler : self->_new_document) {
            try {
                handler();
            } catch (...) {
            }
        }
    });
    host.on_process_failed([weak = window->weak_from_this()](ProcessFailure failure) {
        const auto self = weak.lock();
        if (!self || self->_window == nullptr) return;
        if (failure == ProcessFailure::page_lost) {
            self->page_lost();
        } else {
            self->fail(engine_gone_text);
        }
    });
    host.on_load([weak = window->weak_from_this()](const LoadEnd& end) {
        const auto self = weak.lock();
        // The app page is the program's own: only a load that got it counts.
        if (!self || !end.success || end.superseded) return;
        for (const auto& loaded : self->_page_loaded) {
            try {
                loaded();
            } catch (...) {
            }
        }
    });
    window->_page_address = std::string(app_origin) + "/" + path_to_utf8(settings.page.filename());
    host.navigate(window->_page_address);
    return window;
}

void Win32MainWindow::page_lost() {
    // The engine has put its error page in the page's place; the page, loaded again, asks the
    // program for its state as it does at every start.
    const ULONGLONG now = GetTickCount64();
    std::erase_if(_losses, [now](ULONGLONG then) { return now - then > page_losses_window_ms; });
    _losses.push_back(now);
    if (_losses.size() >= page_losses_allowed) return fail(page_keeps_failing_text);
    if (_host) _host->navigate(_page_address);
}

void Win32MainWindow::fail(std::string text) {
    if (_window == nullptr || !_failure.empty()) return;
    _failure = std::move(text);
    // As the close button closes it: the store panel goes, the window's place is kept, and the
    // message comes once everything is closed (the toolkit shows it as the loop ends).
    end();
}

Win32MainWindow::~Win32MainWindow() {
    for (HICON icon : _icons) {
        if (icon != nullptr) DestroyIcon(icon);
    }
}

void Win32MainWindow::show() {
    for (const auto& handler : _before_show) {
        try {
            handler();
        } catch (...) {
        }
    }
    if (_window != nullptr) {
        ShowWindow(_window, _show == WindowShow::maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
        UpdateWindow(_window);
    }
}

void Win32MainWindow::end() {
    // A dialog runs a loop of its own inside this one: closed, it returns as cancelled, and the
    // end is looked at again once it has.
    if (_dialog) {
        _dialog->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
        post([weak = weak_from_this()] {
            if (const auto window = weak.lock()) window->end();
        });
        return;
    }
    if (_window != nullptr) PostMessageW(_window, WM_CLOSE, 0, 0);
}

void Win32MainWindow::end_session() {
    // The dialog's own loop is below this message on the stack: closed, it returns as cancelled
    // once this has returned, to a window that is gone.
    if (_dialog) _dialog->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
    closing();
}

void Win32MainWindow::closing() {
    if (_window == nullptr) return;
    for (const auto& handler : _closing) {
        try {
            handler();
        } catch (...) {
        }
    }
    // The panels over the page are child windows: they go with it.
    release();
    for (const auto& handler : std::exchange(_closed, {})) {
        try {
            handler();
        } catch (...) {
        }
    }
}

LRESULT Win32MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE:
            // A dialog of this window is still open (its own loop runs this): it goes first.
            if (_dialog) {
                end();
                return 0;
            }
            closing();
            return 0;
        case WM_ACTIVATE:
            // The keyboard goes back where the user left it: into the store page when that is where
            // it was (its window is another process's, in the panel), else to the page, through
            // WM_SETFOCUS.
            if (LOWORD(wparam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                _store_focus = in_store_panel(_window, focus) ? focus : nullptr;
            } else if (HIWORD(wparam) == 0 && _store_focus != nullptr && IsWindow(_store_focus) &&
                       in_store_panel(_window, _store_focus)) {
                SetFocus(_store_focus);
                return 0;
            }
            return ViewWindow::handle(message, wparam, lparam);
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_SIZE:
        case WM_MOVE:
            note_geometry();
            return ViewWindow::handle(message, wparam, lparam);
        case WM_ENDSESSION:
            // A logout, a shutdown or an installer's restart manager: the process may be ended as
            // soon as this returns, so nothing of the close is left for later.
            if (wparam != FALSE) end_session();
            return 0;
        default:
            return ViewWindow::handle(message, wparam, lparam);
    }
}

std::vector<std::string> Win32MainWindow::on_ui(std::function<std::vector<std::string>(Win32MainWindow&)> dialog) {
    // The UI thread would wait for itself.
    if (on_ui_thread()) throw Failure("Uma janela de diálogo não pode ser aberta pela própria interface.");
    auto answer = std::make_shared<std::promise<std::vector<std::string>>>();
    std::future<std::vector<std::string>> chosen = answer->get_future();
    post([answer, dialog = std::move(dialog), weak = weak_from_this()] {
        try {
            const auto window = weak.lock();
            if (!window || window->_window == nullptr || window->_dialog) {
                answer->set_value({});
                return;
            }
            answer->set_value(dialog(*window));
        } catch (...) {
            answer->set_exception(std::current_exception());
        }
    });
    return chosen.get();
}

std::vector<std::string> Win32MainWindow::pick_folder() {
    return on_ui([](Win32MainWindow& window) -> std::vector<std::string> {
        const auto path = choose_folder(window._window, "Selecionar instalação do The Sims 4", window._dialog);
        if (!path) return {};
        return {*path};
    });
}

std::vector<std::string> Win32MainWindow::save_file(std::string_view default_name, const FileFilter& filter) {
    return on_ui([name = std::string(default_name), filter](Win32MainWindow& window) -> std::vector<std::string> {
        const auto path = choose_save_file(window._window, "Salvar planilha", name, filter, window._dialog);
        if (!path) return {};
        return {*path};
    });
}

void Win32MainWindow::note_geometry() {
    // A minimized window's rectangle is the system's parking place, not the user's.
    if (_window == nullptr || IsIconic(_window)) return;
    if (IsZoomed(_window)) {
        _show = WindowShow::maximized;
        return;
    }
    // Only once shown: a hidden window's state is the one it is about to be shown in.
    if (IsWindowVisible(_window)) _show = WindowShow::normal;
    RECT frame{};
    if (!GetWindowRect(_window, &frame)) return;
    const int dots = window_dpi(_window);
    _normal_frame = Area{MulDiv(frame.left, 96, dots), MulDiv(frame.top, 96, dots),
                         MulDiv(frame.right - frame.left, 96, dots), MulDiv(frame.bottom - frame.top, 96, dots)};
}

std::optional<WindowGeometry> Win32MainWindow::geometry() const {
    if (_window == nullptr || _normal_frame.width <= 0 || _normal_frame.height <= 0) return std::nullopt;
    return WindowGeometry{_normal_frame, _show};
}

void Win32MainWindow::run_script(std::string script) {
    post([weak = weak_from_this(), script = std::move(script)] {
        if (const auto window = weak.lock(); window && window->_host) window->_host->run_script(script);
    });
}

void Win32MainWindow::post(std::function<void()> work) { post_to_ui(std::move(work)); }

void Win32MainWindow::close() {
    // As the end of the program does it: an open dialog is closed first, never pulled from under.
    post([weak = weak_from_this()] {
        if (const auto window = weak.lock()) window->end();
    });
}

int Win32MainWindow::dpi() const { return window_dpi(_window); }

Size Win32MainWindow::client_size() const {
    if (_window == nullptr) return {0, 0};
    RECT client{};
    GetClientRect(_window, &client);
    const int dots = window_dpi(_window);
    return {MulDiv(client.right, 96, dots), MulDiv(client.bottom, 96, dots)};
}

std::uint64_t Win32MainWindow::native_handle() const {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(_window));
}

std::shared_ptr<Panel> Win32MainWindow::add_panel(Rgb colour, PanelPlacement placement, std::chrono::milliseconds refresh) {
    if (_window == nullptr) throw Failure("A janela foi fechada.");
    return make_panel(_window, colour, std::move(placement), refresh);
}

void Win32MainWindow::on_before_show(std::function<void()> handler) { _before_show.push_back(std::move(handler)); }
void Win32MainWindow::on_page_loaded(std::function<void()> handler) { _page_loaded.push_back(std::move(handler)); }
void Win32MainWindow::on_closing(std::function<void()> handler) { _closing.push_back(std::move(handler)); }
void Win32MainWindow::on_new_document(std::function<void()> handler) { _new_document.push_back(std::move(handler)); }
void Win32MainWindow::on_closed(std::function<void()> handler) { _closed.push_back(std::move(handler)); }

std::optional<std::string> Win32MainWindow::current_address() const {
    if (!_host) return std::nullopt;
    std::string address = _host->address();
    if (address.empty()) return std::nullopt;
    return address;
}

void Win32MainWindow::add_navigation_guard(NavigationGuard guard) {
    if (_host) _host->add_navigation_guard(std::move(guard));
}

bool Win32MainWindow::set_icon(const std::filesystem::path& file) {
    if (_window == nullptr) return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;
    // The title bar's small icon and the task switcher's large one, each at the system's size.
    const int sizes[2][2] = {{GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)},
                             {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)}};
    HICON loaded[2] = {nullptr, nullptr};
    for (int which = 0; which < 2; ++which) {
        loaded[which] = static_cast<HICON>(
            LoadImageW(nullptr, file.c_str(), IMAGE_ICON, sizes[which][0], sizes[which][1], LR_LOADFROMFILE));
    }
    if (loaded[0] == nullptr || loaded[1] == nullptr) {
        for (HICON icon : loaded) {
            if (icon != nullptr) DestroyIcon(icon);
        }
        return false;
    }
    SendMessageW(_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(loaded[0]));
    SendMessageW(_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(loaded[1]));
    for (int which = 0; which < 2; ++which) {
        if (_icons[which] != nullptr) DestroyIcon(_icons[which]);
        _icons[which] = loaded[which];
    }
    return true;
}

void Win32MainWindow::evaluate(std::string body, std::function<void(ScriptResult)> done) {
    post([weak = weak_from_this(), body = std::move(body), done = std::move(done)] {
        const auto window = weak.lock();
        if (!window || !window->_host) return done(ScriptResult{false, {}, "A janela foi fechada."});
        window->_host->evaluate(body, done);
    });
}

}  // namespace tolvane::toolkit::win32
