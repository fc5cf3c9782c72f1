#pragma once
// What the toolkit asks of one WebView2 view, apart from its window: the page served from the app
// origin, the page's calls and their replies, the navigation guards, new-window requests, load
// outcomes and scripts. It works on the ICoreWebView2 interfaces alone, so the tests drive it with
// a fake view. Everything here runs on the UI thread unless said otherwise.
#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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

// How a load of the main document ended, as NavigationCompleted tells it. IsSuccess is false for
// many a page that did load (an HTTP error status, window.stop(), a download): the store window
// leaves the judgement to the page's probe.
struct LoadEnd {
    bool success = true;  // IsSuccess
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    int http_status = 0;  // the main document's, 0 where the runtime does not say
    // A later navigation went ahead before this one ended, or the guards cancelled this one: the
    // document shown is not this navigation's.
    bool superseded = false;
};

// What the view does with a page's request for a new window (a link with a target, window.open).
// Either way no window opens and nothing reaches the user's default browser.
enum class NewWindows {
    drop,       // the main window: the request is answered and nothing happens
    load_here,  // the store window: an http(s) address loads in this view, as the next page
};

// What neither window lets a page have, each refused without a prompt: a permission (camera,
// microphone, location, notifications, clipboard reading and the rest), a download, the start of
// another program by an address of its scheme (steam:, mailto:, ms-windows-store:), and a sign-in
// asked by the server (basic, digest, NTLM, proxy). Nothing leaves the window for another program
// or for the user's files. The view's handlers call these; they are here for the tests.
HRESULT refuse_permission(ICoreWebView2PermissionRequestedEventArgs* args);
HRESULT refuse_download(ICoreWebView2DownloadStartingEventArgs* args);
HRESULT refuse_external_launch(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);
HRESULT refuse_authentication(ICoreWebView2BasicAuthenticationRequestedEventArgs* args);

// The app page's document as the engine asks for it: a request for `page_address` is answered
// with `page_file` and, placed in it, what `start_payload` makes (toolkit/app_files.h), so that
// the page needs no call before its first rows. Any other request, or one this cannot answer (the
// file unreadable, the payload failed, the engine refusing the response), is left to the folder
// mapping, which serves the file as it is; the page then asks. For the view's handler and the
// tests.
HRESULT answer_page_request(ICoreWebView2WebResourceRequestedEventArgs* args, ICoreWebView2Environment* environment,
                            std::string_view page_address, const std::filesystem::path& page_file,
                            const std::function<std::string()>& start_payload);

// Runs work on the UI thread later; callable from any thread.
using Post = std::function<void(std::function<void()>)>;

// A process of the engine that ended under the view. The others (a frame's renderer, the GPU, a
// utility) the engine brings back by itself, and a renderer that stopped answering may come back.
enum class ProcessFailure {
    page_lost,    // the main document's renderer: the engine shows its error page in its place
    engine_gone,  // the browser process: the view is closed for good and no other can be had
};

// The browser features a view keeps. Either way its accelerator keys (F5 and Ctrl+R reload,
// Ctrl+F, Ctrl+P, F12...) are off; typing and the clipboard keys are the page's.
enum class BrowserControls {
    store,  // the web page as a browser shows it: its context menu, its zoom
    app,    // the program's page: no context menu, no zoom (Ctrl+wheel, Ctrl+Plus, pinch), no
            // swipe through history; the page is laid out to the store panel's fixed strips
};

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
    // document are ignored. With `start_payload`, the page `page` of the folder is served with
    // the payload placed in it where the runtime lets a handler answer the request
    // (answer_page_request). Throws Failure when the view refuses.
    void serve_app(const std::filesystem::path& folder, MessageHandler handler, std::string_view page = {},
                   std::function<std::string()> start_payload = {});

    // The view's settings: developer tools, web messages (the call channel), never host objects.
    void restrict(bool developer_tools, bool web_messages);
    // The browser's own keys, menu and zoom, as `controls` says. A runtime too old to have a
    // setting keeps that feature.
    void limit_browser_controls(BrowserControls controls);
    // A script added at document start of every later document. Returns once the engine has it
    // (only then does it run in the documents that follow), running the UI thread's messages
    // meanwhile; throws Failure when the engine refuses it or does not answer.
    void add_start_script(std::string_view script);

    void add_navigation_guard(NavigationGuard guard);
    void on_load(std::function<void(const LoadEnd&)> handler);
    // A navigation of the main document that the guards let through.
    void on_new_document(std::function<void()> handler);
    void on_process_failed(std::function<void(ProcessFailure)> handler);

    void navigate(std::string_view address);
    // The address shown; empty when none.
    std::string address() const;
    void run_script(std::string_view script);
    // `body` as a function's body; `done` on the UI thread with its value as JSON.
    void evaluate(std::string_view body, std::function<void(ScriptResult)> done);
    // A reply of the call channel, as a web message of text, to the document shown now.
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
    HRESULT content_loading(ICoreWebView2ContentLoadingEventArgs* args);
    HRESULT process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    HRESULT resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
    void place_start_payload(const std::filesystem::path& page_file, std::string page_address,
                             std::function<std::string()> start_payload);

    ComPtr<ICoreWebView2> _view;
    NewWindows _new_windows;
    Post _post;
    std::shared_ptr<const MessageHandler> _handler;  // set by serve_app; shared with the workers
    std::vector<NavigationGuard> _guards;
    std::vector<std::function<void(const LoadEnd&)>> _loaded;
    // The navigation of the main document that went ahead last (NavigationStarting not cancelled);
    // redirects keep their navigation's id.
    std::optional<UINT64> _current_navigation;
    std::vector<std::function<void()>> _new_document;
    std::vector<std::function<void(ProcessFailure)>> _failed;
    EventRegistrationToken _starting{}, _new_window{}, _completed{}, _message{};
    EventRegistrationToken _content{}, _process{};
    bool _listening = false, _messages = false;
    // The refusals; the later interfaces only where the runtime has them.
    EventRegistrationToken _permission{}, _download{}, _launching{}, _authentication{};
    // The page's document with its start-up payload (place_start_payload).
    std::filesystem::path _page_file;
    std::string _page_address;
    std::function<std::string()> _start_payload;
    std::wstring _page_filter;
    EventRegistrationToken _resource{};
    bool _answering_page = false;
    ComPtr<ICoreWebView2_4> _view4;
    ComPtr<ICoreWebView2_10> _view10;
    ComPtr<ICoreWebView2_18> _view18;
    // Counts the main documents the view has had. A call's reply goes to the document that made
    // the call or nowhere: after a reload the page's call ids begin again, and an old reply would
    // settle a new call that happens to share its id.
    std::uint64_t _document = 0;
};

}  // namespace tolvane::toolkit::win32
