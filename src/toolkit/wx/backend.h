#pragma once
// What differs between the engines under wxWebView: how the page is served from the app origin,
// how the page's messages arrive and how replies go back without eval, the profile folder, the
// screen and the native handle. One file per engine (backend_webkit.cpp, backend_edge.cpp); CMake
// picks it. Everything here runs on the UI thread unless said otherwise.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/main_window.h"

class wxWebView;
class wxWebViewEvent;
class wxWindow;
class wxString;

namespace tolvane::toolkit::wx {

struct PageSource {
    std::filesystem::path folder;  // the origin's root: the page's folder
    std::string page;              // the page's file name in it, "index.html"
    std::string background;        // "#rrggbb" until the page paints
    // UI thread, each time the page's document is served: the start-up payload placed in it (JSON
    // text; empty or absent, the page asks for it).
    std::function<std::string()> start_payload;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Creates the web view in `parent` and starts loading the page. `on_message` gets each message
    // that the app page posts on the call channel; messages from anywhere else are dropped.
    virtual wxWebView* create(wxWindow* parent, const PageSource& source,
                              std::function<void(std::string message)> on_message) = 0;

    // Creates a web view of a remote page in `parent` (the store window) and starts loading it:
    // no call channel, no start script, developer tools off.
    // In either view, a page's request for a new window (a link with a target, window.open)
    // arrives as wxEVT_WEBVIEW_NEWWINDOW with the address asked for; no window is ever created.
    virtual wxWebView* create_web(wxWindow* parent, const std::string& address, const std::string& background) = 0;

    // Whether a load error of the view (its wxEVT_WEBVIEW_ERROR, handled at once) only says that
    // the load was cut short: stopped by the next navigation, or by a policy decision such as a
    // download. That is no failure of the page; the load that follows tells how it is.
    virtual bool load_cut_short(const wxWebViewEvent& error) const = 0;
    // Whether the failed load had already shown its document (the error came after the commit):
    // a page stopped by itself (window.stop()) is there.
    virtual bool load_failed_after_commit() const { return false; }

    // True for a navigation the backend makes for itself before the page: the navigation guards
    // do not see it.
    virtual bool is_own_load(const wxString& address) const = 0;
    // Called when a load has finished; true when it was the backend's own, which the page-loaded
    // handlers then do not see.
    virtual bool take_own_load(const wxString& address) = 0;

    // A script run in the page, without eval, and without waiting for it.
    virtual void run_script(const std::string& script) = 0;
    // A reply of the call channel handed to the page's bootstrap.
    virtual void deliver(const std::string& reply) = 0;
    // `body` run as the body of an async function; `done` gets the value on the UI thread.
    virtual void evaluate(const std::string& body, std::function<void(ScriptResult)> done) = 0;
    // A script added at document start to every later page of the app origin.
    virtual void add_start_script(const std::string& script) = 0;

    // The native window of a wx window (HWND, X window id), 0 when it has none.
    virtual std::uint64_t native_handle(wxWindow* window) const = 0;

    // The web view is being destroyed: nothing may reach it from now on.
    virtual void detach() = 0;
};

// Before the GUI starts: what the system's own parts read from the process environment (the
// profile folder of WebView2, the language of GTK's dialogs).
void prepare_process(const EngineSettings& settings);
// After the GUI has started, before any web view exists.
void start_engine(const EngineSettings& settings);
std::unique_ptr<Backend> make_backend();
std::optional<ScreenMetrics> screen_metrics();

}  // namespace tolvane::toolkit::wx
