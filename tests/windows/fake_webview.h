#pragma once
// Test doubles of WebView2's view and of the event arguments it hands its handlers, for the
// toolkit's host logic under Wine (which cannot run the real engine). The view keeps what the host
// asked of it and raises its events when a test says so; whatever the host does not use answers
// E_NOTIMPL.
#include <windows.h>

#include <WebView2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace tolvane::tests {

// A text the callee allocates, as WebView2 hands its texts out.
inline LPWSTR co_text(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Counted like any COM object; the tests keep theirs on the stack and never let the count reach 0.
template <typename Interface>
class Counted : public Interface {
public:
    explicit Counted(const IID& id) : _id(id) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, _id)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    ULONG references = 1;

private:
    IID _id;
};

class FakeNavigationStarting final : public Counted<ICoreWebView2NavigationStartingEventArgs> {
public:
    explicit FakeNavigationStarting(std::wstring uri, UINT64 id = 0)
        : Counted(IID_ICoreWebView2NavigationStartingEventArgs), _uri(std::move(uri)), _id(id) {}
    bool cancelled = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { *uri = co_text(_uri); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { *cancel = cancelled; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override { cancelled = cancel != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) override { *navigationId = _id; return S_OK; }

private:
    std::wstring _uri;
    UINT64 _id;
};

// A web message: `text` is nullopt for one that was posted as JSON other than a string.
class FakeWebMessage final : public Counted<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    FakeWebMessage(std::wstring source, std::optional<std::wstring> text)
        : Counted(IID_ICoreWebView2WebMessageReceivedEventArgs), _source(std::move(source)), _text(std::move(text)) {}

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { *value = co_text(_source); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override { *value = co_text(L"{}"); return S_OK; }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        if (!_text) { *value = nullptr; return E_INVALIDARG; }
        *value = co_text(*_text);
        return S_OK;
    }

private:
    std::wstring _source;
    std::optional<std::wstring> _text;
};

class FakeNewWindow final : public Counted<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit FakeNewWindow(std::wstring uri) : Counted(IID_ICoreWebView2NewWindowRequestedEventArgs), _uri(std::move(uri)) {}
    bool handled = false;
    bool window_given = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { *uri = co_text(_uri); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) override { window_given = newWindow != nullptr; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) override { *newWindow = nullptr; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { handled = value != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { *value = handled; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override { return E_NOTIMPL; }

private:
    std::wstring _uri;
};

// With the HTTP status of the second version of the arguments (`http_status` 0: a runtime without it).
class FakeNavigationCompleted final : public Counted<ICoreWebView2NavigationCompletedEventArgs2> {
public:
    FakeNavigationCompleted(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id = 0, int http_status = 0)
        : Counted(IID_ICoreWebView2NavigationCompletedEventArgs2), _success(success), _status(status), _id(id),
          _http_status(http_status) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (IsEqualIID(id, IID_ICoreWebView2NavigationCompletedEventArgs)) {
            *object = static_cast<ICoreWebView2NavigationCompletedEventArgs*>(this);
            AddRef();
            return S_OK;
        }
        if (_http_status == 0 && IsEqualIID(id, IID_ICoreWebView2NavigationCompletedEventArgs2)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return Counted::QueryInterface(id, object);
    }
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { *value = _success; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override { *value = _status; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) override { *navigationId = _id; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* value) override { *value = _http_status; return S_OK; }

private:
    bool _success;
    COREWEBVIEW2_WEB_ERROR_STATUS _status;
    UINT64 _id;
    int _http_status;
};

// The requests the host refuses: each keeps what the host answered.
class FakePermissionRequest final : public Counted<ICoreWebView2PermissionRequestedEventArgs> {
public:
    explicit FakePermissionRequest(COREWEBVIEW2_PERMISSION_KIND kind)
        : Counted(IID_ICoreWebView2PermissionRequestedEventArgs), _kind(kind) {}
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { *uri = co_text(L"https://www.ea.com/"); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override { *kind = _kind; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { *value = TRUE; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override { *value = state; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override { state = value; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override { return E_NOTIMPL; }

private:
    COREWEBVIEW2_PERMISSION_KIND _kind;
};

class FakeDownloadStarting final : public Counted<ICoreWebView2DownloadStartingEventArgs> {
public:
    FakeDownloadStarting() : Counted(IID_ICoreWebView2DownloadStartingEventArgs) {}
    bool cancelled = false, handled = false;

    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { *value = cancelled; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { cancelled = value != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override { *path = co_text(L"C:\\Downloads\\x.exe"); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { *value = handled; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { handled = value != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override { return E_NOTIMPL; }
};

class FakeExternalLaunch final : public Counted<ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
public:
    explicit FakeExternalLaunch(std::wstring uri)
        : Counted(IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs), _uri(std::move(uri)) {}
    bool cancelled = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { *value = co_text(_uri); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* value) override { *value = co_text(L"https://www.ea.com"); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { *value = TRUE; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { *value = cancelled; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { cancelled = value != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override { return E_NOTIMPL; }

private:
    std::wstring _uri;
};

class FakeAuthentication final : public Counted<ICoreWebView2BasicAuthenticationRequestedEventArgs> {
public:
    FakeAuthentication() : Counted(IID_ICoreWebView2BasicAuthenticationRequestedEventArgs) {}
    bool cancelled = false;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { *value = co_text(L"https://loja.example/"); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Challenge(LPWSTR* value) override { *value = co_text(L"Basic realm=\"loja\""); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2BasicAuthenticationResponse** response) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { *value = cancelled; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { cancelled = value != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override { return E_NOTIMPL; }
};

// The view's settings as the host left them; nullopt for one it never set. `version` is the
// newest ICoreWebView2SettingsN the runtime has (an old runtime answers only the first ones).
class FakeSettings final : public Counted<ICoreWebView2Settings6> {
public:
    FakeSettings() : Counted(IID_ICoreWebView2Settings) {}
    int version = 6;
    std::optional<bool> developer_tools, web_messages, host_objects;
    std::optional<bool> accelerator_keys, context_menus, zoom_control, pinch_zoom, swipe_navigation;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        const IID* versions[] = {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                                 &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6};
        for (int n = 1; n <= version && n <= 6; ++n) {
            if (IsEqualIID(id, *versions[n - 1])) {
                *object = static_cast<ICoreWebView2Settings6*>(this);
                AddRef();
                return S_OK;
            }
        }
        return Counted::QueryInterface(id, object);
    }

    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override { developer_tools = value != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override { web_messages = value != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override { host_objects = value != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override { context_menus = value != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override { zoom_control = value != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override { accelerator_keys = value != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) override { pinch_zoom = value != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) override { swipe_navigation = value != FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL *isScriptEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL *isWebMessageEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL *areDefaultScriptDialogsEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL areDefaultScriptDialogsEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL *isStatusBarEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL *areDevToolsEnabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL *enabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL *allowed) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL *enabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL *enabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR *userAgent) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR userAgent) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL *value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL *value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL *value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL *value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL *value) override { return E_NOTIMPL; }
};

class FakeContentLoading final : public Counted<ICoreWebView2ContentLoadingEventArgs> {
public:
    FakeContentLoading() : Counted(IID_ICoreWebView2ContentLoadingEventArgs) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override { *value = FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override { return E_NOTIMPL; }
};

class FakeProcessFailed final : public Counted<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit FakeProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
        : Counted(IID_ICoreWebView2ProcessFailedEventArgs), _kind(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
        *value = _kind;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND _kind;
};

class FakeResourceRequest final : public Counted<ICoreWebView2WebResourceRequest> {
public:
    explicit FakeResourceRequest(std::wstring uri) : Counted(IID_ICoreWebView2WebResourceRequest), _uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { *uri = co_text(_uri); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { *method = co_text(L"GET"); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { *content = nullptr; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override { return E_NOTIMPL; }

private:
    std::wstring _uri;
};

// A response the fake environment made: what it was made with, the stream read to its end.
class FakeResourceResponse final : public Counted<ICoreWebView2WebResourceResponse> {
public:
    FakeResourceResponse(IStream* stream, int status, std::wstring reason, std::wstring headers)
        : Counted(IID_ICoreWebView2WebResourceResponse), status(status), reason(std::move(reason)),
          headers(std::move(headers)) {
        char chunk[4096];
        ULONG read = 0;
        while (stream != nullptr && SUCCEEDED(stream->Read(chunk, sizeof chunk, &read)) && read > 0) {
            content.append(chunk, read);
        }
    }
    int status;
    std::wstring reason, headers;
    std::string content;

    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) override { *statusCode = status; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) override { *reasonPhrase = co_text(reason); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) override { return E_NOTIMPL; }
};

// The environment's one part the host uses: making a response, or refusing to with `refusal`.
class FakeEnvironment final : public Counted<ICoreWebView2Environment> {
public:
    FakeEnvironment() : Counted(IID_ICoreWebView2Environment) {}
    HRESULT refusal = S_OK;
    std::vector<std::unique_ptr<FakeResourceResponse>> made;

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers, ICoreWebView2WebResourceResponse** response) override {
        if (FAILED(refusal)) return refusal;
        made.push_back(std::make_unique<FakeResourceResponse>(content, statusCode, reasonPhrase, headers));
        *response = made.back().get();
        (*response)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler, EventRegistrationToken* token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override { return E_NOTIMPL; }
};

// A request the engine is about to make; `response` is what a handler answered it with, if any.
class FakeResourceRequested final : public Counted<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit FakeResourceRequested(std::wstring uri)
        : Counted(IID_ICoreWebView2WebResourceRequestedEventArgs), request(std::move(uri)) {}
    ~FakeResourceRequested() {
        if (response != nullptr) response->Release();
    }
    FakeResourceRequest request;
    ICoreWebView2WebResourceResponse* response = nullptr;

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        *out = &request;
        request.AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* given) override {
        if (given != nullptr) given->AddRef();
        if (response != nullptr) response->Release();
        response = given;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    }
};

struct FolderMapping {
    std::wstring host;
    std::wstring folder;
    COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND access;
};

class FakeWebView final : public ICoreWebView2_3 {
public:
    // What the host asked for.
    std::vector<FolderMapping> mappings;
    std::vector<std::wstring> start_scripts, scripts, navigations, posted_strings, posted_json;
    std::wstring source = L"about:blank";
    FakeSettings settings;
    // What ExecuteScript's completion gets.
    HRESULT script_outcome = S_OK;
    std::wstring script_value = L"null";
    ULONG references = 1;
    // How AddScriptToExecuteOnDocumentCreated answers: at once with `start_script_outcome`, or,
    // with `start_scripts_later`, from a timer of the thread's loop some milliseconds later, as the
    // engine answers through the UI thread's messages.
    HRESULT start_script_outcome = S_OK;
    bool start_scripts_later = false;
    // Navigations asked for while a start script had not been answered yet.
    int navigations_before_start_scripts = 0;

    // The id the last NavigationStarting carried; each one gets a new id.
    UINT64 last_navigation = 0;
    // The resource filters added and not removed, and the environment the view gives (none: the
    // view answers E_NOTIMPL, as for a host that needs none).
    std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> resource_filters;
    ICoreWebView2Environment* environment = nullptr;
    // Whether the view takes resource filters at all.
    bool takes_resource_filters = true;

    void resource_requested(FakeResourceRequested& args) {
        for (const auto& [token, handler] : _resources) handler->Invoke(this, &args);
    }

    // Raising the events as the engine would, through every handler added and not removed.
    bool navigation_cancelled(const std::wstring& uri) {
        FakeNavigationStarting args(uri, ++last_navigation);
        for (const auto& [token, handler] : _starting) handler->Invoke(this, &args);
        return args.cancelled;
    }
    void message(const std::wstring& from, std::optional<std::wstring> text) {
        FakeWebMessage args(from, std::move(text));
        for (const auto& [token, handler] : _messages) handler->Invoke(this, &args);
    }
    FakeNewWindow& new_window(FakeNewWindow& args) {
        for (const auto& [token, handler] : _new_windows) handler->Invoke(this, &args);
        return args;
    }
    // The end of the last navigation started, unless a test names another one.
    void completed(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) { completed(success, status, last_navigation, 0); }
    void completed(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id, int http_status) {
        FakeNavigationCompleted args(success, status, id, http_status);
        for (const auto& [token, handler] : _completed) handler->Invoke(this, &args);
    }
    // What a page's permission request got; DEFAULT when no handler answered it.
    COREWEBVIEW2_PERMISSION_STATE permission(COREWEBVIEW2_PERMISSION_KIND kind) {
        FakePermissionRequest args(kind);
        for (const auto& [token, handler] : _permissions) handler->Invoke(this, &args);
        return args.state;
    }
    // A new main document begins (after NavigationStarting, before NavigationCompleted).
    void content_loading() {
        FakeContentLoading args;
        for (const auto& [token, handler] : _content) handler->Invoke(this, &args);
    }
    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
        FakeProcessFailed args(kind);
        for (const auto& [token, handler] : _failed) handler->Invoke(this, &args);
    }
    std::size_t handlers() const {
        return _starting.size() + _messages.size() + _new_windows.size() + _completed.size() + _permissions.size() +
               _content.size() + _failed.size() + _resources.size();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ICoreWebView2) || IsEqualIID(id, IID_ICoreWebView2_2) ||
            IsEqualIID(id, IID_ICoreWebView2_3)) {
            *object = static_cast<ICoreWebView2_3*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override {
        settings.AddRef();
        *value = &settings;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { *uri = co_text(source); return S_OK; }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (!_unanswered.empty()) ++navigations_before_start_scripts;
        navigations.emplace_back(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return add(_starting, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override { return remove(_starting, token); }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
        return add(_completed, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override { return remove(_completed, token); }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return add(_new_windows, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override { return remove(_new_windows, token); }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return add(_messages, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override { return remove(_messages, token); }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        start_scripts.emplace_back(javaScript);
        if (handler == nullptr) return S_OK;
        if (!start_scripts_later) return handler->Invoke(start_script_outcome, L"script-1");
        handler->AddRef();
        _unanswered.push_back(handler);
        answering = this;
        SetTimer(nullptr, 0, 30, &FakeWebView::answer_start_scripts);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        scripts.emplace_back(javaScript);
        if (handler != nullptr) handler->Invoke(script_outcome, script_value.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) override {
        posted_json.emplace_back(webMessageAsJson);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) override {
        posted_strings.emplace_back(webMessageAsString);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR hostName, LPCWSTR folderPath,
                                                                COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) override {
        mappings.push_back({hostName, folderPath, accessKind});
        return S_OK;
    }

    // ICoreWebView2: nothing the host needs.
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler *handler, EventRegistrationToken *token) override { return add(_content, handler, token); }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override { return remove(_content, token); }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler *eventHandler, EventRegistrationToken *token) override { return add(_permissions, eventHandler, token); }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override { return remove(_permissions, token); }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler *handler, EventRegistrationToken *token) override { return add(_failed, handler, token); }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override { return remove(_failed, token); }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream *imageStream, ICoreWebView2CapturePreviewCompletedHandler *handler) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reload(void) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler *handler) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32 *value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL *canGoBack) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL *canGoForward) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoBack(void) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward(void) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver **receiver) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop(void) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR *title) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT *object) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow(void) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL *containsFullScreenElement) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler *eventHandler, EventRegistrationToken *token) override { return add(_resources, eventHandler, token); }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override { return remove(_resources, token); }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) override {
        if (!takes_resource_filters) return E_NOTIMPL;
        resource_filters.emplace_back(uri, resourceContext);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) override {
        const auto found = std::find(resource_filters.begin(), resource_filters.end(), std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(uri, resourceContext));
        if (found == resource_filters.end()) return E_INVALIDARG;
        resource_filters.erase(found);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override { return E_NOTIMPL; }
    // ICoreWebView2_2: nothing the host needs.
    HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest *request) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager **cookieManager) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment **out) override {
        if (environment == nullptr) return E_NOTIMPL;
        *out = environment;
        environment->AddRef();
        return S_OK;
    }
    // ICoreWebView2_3: nothing the host needs.
    HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler *handler) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume(void) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL *isSuspended) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) override { return E_NOTIMPL; }

private:
    // The view whose start scripts the thread's timer answers (one view at a time does so).
    static inline FakeWebView* answering = nullptr;
    static void CALLBACK answer_start_scripts(HWND, UINT, UINT_PTR timer, DWORD) {
        KillTimer(nullptr, timer);
        FakeWebView* view = std::exchange(answering, nullptr);
        if (view == nullptr) return;
        for (auto* handler : std::exchange(view->_unanswered, {})) {
            handler->Invoke(view->start_script_outcome, L"script-1");
            handler->Release();
        }
    }

    template <typename Handler>
    HRESULT add(std::map<INT64, Handler*>& handlers, Handler* handler, EventRegistrationToken* token) {
        handler->AddRef();
        token->value = ++_last_token;
        handlers[token->value] = handler;
        return S_OK;
    }
    template <typename Handler>
    HRESULT remove(std::map<INT64, Handler*>& handlers, EventRegistrationToken token) {
        const auto found = handlers.find(token.value);
        if (found == handlers.end()) return E_INVALIDARG;
        found->second->Release();
        handlers.erase(found);
        return S_OK;
    }

    INT64 _last_token = 0;
    std::map<INT64, ICoreWebView2NavigationStartingEventHandler*> _starting;
    std::map<INT64, ICoreWebView2NavigationCompletedEventHandler*> _completed;
    std::map<INT64, ICoreWebView2NewWindowRequestedEventHandler*> _new_windows;
    std::map<INT64, ICoreWebView2WebMessageReceivedEventHandler*> _messages;
    std::map<INT64, ICoreWebView2PermissionRequestedEventHandler*> _permissions;
    std::map<INT64, ICoreWebView2ContentLoadingEventHandler*> _content;
    std::map<INT64, ICoreWebView2ProcessFailedEventHandler*> _failed;
    std::map<INT64, ICoreWebView2WebResourceRequestedEventHandler*> _resources;
    std::vector<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*> _unanswered;
};

// The controller a window holds: it gives the fake view and keeps the bounds it was given.
class FakeController final : public Counted<ICoreWebView2Controller> {
public:
    explicit FakeController(FakeWebView& view) : Counted(IID_ICoreWebView2Controller), _view(view) {}
    std::vector<RECT> bounds;
    bool closed = false;
    int focused = 0;
    int parent_moves = 0;
    std::vector<bool> visibility;  // each IsVisible the host set

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        if (closed) return E_FAIL;
        _view.AddRef();
        *view = &_view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* value) override {
        *value = bounds.empty() ? RECT{} : bounds.back();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override { bounds.push_back(value); return S_OK; }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override { ++focused; return S_OK; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { ++parent_moves; return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override { closed = true; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL *isVisible) override { *isVisible = visibility.empty() || visibility.back(); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) override { visibility.push_back(isVisible != FALSE); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double *zoomFactor) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler *eventHandler, EventRegistrationToken *token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND *parentWindow) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) override { return E_NOTIMPL; }

private:
    FakeWebView& _view;
};

}  // namespace tolvane::tests

#pragma GCC diagnostic pop
