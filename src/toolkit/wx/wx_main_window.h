#pragma once
// The main window over wxWidgets: a wxFrame holding one wxWebView. The frame, the view and every
// handler belong to the UI thread; what other threads may call (dialogs, scripts, post, close)
// reaches them through wxWidgets' CallAfter.
#include <memory>
#include <string>
#include <vector>

#include "toolkit/main_window.h"
#include "toolkit/wx/backend.h"

class wxCloseEvent;
class wxDialog;
class wxFrame;
class wxWebView;
class wxWebViewEvent;

namespace tolvane::toolkit::wx {

class TestHook;

// A closing window's last step, on the UI thread: the view let go, then the frame destroyed.
void release_frame(Backend& backend, wxWebView*& view, wxFrame*& frame);

class WxMainWindow final : public MainWindow, public std::enable_shared_from_this<WxMainWindow> {
public:
    // UI thread. Fails with a Failure when the web view cannot be created.
    WxMainWindow(const WindowSettings& settings, MessageHandler handler);
    ~WxMainWindow() override;

    // UI thread: runs the before-show handlers, then shows the frame.
    void show();
    // UI thread: the system asks the program to end. An open dialog is cancelled, as the user's
    // Escape would, and once it has returned the window closes as its close button closes it.
    void end();

    std::vector<std::string> pick_folder() override;
    std::vector<std::string> save_file(std::string_view default_name, const FileFilter& filter) override;
    void run_script(std::string script) override;
    void post(std::function<void()> work) override;
    void close() override;
    int dpi() const override;
    Size client_size() const override;
    std::uint64_t native_handle() const override;
    std::shared_ptr<Panel> add_panel(Rgb colour, PanelPlacement placement, std::chrono::milliseconds refresh) override;

    void on_before_show(std::function<void()> handler) override;
    void on_page_loaded(std::function<void()> handler) override;
    void on_closing(std::function<void()> handler) override;
    void on_new_document(std::function<void()> handler) override;
    void on_closed(std::function<void()> handler) override;
    // UI thread, once the loop has ended (wx destroys the frame and its children at idle time).
    void closed();
    std::optional<std::string> current_address() const override;
    void add_navigation_guard(NavigationGuard guard) override;
    bool set_icon(const std::filesystem::path& file) override;
    std::optional<WindowGeometry> geometry() const override;
    void evaluate(std::string body, std::function<void(ScriptResult)> done) override;

private:
    // A dialog opened from a worker thread: the work runs on the UI thread, the caller waits.
    std::vector<std::string> on_ui_thread(std::function<std::vector<std::string>()> dialog);
    // UI thread: ShowModal, with the dialog noted for end() while it is shown.
    int show_modal(wxDialog& dialog);
    void on_message(std::string message);
    void on_navigating(wxWebViewEvent& event);
    void on_loaded(wxWebViewEvent& event);
    void on_close(wxCloseEvent& event);
    // Notes the frame's rectangle while it is in the normal state, and whether it is maximized.
    void note_geometry();

    // Shared with the worker threads, which may outlive a call into this object.
    std::shared_ptr<const MessageHandler> _handler;
    std::unique_ptr<Backend> _backend;
    wxFrame* _frame = nullptr;
    wxWebView* _view = nullptr;
    std::vector<std::function<void()>> _before_show, _page_loaded, _closing, _new_document, _closed;
    std::vector<NavigationGuard> _guards;
    std::unique_ptr<TestHook> _hook;
    wxDialog* _dialog = nullptr;  // the modal dialog being shown, if any
    WindowShow _show = WindowShow::normal;
    Area _normal_frame;  // device-independent pixels
};

}  // namespace tolvane::toolkit::wx
