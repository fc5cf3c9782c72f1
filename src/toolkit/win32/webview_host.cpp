#include "toolkit/win32/webview_host.h"

#include <shlwapi.h>

#include <cstdio>
#include <thread>

#include "core/failure.h"
#include "core/fs_text.h"
#include "core/json_file.h"
#include "platform/windows_text.h"
#include "toolkit/app_files.h"
#include "toolkit/bridge_script.h"
#include "toolkit/origin.h"
#include "toolkit/win32/engine.h"

namespace tolvane::toolkit::win32 {

namespace {

using platform::windows_text::narrow;
using platform::windows_text::widen;

void require(HRESULT outcome, const char* what) {
    if (SUCCEEDED(outcome)) return;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(outcome));
    throw Failure(std::string("A área da página recusou ") + what + " (" + code + ").");
}

bool is_web_address(std::string_view address) {
    const auto origin = origin_of(address);
    return origin && (origin->scheme == "https" || origin->scheme == "http") && !origin->authority.empty();
}

}  // namespace

HRESULT refuse_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    args->get_PermissionKind(&kind);
    // Sound without a click first is what the program's browser arguments ask for already (the
    // page's own sounds); every other kind is refused.
    return args->put_State(kind == COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                                          : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

HRESULT refuse_download(ICoreWebView2DownloadStartingEventArgs* args) {
    // Handled: not even the engine's download bar shows.
    args->put_Handled(TRUE);
    return args->put_Cancel(TRUE);
}

HRESULT refuse_external_launch(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) { return args->put_Cancel(TRUE); }

HRESULT refuse_authentication(ICoreWebView2BasicAuthenticationRequestedEventArgs* args) { return args->put_Cancel(TRUE); }

HRESULT answer_page_request(ICoreWebView2WebResourceRequestedEventArgs* args, ICoreWebView2Environment* environment,
                            std::string_view page_address, const std::filesystem::path& page_file,
                            const std::function<std::string()>& start_payload) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoText uri;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) return S_OK;
    if (narrow(uri.get()) != page_address) return S_OK;
    std::string document;
    try {
        document = read_file_bytes(page_file, shipped_file_limit);
        const std::string payload = start_payload ? start_payload() : std::string();
        document = with_start_payload(std::move(document), payload);
    } catch (...) {
        return S_OK;
    }
    if (document.size() > UINT_MAX) return S_OK;
    // The stream holds a copy of the bytes; the engine reads it once the handler has returned.
    const auto stream = ComPtr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(document.data()), static_cast<UINT>(document.size())));
    if (!stream) return S_OK;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (FAILED(environment->CreateWebResourceResponse(stream.get(), 200, L"OK",
                                                      L"Content-Type: text/html; charset=utf-8\nCache-Control: no-store",
                                                      response.put())) ||
        !response) {
        return S_OK;
    }
    return args->put_Response(response.get());
}

std::shared_ptr<WebViewHost> WebViewHost::attach(ComPtr<ICoreWebView2> view, NewWindows new_windows, Post post) {
    std::shared_ptr<WebViewHost> host(new WebViewHost(std::move(view), new_windows, std::move(post)));
    host->listen();
    return host;
}

WebViewHost::WebViewHost(ComPtr<ICoreWebView2> view, NewWindows new_windows, Post post)
    : _view(std::move(view)), _new_windows(new_windows), _post(std::move(post)) {}

WebViewHost::~WebViewHost() { detach(); }

template <typename Handler, typename Args>
ComPtr<Handler> WebViewHost::forward_to(const IID& id, HRESULT (WebViewHost::*member)(Args*)) {
    return make_handler<Handler>(id, [weak = weak_from_this(), member](ICoreWebView2*, Args* args) {
        const auto host = weak.lock();
        return host ? ((*host).*member)(args) : S_OK;
    });
}

void WebViewHost::listen() {
    require(_view->add_NavigationStarting(forward_to<ICoreWebView2NavigationStartingEventHandler>(
                                              IID_ICoreWebView2NavigationStartingEventHandler,
                                              &WebViewHost::navigation_starting)
                                              .get(),
                                          &_starting),
            "o aviso de navegação");
    _listening = true;
    require(_view->add_NewWindowRequested(forward_to<ICoreWebView2NewWindowRequestedEventHandler>(
                                              IID_ICoreWebView2NewWindowRequestedEventHandler,
                                              &WebViewHost::new_window_requested)
                                              .get(),
                                          &_new_window),
            "o pedido de nova janela");
    require(_view->add_NavigationCompleted(forward_to<ICoreWebView2NavigationCompletedEventHandler>(
                                               IID_ICoreWebView2NavigationCompletedEventHandler,
                                               &WebViewHost::navigation_completed)
                                               .get(),
                                           &_completed),
            "o aviso de página carregada");
    // The refusals hold nothing of the host: they may outlive it in the view.
    require(_view->add_PermissionRequested(
                make_handler<ICoreWebView2PermissionRequestedEventHandler>(
                    IID_ICoreWebView2PermissionRequestedEventHandler,
                    [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) { return refuse_permission(args); })
                    .get(),
                &_permission),
            "o pedido de permissão");
    if ((_view4 = _view.as<ICoreWebView2_4>(IID_ICoreWebView2_4))) {
        require(_view4->add_DownloadStarting(
                    make_handler<ICoreWebView2DownloadStartingEventHandler>(
                        IID_ICoreWebView2DownloadStartingEventHandler,
                        [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) { return refuse_download(args); })
                        .get(),
                    &_download),
                "o aviso de download");
    }
    if ((_view10 = _view.as<ICoreWebView2_10>(IID_ICoreWebView2_10))) {
        require(_view10->add_BasicAuthenticationRequested(
                    make_handler<ICoreWebView2BasicAuthenticationRequestedEventHandler>(
                        IID_ICoreWebView2BasicAuthenticationRequestedEventHandler,
                        [](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
                            return refuse_authentication(args);
                        })
                        .get(),
                    &_authentication),
                "o pedido de autenticação");
    }
    // The main document's navigations to another program's scheme are cancelled by the guards
    // already; this also stops those of a frame.
    if ((_view18 = _view.as<ICoreWebView2_18>(IID_ICoreWebView2_18))) {
        require(_view18->add_LaunchingExternalUriScheme(
                    make_handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
                        IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler,
                        [](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
                            return refuse_external_launch(args);
                        })
                        .get(),
                    &_launching),
                "a abertura de outro programa");
    }
    require(_view->add_ContentLoading(forward_to<ICoreWebView2ContentLoadingEventHandler>(
                                          IID_ICoreWebView2ContentLoadingEventHandler, &WebViewHost::content_loading)
                                          .get(),
                                      &_content),
            "o aviso de novo documento");
    require(_view->add_ProcessFailed(forward_to<ICoreWebView2ProcessFailedEventHandler>(
                                         IID_ICoreWebView2ProcessFailedEventHandler, &WebViewHost::process_failed)
                                         .get(),
                                     &_process),
            "o aviso de falha do navegador");
}

void WebViewHost::serve_app(const std::filesystem::path& folder, MessageHandler handler, std::string_view page,
                            std::function<std::string()> start_payload) {
    const auto mapping = _view.as<ICoreWebView2_3>(IID_ICoreWebView2_3);
    if (!mapping) throw Failure("O Microsoft Edge WebView2 Runtime instalado é antigo demais para este programa.");
    // DENY: only the page's own origin reaches the folder. No other origin needs it (the store
    // pages are another process's view), and DENY_CORS would still let any page of this view embed
    // the program's files as images, scripts or frames.
    require(mapping->SetVirtualHostNameToFolderMapping(widen(app_host).c_str(), widen(path_to_utf8(folder)).c_str(),
                                                        COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY),
            "a pasta da página");
    add_start_script(bootstrap_script());
    _handler = std::make_shared<const MessageHandler>(std::move(handler));
    require(_view->add_WebMessageReceived(forward_to<ICoreWebView2WebMessageReceivedEventHandler>(
                                              IID_ICoreWebView2WebMessageReceivedEventHandler,
                                              &WebViewHost::message_received)
                                              .get(),
                                          &_message),
            "o canal do programa");
    _messages = true;
    if (start_payload && !page.empty()) {
        place_start_payload(folder / path_from_utf8(page), std::string(app_origin) + "/" + std::string(page),
                            std::move(start_payload));
    }
}

void WebViewHost::place_start_payload(const std::filesystem::path& page_file, std::string page_address,
                                      std::function<std::string()> start_payload) {
    // Without a handler the folder mapping serves the page as it is, and the page asks for its
    // payload: nothing here is a start failure.
    _page_file = page_file;
    _page_address = std::move(page_address);
    _start_payload = std::move(start_payload);
    _page_filter = widen(_page_address);
    if (FAILED(_view->AddWebResourceRequestedFilter(_page_filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT))) {
        return;
    }
    if (FAILED(_view->add_WebResourceRequested(forward_to<ICoreWebView2WebResourceRequestedEventHandler>(
                                                   IID_ICoreWebView2WebResourceRequestedEventHandler,
                                                   &WebViewHost::resource_requested)
                                                   .get(),
                                               &_resource))) {
        _view->RemoveWebResourceRequestedFilter(_page_filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
        return;
    }
    _answering_page = true;
}

HRESULT WebViewHost::resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    const auto view2 = _view.as<ICoreWebView2_2>(IID_ICoreWebView2_2);
    ComPtr<ICoreWebView2Environment> environment;
    if (!view2 || FAILED(view2->get_Environment(environment.put())) || !environment) return S_OK;
    return answer_page_request(args, environment.get(), _page_address, _page_file, _start_payload);
}

void WebViewHost::restrict(bool developer_tools, bool web_messages) {
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(_view->get_Settings(settings.put())) || !settings) return;
    settings->put_AreDevToolsEnabled(developer_tools ? TRUE : FALSE);
    // The page talks to the program through its messages only, never through host objects.
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsWebMessageEnabled(web_messages ? TRUE : FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
}

void WebViewHost::limit_browser_controls(BrowserControls controls) {
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(_view->get_Settings(settings.put())) || !settings) return;
    // F5 and Ctrl+R would reload the page under an open store panel; Ctrl+F, Ctrl+P and the rest
    // are a browser's, not this program's.
    if (const auto keys = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
        keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
    if (controls == BrowserControls::store) return;
    // The menu's own entries reload, go back, save and print the program's page; its fields keep
    // the clipboard through the keyboard (Ctrl+C, Ctrl+V, Ctrl+X), which these settings leave on.
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    // Zoom would scale the page's strips beside the store panel, and not the panel.
    settings->put_IsZoomControlEnabled(FALSE);
    if (const auto pinch = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
        pinch->put_IsPinchZoomEnabled(FALSE);
    }
    if (const auto swipe = settings.as<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) {
        swipe->put_IsSwipeNavigationEnabled(FALSE);
    }
}

void WebViewHost::add_start_script(std::string_view script) {
    // The engine takes the script asynchronously, and a document that begins before it has
    // answered may run without it: the page would have no window.tolvane.
    struct Waiting {
        bool finished = false;
        HRESULT outcome = E_PENDING;
    };
    auto waiting = std::make_shared<Waiting>();
    const HRESULT started = _view->AddScriptToExecuteOnDocumentCreated(
        widen(script).c_str(), make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                                   IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                   [waiting](HRESULT outcome, LPCWSTR) {
                                       waiting->outcome = outcome;
                                       waiting->finished = true;
                                       return S_OK;
                                   })
                                   .get());
    if (FAILED(started)) throw Failure(engine_failure_text(started, {}));
    if (!pump_until([waiting] { return waiting->finished; }, engine_answer_limit_ms)) {
        throw Failure(engine_silent_text);
    }
    if (FAILED(waiting->outcome)) throw Failure(engine_failure_text(waiting->outcome, {}));
}

void WebViewHost::add_navigation_guard(NavigationGuard guard) { _guards.push_back(std::move(guard)); }
void WebViewHost::on_load(std::function<void(const LoadEnd&)> handler) { _loaded.push_back(std::move(handler)); }
void WebViewHost::on_new_document(std::function<void()> handler) { _new_document.push_back(std::move(handler)); }
void WebViewHost::on_process_failed(std::function<void(ProcessFailure)> handler) {
    _failed.push_back(std::move(handler));
}

void WebViewHost::navigate(std::string_view address) {
    if (_view) _view->Navigate(widen(address).c_str());
}

std::string WebViewHost::address() const {
    if (!_view) return {};
    CoText source;
    if (FAILED(_view->get_Source(source.put()))) return {};
    return narrow(source.get());
}

void WebViewHost::run_script(std::string_view script) {
    // ExecuteScript runs the text through the engine's debugging channel, which the page's CSP does
    // not govern: no eval is needed.
    if (_view) _view->ExecuteScript(widen(script).c_str(), nullptr);
}

void WebViewHost::evaluate(std::string_view body, std::function<void(ScriptResult)> done) {
    if (!_view) return done(ScriptResult{false, {}, "A janela foi fechada."});
    // ExecuteScript gives the value of the expression as JSON; it does not wait for a promise.
    const std::string script = "(function () {" + std::string(body) + "\n})()";
    auto finished = std::make_shared<std::function<void(ScriptResult)>>(std::move(done));
    const HRESULT started = _view->ExecuteScript(
        widen(script).c_str(), make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
                                   IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                   [finished](HRESULT outcome, LPCWSTR json) {
                                       if (FAILED(outcome)) {
                                           (*finished)(ScriptResult{false, {}, "O script da página falhou."});
                                       } else {
                                           (*finished)(ScriptResult{true, narrow(json != nullptr ? json : L"null"), {}});
                                       }
                                       return S_OK;
                                   })
                                   .get());
    if (FAILED(started)) (*finished)(ScriptResult{false, {}, "O script não pôde ser iniciado na página."});
}

void WebViewHost::deliver(std::string_view reply) {
    if (_view) _view->PostWebMessageAsString(widen(reply).c_str());
}

void WebViewHost::detach() {
    if (!_view) return;
    if (_listening) {
        _view->remove_NavigationStarting(_starting);
        _view->remove_NewWindowRequested(_new_window);
        _view->remove_NavigationCompleted(_completed);
        _view->remove_PermissionRequested(_permission);
        if (_view4) _view4->remove_DownloadStarting(_download);
        if (_view10) _view10->remove_BasicAuthenticationRequested(_authentication);
        if (_view18) _view18->remove_LaunchingExternalUriScheme(_launching);
        _view->remove_ContentLoading(_content);
        _view->remove_ProcessFailed(_process);
    }
    _view4.reset();
    _view10.reset();
    _view18.reset();
    if (_messages) _view->remove_WebMessageReceived(_message);
    if (_answering_page) {
        _view->remove_WebResourceRequested(_resource);
        _view->RemoveWebResourceRequestedFilter(_page_filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    }
    _listening = _messages = _answering_page = false;
    _view.reset();
}

HRESULT WebViewHost::navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    CoText uri;
    if (FAILED(args->get_Uri(uri.put()))) return args->put_Cancel(TRUE);
    const std::string target = narrow(uri.get());
    // Every guard is asked, whatever the others say; one that fails counts as a cancel.
    bool cancel = false;
    for (const auto& guard : _guards) {
        Navigation verdict = Navigation::cancel;
        try {
            verdict = guard(target);
        } catch (...) {
        }
        if (verdict == Navigation::cancel) cancel = true;
    }
    if (cancel) return args->put_Cancel(TRUE);
    UINT64 id = 0;
    if (SUCCEEDED(args->get_NavigationId(&id))) _current_navigation = id;
    for (const auto& handler : _new_document) {
        try {
            handler();
        } catch (...) {
        }
    }
    return S_OK;
}

HRESULT WebViewHost::new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Handled, without a NewWindow: the engine opens nothing, neither a window of its own nor the
    // user's browser.
    args->put_Handled(TRUE);
    if (_new_windows == NewWindows::drop) return S_OK;
    CoText uri;
    if (FAILED(args->get_Uri(uri.put()))) return S_OK;
    std::string address = narrow(uri.get());
    // Web pages only: a load started here is the program's, which may reach what no page may open
    // itself (file:, for one); window.open() with no address or about:blank has no page either.
    if (!is_web_address(address)) return S_OK;
    // After the engine's request has been answered, not inside it.
    _post([weak = weak_from_this(), address = std::move(address)] {
        if (const auto host = weak.lock()) host->navigate(address);
    });
    return S_OK;
}

HRESULT WebViewHost::navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    LoadEnd end;
    BOOL success = FALSE;
    if (SUCCEEDED(args->get_IsSuccess(&success))) end.success = success != FALSE;
    args->get_WebErrorStatus(&end.status);
    if (const auto with_status = ComPtr<ICoreWebView2NavigationCompletedEventArgs>(args).as<ICoreWebView2NavigationCompletedEventArgs2>(
            IID_ICoreWebView2NavigationCompletedEventArgs2)) {
        int code = 0;
        if (SUCCEEDED(with_status->get_HttpStatusCode(&code))) end.http_status = code;
    }
    // OPERATION_CANCELED says too little: window.stop() ends a load so as well as the next
    // navigation does. Only the ids tell a load whose page was replaced.
    UINT64 id = 0;
    if (SUCCEEDED(args->get_NavigationId(&id)) && _current_navigation) end.superseded = id != *_current_navigation;
    for (const auto& handler : _loaded) {
        try {
            handler(end);
        } catch (...) {
        }
    }
    return S_OK;
}

HRESULT WebViewHost::message_received(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Only the app page may call: a document of any other origin (a frame, a page the guards have
    // not stopped yet) is not heard.
    CoText source;
    if (FAILED(args->get_Source(source.put())) || !same_origin(narrow(source.get()), app_origin)) return S_OK;
    CoText text;
    if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;  // the channel sends text only
    std::string message = narrow(text.get());
    // Each call on a thread of its own: calls may take long (a check, a dialog) and may overlap. The
    // reply comes back through the loop, so the UI thread never waits for a call.
    try {
        std::thread([handler = _handler, post = _post, weak = weak_from_this(), message = std::move(message),
                     document = _document] {
            std::string reply;
            try {
                reply = (*handler)(message);
            } catch (...) {
                return;  // the protocol answers every call itself; a failure here leaves no id to answer
            }
            post([weak, reply = std::move(reply), document] {
                // The document that called has been replaced: the reply is nobody's.
                if (const auto host = weak.lock(); host && host->_document == document) host->deliver(reply);
            });
        }).detach();
    } catch (...) {
        // No thread to be had: the call goes unanswered rather than running on the UI thread.
    }
    return S_OK;
}

HRESULT WebViewHost::content_loading(ICoreWebView2ContentLoadingEventArgs*) {
    // A new main document begins here (a fragment or pushState raises none); a call of the one
    // before can be answered no more. Its messages that came after NavigationStarting were still
    // its own, which is why the count moves here and not there.
    ++_document;
    return S_OK;
}

HRESULT WebViewHost::process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    ProcessFailure failure;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        failure = ProcessFailure::engine_gone;
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        failure = ProcessFailure::page_lost;
    } else {
        return S_OK;
    }
    // Dealt with after the engine's event has returned: the handlers close views and navigate.
    _post([weak = weak_from_this(), failure] {
        const auto host = weak.lock();
        if (!host || !host->_view) return;
        for (const auto& handler : host->_failed) {
            try {
                handler(failure);
            } catch (...) {
            }
        }
    });
    return S_OK;
}

}  // namespace tolvane::toolkit::win32
