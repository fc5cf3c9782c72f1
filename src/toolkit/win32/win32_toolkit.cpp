// The toolkit's start, its loop and the start-failure box, over Win32 and WebView2.
#include <windows.h>

#include <objbase.h>

#include <thread>

#include "core/failure.h"
#include "platform/platform.h"
#include "platform/windows_text.h"
#include "toolkit/main_window.h"
#include "toolkit/win32/engine.h"
#include "toolkit/win32/main_window.h"
#include "toolkit/win32/store_window.h"
#include "toolkit/win32/ui_thread.h"

namespace tolvane::toolkit {

namespace {

using platform::windows_text::widen;

constexpr char runtime_box_title[] = "Tolvane";

void message_box(std::string_view title, std::string_view text) {
    MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

class Win32Toolkit final : public Toolkit {
public:
    explicit Win32Toolkit(const EngineSettings& settings) : _engine(settings), _pages(settings.pages) {}

    std::optional<ScreenMetrics> screen() const override {
        const auto screen = platform::system_screen();
        if (!screen) return std::nullopt;
        return ScreenMetrics{screen->width, screen->height, screen->dpi};
    }

    std::vector<Area> work_areas() const override { return win32::monitor_work_areas(); }

    std::shared_ptr<MainWindow> create_window(const WindowSettings& settings, MessageHandler handler) override {
        // The store's process may never reach the app origin's page.
        if (_pages == Pages::web_only) throw Failure("Esta janela não pode mostrar a página do programa.");
        try {
            auto window = win32::Win32MainWindow::create(settings, std::move(handler), _engine);
            _window = window;
            return window;
        } catch (const Failure& failure) {
            // The user started the program and sees no window: the reason goes in a box.
            message_box(settings.title, failure.what());
            throw;
        }
    }

    void run() override {
        const auto window = _window.lock();
        if (!window) return;
        window->show();
        // Ends once the main window, the only window of the process, is destroyed.
        win32::run_ui_loop();
        // The engine failed under the window, which has closed as the user's close would: now,
        // with nothing left open, the user learns why.
        if (!window->failure().empty()) message_box(runtime_box_title, window->failure());
    }

    std::shared_ptr<StoreWindow> create_store_window(const StoreWindowSettings& settings) override {
        auto window = win32::Win32StoreWindow::create(settings, _engine);
        _store = window;
        return window;
    }

    void run_store(std::function<void()> on_own_thread) override {
        const auto window = _store.lock();
        if (!window) return;
        // The before-show handlers and the thread begin with the loop, as the first thing it does.
        win32::post_to_ui([window, on_own_thread = std::move(on_own_thread)]() mutable {
            window->before_show();
            if (window->gone()) return;
            std::thread(std::move(on_own_thread)).detach();
        });
        win32::run_ui_loop();
    }

private:
    win32::Engine _engine;
    Pages _pages;
    std::weak_ptr<win32::Win32MainWindow> _window;
    std::weak_ptr<win32::Win32StoreWindow> _store;
};

}  // namespace

std::unique_ptr<Toolkit> start_toolkit(const EngineSettings& settings) {
    // WebView2 and the shell's dialogs want a single-threaded apartment on the UI thread.
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(apartment) && apartment != RPC_E_CHANGED_MODE) throw Failure("Não foi possível preparar a janela do programa.");
    win32::start_ui_thread();
    try {
        return std::make_unique<Win32Toolkit>(settings);
    } catch (const Failure& failure) {
        // The main program's user gets the reason in a box; the store's process shows nothing (its
        // failure goes to its state file).
        if (settings.pages == Pages::app_and_web) message_box(runtime_box_title, failure.what());
        throw;
    }
}

void route_end_requests() {
    // Windows asks a program's top-level windows to end (WM_QUERYENDSESSION, WM_ENDSESSION), and
    // the main window answers itself; a start-failure box ends with the process as it would.
}

void show_start_failure(std::string_view title, std::string_view text) { message_box(title, text); }

}  // namespace tolvane::toolkit
