#pragma once
// The main window as the page bridge sees it. No GUI type appears here: the wxWidgets/wxWebView
// implementation lives beside this file, and the tests use a fake whose "UI thread" is a plain
// thread with a queue.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::toolkit {

struct ClientSize {
    int width = 0;  // device-independent pixels (96 per inch)
    int height = 0;
    bool operator==(const ClientSize&) const = default;
};

struct FileFilter {
    std::string description;  // "Planilha CSV"
    std::string pattern;      // "*.csv"
};

class Window {
public:
    virtual ~Window() = default;

    // Dialogs wait for the user and are called from worker threads, never from the UI thread. An
    // empty answer means the user closed the dialog.
    virtual std::vector<std::string> pick_folder() = 0;
    virtual std::vector<std::string> save_file(std::string_view default_name, const FileFilter& filter) = 0;

    // Runs a script in the page; callable from any thread, returns without waiting for it.
    virtual void run_script(std::string script) = 0;

    // Posts `work` to the UI thread and returns at once (the form's BeginInvoke).
    virtual void post(std::function<void()> work) = 0;

    // Destroys the window from any thread; the UI loop then ends.
    virtual void close() = 0;

    // What other windows are placed by (the store panel). Called on the UI thread, through post();
    // a window without them (the tests' fake) keeps these answers.
    // Dots per inch of the window's screen: 96 at 100 %.
    virtual int dpi() const { return 96; }
    // The size of the area inside the frame.
    virtual ClientSize client_size() const { return {}; }
    // The native window: the HWND on Windows, the X window id on X11; 0 when there is none.
    virtual std::uintptr_t native_handle() const { return 0; }
};

}  // namespace tolvane::toolkit
