#pragma once
// The web-view window toolkit as the entry uses it: start the GUI with the browser engine's
// settings, create the main window on a page of the program folder with a message handler for the
// page's calls, attach handlers to its events, and run the loop. No GUI type appears here; the
// wxWidgets/wxWebView implementation is in toolkit/wx/.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/window.h"

namespace tolvane::toolkit {

// The primary screen in device pixels and the system's dots per inch (96 at 100 %).
struct ScreenMetrics {
    int width = 0;
    int height = 0;
    int dpi = 96;
};

enum class Privacy { persistent, private_mode };

// Fixed when the toolkit starts: the engines tie a profile to a web view when it is created.
struct EngineSettings {
    std::filesystem::path profile_folder;  // cookies, storage and caches of the page
    Privacy privacy = Privacy::persistent;
};

enum class TextSelection { allowed, refused };

struct WindowSettings {
    std::string title;
    // A full path. The page is served from the app origin, with its folder as the origin's root,
    // so relative addresses in it reach the files beside it and nothing outside that folder.
    std::filesystem::path page;
    Size size;          // device-independent pixels
    Size minimum_size;  // same units
    std::string background;  // "#rrggbb", shown until the page paints
    TextSelection text_selection = TextSelection::allowed;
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

    // UI thread only. The address the web view shows; nullopt when it shows none.
    virtual std::optional<std::string> current_address() const = 0;
    // UI thread only. Every navigation of the main document asks every guard added so far; it goes
    // ahead only if none of them cancels it.
    virtual void add_navigation_guard(NavigationGuard guard) = 0;
    // UI thread only. False when the file cannot be read as an icon; the window keeps its icon.
    virtual bool set_icon(const std::filesystem::path& file) = 0;

    // Runs `body` as the body of an async function in the page, from any thread, and calls `done`
    // on the UI thread with the value it returns (a promise is awaited where the engine can).
    virtual void evaluate(std::string body, std::function<void(ScriptResult)> done) = 0;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;
    // The screen the main window opens on; nullopt when the system does not say.
    virtual std::optional<ScreenMetrics> screen() const = 0;
    // Creates the main window, not shown yet. Fails with a Failure when the web view cannot be had.
    virtual std::shared_ptr<MainWindow> create_window(const WindowSettings& settings, MessageHandler handler) = 0;
    // Shows the main window and runs the UI loop until it is gone.
    virtual void run() = 0;
};

// Starts the GUI toolkit on this thread, which becomes the UI thread. Fails with a Failure when
// there is no display to show a window on. There is no setting that hands links to the user's
// default browser: the toolkit never does so, and a page's request for a new window is dropped.
std::unique_ptr<Toolkit> start_toolkit(const EngineSettings& settings);

// A short message box for a start that failed before any window opened; shown only when a
// display can be had, and returns once the user closes it.
void show_start_failure(std::string_view title, std::string_view text);

}  // namespace tolvane::toolkit
