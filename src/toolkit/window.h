#pragma once
// The main window as the page bridge sees it. No GUI type appears here: the wxWidgets/wxWebView
// implementation lives beside this file, and the tests use a fake whose "UI thread" is a plain
// thread with a queue.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace tolvane::toolkit {

struct FileFilter {
    std::string description;  // "Planilha CSV"
    std::string pattern;      // "*.csv"
};

struct Rgb {
    int red, green, blue;
};

struct Size {
    int width, height;
    bool operator==(const Size&) const = default;
};

// A rectangle in device pixels, relative to the window's client area.
struct Bounds {
    int left, top, width, height;
};

// A native child window laid over the page: the host of the store browser process's window.
// Created and used on the UI thread only.
class Panel {
public:
    virtual ~Panel() = default;
    // The native window's handle as a number (an HWND on Windows, an X window id on Linux).
    virtual std::uint64_t native_handle() const = 0;
    // Removes the panel and its timer; the native window is destroyed with it.
    virtual void dispose() = 0;
};

// Where a panel goes, given the window's DPI (96 at 100 %) and client size in device pixels.
using PanelPlacement = std::function<Bounds(int dpi, Size client)>;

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

    // On the UI thread: adds a panel of `colour` in front of the page and moves it to
    // `placement(dpi, client size)` now and every `refresh`. Windows without panels refuse.
    virtual std::shared_ptr<Panel> add_panel(Rgb colour, PanelPlacement placement, std::chrono::milliseconds refresh) {
        (void)colour, (void)placement, (void)refresh;
        throw Failure("Esta janela não pode mostrar a loja interna.");
    }

    // What other windows are placed by. Called on the UI thread, through post(); a window without
    // them (the tests' fake) keeps these answers.
    // Dots per inch of the window's screen: 96 at 100 %.
    virtual int dpi() const { return 96; }
    // The size of the area inside the frame, in device-independent pixels.
    virtual Size client_size() const { return {0, 0}; }
    // The native window: the HWND on Windows, the X window id on X11; 0 when there is none.
    virtual std::uint64_t native_handle() const { return 0; }
};

}  // namespace tolvane::toolkit
