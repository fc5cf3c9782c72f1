#include "toolkit/wx/wx_main_window.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>
#include <wx/imagbmp.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>
#include <wx/webview.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>
#include <utility>

#include "core/failure.h"
#include "core/fs_text.h"
#include "core/json_file.h"
#include "toolkit/wx/test_hook.h"
#include "toolkit/wx/wx_panel.h"

namespace tolvane::toolkit::wx {

namespace {

// An icon file holds a handful of sizes: a few hundred KiB at most.
constexpr std::uint64_t icon_file_limit = 4u << 20;

wxString from_utf8(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }
std::string to_utf8(const wxString& text) { return std::string(text.utf8_str()); }

}  // namespace

WxMainWindow::WxMainWindow(const WindowSettings& settings, MessageHandler handler)
    : _handler(std::make_shared<const MessageHandler>(std::move(handler))), _backend(make_backend()) {
    _frame = new wxFrame(nullptr, wxID_ANY, from_utf8(settings.title));
    _frame->SetBackgroundColour(wxColour(from_utf8(settings.background)));

    const PageSource source{settings.page.parent_path(), path_to_utf8(settings.page.filename()), settings.background,
                            settings.start_payload};
    _view = _backend->create(_frame, source, [this](std::string message) { on_message(std::move(message)); });
    if (_view == nullptr) {
        _frame->Destroy();
        _frame = nullptr;
        throw Failure("Não foi possível criar a área da página na janela.");
    }
    if (settings.page_hook == PageHook::stdio) _hook = TestHook::start(*this, *_backend);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(_view, 1, wxEXPAND);
    _frame->SetSizer(sizer);
    _frame->SetMinSize(_frame->FromDIP(wxSize(settings.minimum_size.width, settings.minimum_size.height)));
    _frame->SetSize(_frame->FromDIP(wxSize(settings.size.width, settings.size.height)));
    if (settings.position) {
        _frame->Move(_frame->FromDIP(wxPoint(settings.position->left, settings.position->top)));
    } else {
        _frame->Centre();
    }
    // Maximized before it is first shown, so that it never flashes at its normal size; the normal
    // frame noted here is where restoring it goes back to.
    note_geometry();
    _show = settings.show;
    if (settings.show == WindowShow::maximized) _frame->Maximize(true);

    _view->Bind(wxEVT_WEBVIEW_NAVIGATING, &WxMainWindow::on_navigating, this);
    _view->Bind(wxEVT_WEBVIEW_LOADED, &WxMainWindow::on_loaded, this);
    // A page's request for a new window is dropped: no window opens and no link is handed to the
    // user's default browser.
    _view->Bind(wxEVT_WEBVIEW_NEWWINDOW, [](wxWebViewEvent&) {});
    _frame->Bind(wxEVT_CLOSE_WINDOW, &WxMainWindow::on_close, this);
    // Skipped on, so that the sizer still lays the view out.
    _frame->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        note_geometry();
        event.Skip();
    });
    _frame->Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
        note_geometry();
        event.Skip();
    });
    _frame->Bind(wxEVT_MAXIMIZE, [this](wxMaximizeEvent& event) {
        note_geometry();
        event.Skip();
    });
}

void WxMainWindow::note_geometry() {
    if (_frame == nullptr || _frame->IsIconized()) return;
    if (_frame->IsMaximized() || _frame->IsFullScreen()) {
        _show = WindowShow::maximized;
        return;
    }
    _show = WindowShow::normal;
    const wxPoint place = _frame->ToDIP(_frame->GetPosition());
    const wxSize size = _frame->ToDIP(_frame->GetSize());
    _normal_frame = Area{place.x, place.y, size.x, size.y};
}

std::optional<WindowGeometry> WxMainWindow::geometry() const {
    if (_frame == nullptr || _normal_frame.width <= 0 || _normal_frame.height <= 0) return std::nullopt;
    return WindowGeometry{_normal_frame, _show};
}

WxMainWindow::~WxMainWindow() = default;

void WxMainWindow::show() {
    for (const auto& handler : _before_show) handler();
    if (_frame != nullptr) _frame->Show();
}

void WxMainWindow::end() {
    // A modal dialog runs a loop of its own inside a call of the loop; the frame must not go from
    // under it. Ended, it returns as cancelled, and the end is looked at again after that.
    if (_dialog != nullptr) {
        _dialog->EndModal(wxID_CANCEL);
        post([self = weak_from_this()] {
            if (const auto window = self.lock()) window->end();
        });
        return;
    }
    if (_frame != nullptr) _frame->Close();
}

// Where a dialog goes: centred on the main window, as large as it asks up to its usual size,
// and wholly inside the work area of the screen the main window is on. GTK's file choosers open
// at a size of their own and, with no window manager to move them, above the top of a small
// screen with their buttons out of sight.
static wxRect dialog_frame(const wxRect& owner, const wxRect& area) {
    const int width = std::max(1, std::min(800, area.width - 32));
    const int height = std::max(1, std::min(560, area.height - 32));
    int left = owner.x + (owner.width - width) / 2;
    int top = owner.y + (owner.height - height) / 2;
    left = std::clamp(left, area.x, std::max(area.x, area.x + area.width - width));
    top = std::clamp(top, area.y, std::max(area.y, area.y + area.height - height));
    return {left, top, width, height};
}

static void place_dialog(wxDialog& dialog, const wxRect& frame) {
    dialog.SetSize(frame);
#ifdef __WXGTK__
    // The native chooser is a GtkWindow of its own: it is moved and sized through GTK.
    if (GtkWidget* widget = dialog.GetHandle(); widget != nullptr && GTK_IS_WINDOW(widget)) {
        gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_NONE);
        gtk_window_resize(GTK_WINDOW(widget), frame.width, frame.height);
        gtk_window_move(GTK_WINDOW(widget), frame.x, frame.y);
    }
#endif
}

// For the dialog's first three seconds, puts it back where place_dialog put it whenever GTK has
// moved or sized it since; after that, for as long as it is open, only when it has come to reach
// past the work area (a file chooser takes its remembered size once its folder has loaded, which
// on a busy machine comes late), so that a move the user makes inside the screen stays.
static void keep_placed(wxDialog& dialog, const wxRect& frame, const wxRect& area, const std::shared_ptr<bool>& open) {
#ifdef __WXGTK__
    GtkWidget* widget = dialog.GetHandle();
    if (widget == nullptr || !GTK_IS_WINDOW(widget)) return;
    struct Keep {
        GtkWindow* window;
        wxRect frame;
        wxRect area;
        std::shared_ptr<bool> open;
        int exact_ticks_left;
    };
    auto* keep = new Keep{GTK_WINDOW(widget), frame, area, open, 30};
    g_timeout_add(100, [](gpointer data) -> gboolean {
        auto* keep = static_cast<Keep*>(data);
        // The dialog is there while its loop runs: `open` turns false as ShowModal returns.
        if (!*keep->open) {
            delete keep;
            return G_SOURCE_REMOVE;
        }
        gint width = 0, height = 0, left = 0, top = 0;
        gtk_window_get_size(keep->window, &width, &height);
        gtk_window_get_position(keep->window, &left, &top);
        const bool exact = keep->exact_ticks_left > 0;
        if (exact) --keep->exact_ticks_left;
        const bool inside = keep->area.Contains(wxRect(left, top, width, height));
        if (!exact && inside) return G_SOURCE_CONTINUE;
        if (width != keep->frame.width || height != keep->frame.height) {
            gtk_window_resize(keep->window, keep->frame.width, keep->frame.height);
        }
        if (left != keep->frame.x || top != keep->frame.y) gtk_window_move(keep->window, keep->frame.x, keep->frame.y);
        return G_SOURCE_CONTINUE;
    }, keep);
#else
    (void)dialog;
    (void)frame;
    (void)area;
    (void)open;
#endif
}

int WxMainWindow::show_modal(wxDialog& dialog) {
    // GTK's native dialogs are not among wx's top-level windows: the window keeps its own note.
    _dialog = &dialog;
    if (_frame != nullptr) {
        const int screen = wxDisplay::GetFromWindow(_frame);
        const wxRect area = wxDisplay(screen == wxNOT_FOUND ? 0u : static_cast<unsigned>(screen)).GetClientArea();
        const wxRect frame = dialog_frame(_frame->GetScreenRect(), area);
        place_dialog(dialog, frame);
        // Once shown, placed again: GTK sizes and centres a chooser itself as it maps it, and a
        // file chooser takes its remembered size once its folder has loaded, which on a busy
        // machine comes late. The posted work runs inside the dialog's own loop, and only while
        // the dialog is there.
        auto open = std::make_shared<bool>(true);
        post([open, &dialog, frame] {
            if (*open) place_dialog(dialog, frame);
        });
        keep_placed(dialog, frame, area, open);
        const int answer = dialog.ShowModal();
        *open = false;
        _dialog = nullptr;
        return answer;
    }
    const int answer = dialog.ShowModal();
    _dialog = nullptr;
    return answer;
}

std::vector<std::string> WxMainWindow::on_ui_thread(std::function<std::vector<std::string>()> dialog) {
    // The UI thread would wait for itself.
    if (wxIsMainThread()) throw Failure("Uma janela de diálogo não pode ser aberta pela própria interface.");
    auto answer = std::make_shared<std::promise<std::vector<std::string>>>();
    std::future<std::vector<std::string>> chosen = answer->get_future();
    // Never inside the message handler's own call: a dialog runs a loop of its own.
    post([answer, dialog = std::move(dialog)] {
        try {
            answer->set_value(dialog());
        } catch (...) {
            answer->set_exception(std::current_exception());
        }
    });
    return chosen.get();
}

std::vector<std::string> WxMainWindow::pick_folder() {
    return on_ui_thread([self = weak_from_this()]() -> std::vector<std::string> {
        const auto window = self.lock();
        if (!window || window->_frame == nullptr) return {};
        // Without a start folder GTK opens the dialog on its "Recent" view, which lists files only
        // and whose location field cannot choose a folder; the home folder is where one starts
        // looking. Windows remembers the folder chosen last by itself.
#ifdef __WXGTK__
        const wxString start = wxGetHomeDir();
#else
        const wxString start;
#endif
        wxDirDialog dialog(window->_frame, from_utf8("Selecionar instalação do The Sims 4"), start,
                           wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (window->show_modal(dialog) != wxID_OK) return {};
        return {to_utf8(dialog.GetPath())};
    });
}

std::vector<std::string> WxMainWindow::save_file(std::string_view default_name, const FileFilter& filter) {
    return on_ui_thread([self = weak_from_this(), name = std::string(default_name),
                         filter]() -> std::vector<std::string> {
        const auto window = self.lock();
        if (!window || window->_frame == nullptr) return {};
        const wxString wildcard =
            from_utf8(filter.description + " (" + filter.pattern + ")") + "|" + from_utf8(filter.pattern);
        // The user's Documents folder (XDG's on Linux), where a spreadsheet is looked for later;
        // the home folder when there is none. Never the program's own folder.
        wxString start = wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Documents);
        if (start.empty() || !wxDirExists(start)) start = wxGetHomeDir();
        wxFileDialog dialog(window->_frame, from_utf8("Salvar planilha"), start, from_utf8(name), wildcard,
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (window->show_modal(dialog) != wxID_OK) return {};
        return {to_utf8(dialog.GetPath())};
    });
}

void WxMainWindow::run_script(std::string script) {
    post([self = weak_from_this(), script = std::move(script)] {
        if (const auto window = self.lock(); window && window->_view != nullptr) window->_backend->run_script(script);
    });
}

void WxMainWindow::post(std::function<void()> work) {
    // CallAfter queues an event, which is safe from any thread; the loop runs it on the UI thread.
    if (wxTheApp != nullptr) wxTheApp->CallAfter([work = std::move(work)] { work(); });
}

void WxMainWindow::close() {
    post([self = weak_from_this()] {
        if (const auto window = self.lock(); window && window->_frame != nullptr) window->_frame->Close();
    });
}

int WxMainWindow::dpi() const {
    // wx's own scale for the window's screen: the system DPI on Windows, GDK's scale on GTK.
    return _frame != nullptr ? static_cast<int>(std::lround(96 * _frame->GetDPIScaleFactor())) : 96;
}

Size WxMainWindow::client_size() const {
    if (_frame == nullptr) return {0, 0};
    const wxSize size = _frame->ToDIP(_frame->GetClientSize());
    return {size.x, size.y};
}

std::uint64_t WxMainWindow::native_handle() const { return _backend->native_handle(_frame); }

std::shared_ptr<Panel> WxMainWindow::add_panel(Rgb colour, PanelPlacement placement, std::chrono::milliseconds refresh) {
    if (_frame == nullptr) throw Failure("A janela foi fechada.");
    return make_panel(_frame, *_backend, colour, std::move(placement), refresh);
}

void WxMainWindow::on_before_show(std::function<void()> handler) { _before_show.push_back(std::move(handler)); }
void WxMainWindow::on_page_loaded(std::function<void()> handler) { _page_loaded.push_back(std::move(handler)); }
void WxMainWindow::on_closing(std::function<void()> handler) { _closing.push_back(std::move(handler)); }
void WxMainWindow::on_new_document(std::function<void()> handler) { _new_document.push_back(std::move(handler)); }
void WxMainWindow::on_closed(std::function<void()> handler) { _closed.push_back(std::move(handler)); }

void WxMainWindow::closed() {
    for (const auto& handler : std::exchange(_closed, {})) {
        try {
            handler();
        } catch (...) {
        }
    }
}

std::optional<std::string> WxMainWindow::current_address() const {
    if (_view == nullptr) return std::nullopt;
    const std::string address = to_utf8(_view->GetCurrentURL());
    if (address.empty()) return std::nullopt;
    return address;
}

void WxMainWindow::add_navigation_guard(NavigationGuard guard) { _guards.push_back(std::move(guard)); }

bool WxMainWindow::set_icon(const std::filesystem::path& file) {
    if (_frame == nullptr) return false;
    // Read here by the path's bytes, and handed to wx as bytes: a file name for wx is a text, and a
    // program folder whose name is not UTF-8 has none.
    std::string bytes;
    try {
        bytes = read_file_bytes(file, icon_file_limit);
    } catch (const std::exception&) {
        return false;
    }
    // wx reads .ico files through its image handlers (the large size inside is a PNG), which are
    // not there until added.
    if (wxImage::FindHandler(wxBITMAP_TYPE_ICO) == nullptr) wxImage::AddHandler(new wxICOHandler);
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    // A broken file would otherwise be reported through wx's log.
    wxLogNull quiet;
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    const wxIconBundle icons(stream, wxBITMAP_TYPE_ICO);
    if (!icons.IsOk() || icons.IsEmpty()) return false;
    _frame->SetIcons(icons);
    return true;
}

void WxMainWindow::evaluate(std::string body, std::function<void(ScriptResult)> done) {
    post([self = weak_from_this(), body = std::move(body), done = std::move(done)] {
        const auto window = self.lock();
        if (!window || window->_view == nullptr) return done(ScriptResult{false, {}, "A janela foi fechada."});
        window->_backend->evaluate(body, done);
    });
}

void WxMainWindow::on_message(std::string message) {
    // Each call on a thread of its own: calls may take long (a check, a dialog) and may overlap.
    // The reply comes back through the loop, so the UI thread never waits for a call.
    try {
        std::thread([handler = _handler, self = weak_from_this(), message = std::move(message)] {
            std::string reply;
            try {
                reply = (*handler)(message);
            } catch (...) {
                return;  // the protocol answers every call itself; a failure here leaves no id to answer
            }
            if (wxTheApp == nullptr) return;
            wxTheApp->CallAfter([self, reply = std::move(reply)] {
                if (const auto window = self.lock(); window && window->_view != nullptr) window->_backend->deliver(reply);
            });
        }).detach();
    } catch (...) {
        // No thread to be had: the call goes unanswered rather than running on the UI thread.
    }
}

void WxMainWindow::on_navigating(wxWebViewEvent& event) {
    const wxString address = event.GetURL();
    if (_backend->is_own_load(address)) return;
    const std::string target = to_utf8(address);
    for (const auto& guard : _guards) {
        Navigation verdict = Navigation::cancel;
        try {
            verdict = guard(target);
        } catch (...) {
        }
        if (verdict == Navigation::cancel) {
            event.Veto();
            if (_hook) _hook->cancelled(target);
            return;
        }
    }
    for (const auto& handler : _new_document) {
        try {
            handler();
        } catch (...) {
        }
    }
}

void WxMainWindow::on_loaded(wxWebViewEvent& event) {
    if (_backend->take_own_load(event.GetURL())) return;
    for (const auto& handler : _page_loaded) {
        try {
            handler();
        } catch (...) {
        }
    }
    if (_hook) _hook->loaded(to_utf8(event.GetURL()));
}

void WxMainWindow::on_close(wxCloseEvent&) {
    for (const auto& handler : _closing) {
        try {
            handler();
        } catch (...) {
        }
    }
    release_frame(*_backend, _view, _frame);
}

void release_frame(Backend& backend, wxWebView*& view, wxFrame*& frame) {
    // From here on nothing reaches the view; posted replies and scripts find it gone.
    backend.detach();
    view = nullptr;
    wxFrame* going = frame;
    frame = nullptr;
    // The last top-level window gone ends wxWidgets' loop.
    going->Destroy();
}

}  // namespace tolvane::toolkit::wx
