#pragma once
// What the toolkit asks of one WebView2 view, apart from its window: the page served from the app
// origin, the page's calls and their replies, the navigation guards, new-window requests, load
// outcomes and scripts. It works on the ICoreWebView2 interfaces alone, so the tests drive it with
// a fake view. Everything here runs on the UI thread unless said otherwise.
#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/main_window.h"
#include "toolkit/origin.h"
#include "toolkit/win32/com.h"

namespace tolvane::toolkit::win32 {

// The virtual host WebView2 serves the page's folder from; the origin the guards and the message
// check compare with (both defined in toolkit/origin.h, where the page tests read them too).
inline constexpr std::string_view app_host = windows_page_host;
inline constexpr std::string_view app_origin = windows_page_origin;

// How a load of the main document ended. A load stopped by the next navigation (or turned into a
// download) is no failure of the page: the load that follows tells.
enum class LoadOutcome { loaded, failed, cut_short };

// What the view does with a page's request for a new window (a link with a target, window.open).
// Either way no window opens and nothing reaches the user's default browser.
enum class NewWindows {
    drop,       // the main window: the request is answered and nothing happens
    load_here,  // the store window: an http(s) address loads in this view, as the next page
};

// Runs work on the UI thread later; callable from any thread.
using Post = std::function<void(std::function<void()>)>;

class WebViewHost : public std::enable_shared_from_this<WebViewHost> {
public:
    // Attaches to `view`: every navigation asks the guards, new-window requests are handled as
    // `new_windows` says, and loads end in the page-loaded handler. Throws Failure when the view
    // refuses a handler.
    static std::shared_ptr<WebViewHost> attach(ComPtr<ICoreWebView2> view, NewWindows new_windows, Post post);
    ~WebViewHost();
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    // The app page: `folder` mapped as the app origin, the call channel's script added at
    // document start, and each message the app origin's page posts answered by `handler` on a
    // worker thread, the reply posted back to the page as a string. Messages from any other
    // document are ignored. Throws Failure when the view refuses.
    void serve_app(const std::filesystem::path& folder, MessageHandler handler);

    // The view's settings: developer tools, web messages (the call channel), never host objects.
    void restrict(bool developer_tools, bool web_messages);
    // A script added at document start of every later document.
    void add_start_script(std::string_view script);

    void add_navigation_guard(NavigationGuard guard);
    void on_load(std::function<void(LoadOutcome)> handler);

    void navigate(std::string_view address);
    // The address shown; empty when none.
    std::string address() const;
    void run_script(std::string_view script);
    // `body` as a function's body; `done` on the UI thread with its value as JSON.
    void evaluate(std::string_view body, std::function<void(ScriptResult)> done);
    // A reply of the call channel, as a web message of text.
    void deliver(std::string_view reply);

    // Removes the handlers; nothing reaches the view from here on.
    void detach();

private:
    WebViewHost(ComPtr<ICoreWebView2> view, NewWindows new_windows, Post post);
    void listen();
    // A handler of one of the view's events that calls `member` while the host lives. The view
    // keeps its handlers as long as it likes, so they hold the host weakly.
    template <typename Handler, typename Args>
    ComPtr<Handler> forward_to(const IID& id, HRESULT (WebViewHost::*member)(Args*));
    HRESULT navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
    HRESULT message_received(ICoreWebView2WebMessageReceivedEventArgs* args);

    ComPtr<ICoreWebView2> _view;
    NewWindows _new_windows;
    Post _post;
    std::shared_ptr<const MessageHandler> _handler;  // set by serve_app; shared with the workers
    std::vector<NavigationGuard> _guards;
    std::vector<std::function<void(LoadOutcome)>> _loaded;
    EventRegistrationToken _starting{}, _new_window{}, _completed{}, _message{};
    bool _listening = false, _messages = false;
};

}  // namespace tolvane::toolkit::win32
