#pragma once
// The web-view window toolkit as the entry uses it: start the GUI with the browser engine's
// settings, create the main window on a page of the program folder with a message handler for the
// page's calls, attach handlers to its events, and run the loop. No GUI type appears here; the
// wxWidgets/wxWebView implementation is in toolkit/wx/.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/window.h"

namespace tolvane::toolkit {

// The primary screen in device pixels and the system's dots per inch (96 at 100 %).
struct ScreenMetrics {
    int width = 0;
    int height = 0;
    int dpi = 96;
};

// A rectangle of the desktop in device-independent pixels (96 per inch), in the screens' shared
// coordinates: a screen's work area, or a window's frame with its borders.
struct Area {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Area&) const = default;
};

struct Position {
    int left = 0, top = 0;
    bool operator==(const Position&) const = default;
};

enum class WindowShow { normal, maximized };

// Where a main window was: its frame in the normal state (kept while it is maximized, so that
// restoring it goes back there), and whether it is maximized.
struct WindowGeometry {
    Area frame;
    WindowShow show = WindowShow::normal;
    bool operator==(const WindowGeometry&) const = default;
};

enum class Privacy { persistent, private_mode };

// Fixed when the toolkit starts: the engines tie a profile to a web view when it is created.
// Which pages the process's web views may show: the program's own page of the app origin (and
// the web), or remote pages only (the store browser, whose views must never reach the app origin).
enum class Pages { app_and_web, web_only };

// Fixed when the toolkit starts: the engines tie a profile to a web view when it is created.
struct EngineSettings {
    std::filesystem::path profile_folder;  // cookies, storage and caches of the page
    Privacy privacy = Privacy::persistent;
    Pages pages = Pages::app_and_web;
};

enum class TextSelection { allowed, refused };

// A look into the running page for the end-to-end tests and the start-up benchmark: script lines
// on standard input, their results and the window's events on standard output
// (toolkit/wx/test_hook.h). Only a test build asks for it; the program's windows have none.
enum class PageHook { none, stdio };

struct WindowSettings {
    std::string title;
    // A full path. The page is served from the app origin, with its folder as the origin's root,
    // so relative addresses in it reach the files beside it and nothing outside that folder.
    std::filesystem::path page;
    Size size;          // device-independent pixels, the frame with its borders
    Size minimum_size;  // same units
    // The frame's top-left corner (same units); nullopt: centred on the primary screen's work area.
    std::optional<Position> position;
    WindowShow show = WindowShow::normal;
    std::string background;  // "#rrggbb", shown until the page paints
    TextSelection text_selection = TextSelection::allowed;
    PageHook page_hook = PageHook::none;
    // What the page would first ask the program for, as JSON text, placed in the page's document
    // as the engine is given it (toolkit/app_files.h). Runs on the UI thread, each time the
    // document is served; empty text, or no function, leaves the page to ask.
    std::function<std::string()> start_payload;
};

// Answers one message of the page's call channel with the reply text. Runs on a worker thread,
// never on the UI thread; several run at once.
using MessageHandler = std::function<std::string(std::string_view message)>;

enum class Navigation { proceed, cancel };
// Looks at the address a navigation of the main document is about to go to.
using NavigationGuard = std::function<Navigation(std::string_view address)>;

// A script's outcome: the value as JSON text, or the failure's text.
struct ScriptResult {
    bool ok = false;
    std::string value;
    std::string error;
};

class MainWindow : public Window {
public:
    // The events. Handlers run on the UI thread: before-show once, before the window is first
    // shown; page-loaded each time a page has finished loading; closing when the window is about
    // to close (it closes whatever the handlers do).
    virtual void on_before_show(std::function<void()> handler) = 0;
    virtual void on_page_loaded(std::function<void()> handler) = 0;
    virtual void on_closing(std::function<void()> handler) = 0;
    // UI thread: a navigation of the main document that no guard cancelled is under way (a reload
    // too), so the page shown is about to be replaced by a document that knows nothing of what
    // this one had open. Same-document navigations (a fragment, pushState) are none.
    virtual void on_new_document(std::function<void()> handler) = 0;
    // UI thread, once the window and the panels over it are gone, before run() returns. On
    // Windows this runs inside the message that closed the window, the session's end included:
    // what must be finished before the process may be ended goes here.
    virtual void on_closed(std::function<void()> handler) = 0;

    // UI thread only. The address the web view shows; nullopt when it shows none.
    virtual std::optional<std::string> current_address() const = 0;
    // UI thread only. Every navigation of the main document asks every guard added so far; it goes
    // ahead only if none of them cancels it.
    virtual void add_navigation_guard(NavigationGuard guard) = 0;
    // UI thread only. False when the file cannot be read as an icon; the window keeps its icon.
    virtual bool set_icon(const std::filesystem::path& file) = 0;
    // UI thread only, until the closing handlers have run. Where the window is: its frame as it
    // was last in the normal state (neither maximized nor minimized), and whether it is maximized;
    // nullopt when the window cannot tell.
    virtual std::optional<WindowGeometry> geometry() const { return std::nullopt; }

    // Runs `body` as the body of an async function in the page, from any thread, and calls `done`
    // on the UI thread with the value it returns (a promise is awaited where the engine can).
    virtual void evaluate(std::string body, std::function<void(ScriptResult)> done) = 0;
};

// The store browser's window: a remote page in a frameless window created hidden, with no object
// of the program reachable from the page's scripts (no call channel, no start script), the
// engine's developer tools off, and no new windows.
struct StoreWindowSettings {
    std::string title;
    std::string address;  // the start address, already checked
    Size size;            // device-independent pixels
    Size minimum_size;
    std::string background;  // "#rrggbb"
    TextSelection text_selection = TextSelection::allowed;
};

// How a page load of the store window ended, as the engine told it. Whether a page is there is
// for the page's own probe to say: an engine reports pages that did load as failed loads too (an
// HTTP error status, window.stop(), a navigation that became a download, a first attempt that was
// retried), so the engine's success and error codes are told, never judged, here.
struct PageLoad {
    // A later navigation of the main document went ahead before this one ended (or this one was
    // cancelled before it started): the page shown is not this load's, and the next load tells.
    bool superseded = false;
    // The engine shows an error page of its own that no script could tell from a page that happens
    // to be empty (WebKitGTK's). WebView2's has an address of its own ("chrome-error:"), which the
    // probe sees: there it stays false.
    bool engine_error_page = false;
    bool engine_success = true;  // WebView2's IsSuccess; false after a WebKitGTK load error
    int error_status = 0;        // WebView2's WebErrorStatus; 0 for none
    int http_status = 0;         // the main document's HTTP status; 0 where the engine does not say
};

class StoreWindow {
public:
    virtual ~StoreWindow() = default;
    // Handlers run on the UI thread: before-show once, as the loop starts (the window is hidden,
    // its native window exists); page-loaded each time a load of the main document has ended,
    // whatever the way.
    virtual void on_before_show(std::function<void()> handler) = 0;
    virtual void on_page_loaded(std::function<void(const PageLoad&)> handler) = 0;
    // As MainWindow::evaluate: from any thread, `done` on the UI thread.
    virtual void evaluate(std::string body, std::function<void(ScriptResult)> done) = 0;
    // UI thread. The window's own native window (HWND, X window id).
    virtual std::uint64_t native_handle() const = 0;
    // UI thread. After the native window was moved or resized behind the toolkit's back: the
    // toolkit's idea of the window's size (device pixels) follows, and the page is laid out anew.
    virtual void fit(int width, int height) = 0;
    // UI thread. The native window has just been made a child of another window: the view shows
    // its content anew. Nothing where the engine follows by itself.
    virtual void reparented() {}
    // UI thread. The parent window moved on the screen; the engine places its pop-ups by it.
    virtual void parent_moved() {}
    // UI thread. Hides the page's view without changing its size, or shows it again.
    virtual void set_view_visible(bool visible) { (void)visible; }
    // UI thread. Calls `tick` every `interval` until it returns false.
    virtual void every(std::chrono::milliseconds interval, std::function<bool()> tick) = 0;
    // From any thread. Destroying the window ends the loop.
    virtual void show() = 0;
    virtual void destroy() = 0;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;
    // The screen the main window opens on; nullopt when the system does not say.
    virtual std::optional<ScreenMetrics> screen() const = 0;
    // The work area (the screen less the task bars and docks) of every screen, in device-independent
    // pixels, the primary screen's first; empty when the system does not say.
    virtual std::vector<Area> work_areas() const { return {}; }
    // Creates the main window, not shown yet. Fails with a Failure when the web view cannot be had.
    virtual std::shared_ptr<MainWindow> create_window(const WindowSettings& settings, MessageHandler handler) = 0;
    // Shows the main window and runs the UI loop until it is gone.
    virtual void run() = 0;

    // The store browser's window, not shown yet; at most one per process, instead of a main window.
    virtual std::shared_ptr<StoreWindow> create_store_window(const StoreWindowSettings& settings) = 0;
    // Runs the UI loop until the store window is gone; `on_own_thread` runs on a thread of its own
    // once the loop runs.
    virtual void run_store(std::function<void()> on_own_thread) = 0;
};

// Starts the GUI toolkit on this thread, which becomes the UI thread. Fails with a Failure when
// there is no display to show a window on. There is no setting that hands links to the user's
// default browser: the toolkit never does so, and a page's request for a new window is dropped.
std::unique_ptr<Toolkit> start_toolkit(const EngineSettings& settings);

// From here on, the system's requests to end the program (SIGTERM and SIGHUP where the system has
// them: a logout, a `kill`) close the main window as its close button does, through its closing
// handlers, once the UI loop runs; a request that comes sooner waits for the loop. A dialog the
// window has open is cancelled first. With no main window to close (a start-failure box), a
// request ends the process as it would have without this. Called once, on the thread that becomes
// the UI thread, before anything exists that the end of the program must clean up.
void route_end_requests();

// A short message box for a start that failed before any window opened; shown only when a
// display can be had, and returns once the user closes it.
void show_start_failure(std::string_view title, std::string_view text);

}  // namespace tolvane::toolkit
