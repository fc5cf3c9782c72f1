#pragma once
// The main window over Win32: a top-level window that a WebView2 view of the app page fills. The
// window, the view and every handler belong to the UI thread; what other threads may call
// (dialogs, scripts, post, close) reaches them through the UI thread's queue.
#include <memory>
#include <string>
#include <vector>

#include "toolkit/main_window.h"
#include "toolkit/win32/dialogs.h"
#include "toolkit/win32/view_window.h"

namespace tolvane::toolkit::win32 {

class Win32MainWindow final : public MainWindow, public ViewWindow, public std::enable_shared_from_this<Win32MainWindow> {
public:
    // UI thread. Throws Failure when the view cannot be had.
    static std::shared_ptr<Win32MainWindow> create(const WindowSettings& settings, MessageHandler handler, Views& views);
    ~Win32MainWindow() override;

    // UI thread: the before-show handlers, then the window shown.
    void show();
    // UI thread: the system asks the program to end. An open dialog is closed as cancelled first,
    // then the window closes as its close button closes it.
    void end();
    // UI thread: the session ends once this returns. The close runs to its end here, the closing
    // and closed handlers included; an open dialog is closed as cancelled and not waited for.
    void end_session();
    // UI thread, once the loop has ended: why the window closed itself, when the engine under it
    // failed (the user is told); empty when it closed as asked.
    const std::string& failure() const { return _failure; }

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
    std::optional<std::string> current_address() const override;
    void add_navigation_guard(NavigationGuard guard) override;
    bool set_icon(const std::filesystem::path& file) override;
    std::optional<WindowGeometry> geometry() const override;
    void evaluate(std::string body, std::function<void(ScriptResult)> done) override;

private:
    Win32MainWindow() = default;
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) override;
    // A dialog opened from a worker thread: it runs on the UI thread, the caller waits.
    std::vector<std::string> on_ui(std::function<std::vector<std::string>(Win32MainWindow&)> dialog);
    void closing();
    // The page's renderer ended: the page is loaded again, unless it keeps ending.
    void page_lost();
    // The engine can show nothing more: the window closes, and `text` is the user's.
    void fail(std::string text);
    // Notes the frame's rectangle while it is in the normal state, and whether it is maximized.
    void note_geometry();

    std::vector<std::function<void()>> _before_show, _page_loaded, _closing, _new_document, _closed;
    std::string _page_address;        // where the page is loaded from, and loaded again
    std::vector<ULONGLONG> _losses;   // when the page's renderer ended lately
    std::string _failure;
    ComPtr<IFileDialog> _dialog;  // the dialog being shown, if any
    HICON _icons[2] = {nullptr, nullptr};
    WindowShow _show = WindowShow::normal;
    HWND _store_focus = nullptr;  // the store page's window that had the keyboard as this one lost it
    Area _normal_frame;  // device-independent pixels
};

}  // namespace tolvane::toolkit::win32
