// The toolkit's start, its loop and the start-failure box, over wxWidgets.
#include <wx/app.h>
#include <wx/display.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include <csignal>
#include <cstdio>
#include <thread>

#ifdef __WXGTK__
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "core/failure.h"
#include "toolkit/main_window.h"
#include "toolkit/wx/backend.h"
#include "toolkit/wx/wx_main_window.h"
#include "toolkit/wx/wx_store_window.h"

namespace tolvane::toolkit {

namespace {

// The main window, for the end requests; UI thread only.
std::weak_ptr<wx::WxMainWindow> main_window;

#ifdef __WXGTK__
// GLib's own handler only notes the signal; this runs in the UI loop, where closing is safe.
gboolean on_end_request(gpointer number) {
    const int signal = GPOINTER_TO_INT(number);
    if (const auto window = main_window.lock()) {
        window->end();
        // wx deletes a closed frame, which ends the loop, in its idle work; GLib called this
        // behind wx's back, and a program with nothing else going on would not do that work again.
        wxWakeUpIdle();
        return G_SOURCE_CONTINUE;
    }
    // A start-failure box: nothing of the program to close or clean up.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return G_SOURCE_REMOVE;
}

// GLib's signal sources take SIGHUP, SIGINT and SIGTERM but not SIGQUIT: that one is noted by a
// handler of our own in a pipe whose reading end the loop watches, as GLib does for the others.
int quit_pipe[2] = {-1, -1};

extern "C" void note_quit(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(quit_pipe[1], &byte, 1);
    errno = saved;
}

gboolean on_quit_noted(gint fd, GIOCondition, gpointer) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
    return on_end_request(GINT_TO_POINTER(SIGQUIT));
}

void route_quit() {
    if (pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // SIGQUIT keeps its default action
    g_unix_fd_add(quit_pipe[0], G_IO_IN, on_quit_noted, nullptr);
    struct sigaction action {};
    action.sa_handler = note_quit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGQUIT, &action, nullptr);
}
#endif

class App final : public wxApp {
public:
    // wxApp's own OnInit reads the command line; the main program reads none.
    bool OnInit() override { return true; }

    // wxWidgets shows a failed internal check in a modal box, which would stop the program (and
    // an unattended run) at a question the user cannot answer.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* function, const wxChar* condition,
                         const wxChar* message) override {
        std::fprintf(stderr, "wxWidgets: %s (%s) em %s:%d %s\n", static_cast<const char*>(wxString(condition).utf8_str()),
                     static_cast<const char*>(wxString(message).utf8_str()),
                     static_cast<const char*>(wxString(file).utf8_str()), line,
                     static_cast<const char*>(wxString(function).utf8_str()));
    }
};

// Starts wxWidgets on this thread; false when there is no display.
bool start_gui() {
    if (wxTheApp != nullptr) return true;
    // Only the program's name: GTK would take options such as --display from the real ones.
    static char name[] = "tolvane";
    static char* arguments[] = {name, nullptr};
    static int count = 1;
    wxApp::SetInstance(new App);
    if (!wxEntryStart(count, arguments)) return false;
    // wx's default log target turns warnings into modal boxes; they go to the error output instead.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    return wxTheApp->CallOnInit();
}

class WxToolkit final : public Toolkit {
public:
    std::optional<ScreenMetrics> screen() const override { return wx::screen_metrics(); }

    std::vector<Area> work_areas() const override {
        std::vector<Area> areas;
        for (unsigned index = 0; index < wxDisplay::GetCount(); ++index) {
            const wxDisplay display(index);
            const wxRect area = display.GetClientArea();
            const wxPoint place = wxWindow::ToDIP(area.GetPosition(), nullptr);
            const wxSize size = wxWindow::ToDIP(area.GetSize(), nullptr);
            const Area converted{place.x, place.y, size.x, size.y};
            if (display.IsPrimary()) {
                areas.insert(areas.begin(), converted);
            } else {
                areas.push_back(converted);
            }
        }
        return areas;
    }

    std::shared_ptr<MainWindow> create_window(const WindowSettings& settings, MessageHandler handler) override {
        auto window = std::make_shared<wx::WxMainWindow>(settings, std::move(handler));
        _window = window;
        main_window = window;
        return window;
    }

    void run() override {
        const auto window = _window.lock();
        if (!window) return;
        window->show();
        // Returns once the last top-level window, the main window, is gone.
        wxTheApp->OnRun();
        window->closed();
    }

    std::shared_ptr<StoreWindow> create_store_window(const StoreWindowSettings& settings) override {
        auto window = std::make_shared<wx::WxStoreWindow>(settings);
        _store = window;
        return window;
    }

    void run_store(std::function<void()> on_own_thread) override {
        const auto window = _store.lock();
        if (!window) return;
        // The before-show handlers and the thread begin with the loop, as the first thing it does.
        wxTheApp->CallAfter([window, on_own_thread = std::move(on_own_thread)]() mutable {
            window->before_show();
            if (window->gone()) return;
            std::thread(std::move(on_own_thread)).detach();
        });
        // Returns once the last top-level window, the store window, is gone.
        wxTheApp->OnRun();
    }

private:
    std::weak_ptr<wx::WxMainWindow> _window;
    std::weak_ptr<wx::WxStoreWindow> _store;
};

}  // namespace

std::unique_ptr<Toolkit> start_toolkit(const EngineSettings& settings) {
    wx::prepare_process(settings);
    if (!start_gui()) throw Failure("Não foi possível abrir a janela: nenhuma tela disponível.");
    wx::start_engine(settings);
    return std::make_unique<WxToolkit>();
}

void route_end_requests() {
#ifdef __WXGTK__
    // A signal that comes before the loop runs stays pending in GLib until the loop looks. Ctrl-C
    // (SIGINT) and Ctrl-\ (SIGQUIT) in the terminal that started the program end it the same way.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) g_unix_signal_add(signal, on_end_request, GINT_TO_POINTER(signal));
    route_quit();
#endif
}

void show_start_failure(std::string_view title, std::string_view text) {
    wx::prepare_process(EngineSettings{});
    if (!start_gui()) return;
    wxMessageBox(wxString::FromUTF8(text.data(), text.size()), wxString::FromUTF8(title.data(), title.size()),
                 wxOK | wxICON_ERROR);
}

}  // namespace tolvane::toolkit
