// The Microsoft Edge WebView2 engine under wxWebView (Windows), against wxWidgets 3.2's Edge
// backend and the WebView2 SDK (WebView2.h, 1.0.864.35 or later for ICoreWebView2_3).
//
// This file is never compiled on the Linux build machine: it was written from the wxWidgets 3.2
// and WebView2 documentation and needs a first build and run on Windows.
//
// How it differs from WebKit:
// - The page is served from https://app.local/, a virtual host that WebView2 maps to the program
//   folder (SetVirtualHostNameToFolderMapping); WebView2 resolves the paths and keeps them inside
//   the folder. The mapping needs the engine, which wx 3.2 creates asynchronously (an event for
//   it, wxEVT_WEBVIEW_CREATED, came with 3.3), so the view starts on about:blank, a timer waits
//   for the engine, and only then is the page loaded. Loads of about: addresses are the backend's.
// - The page's messages arrive through WebView2's WebMessageReceived, whose Source tells which
//   document sent them; replies go back with PostWebMessageAsString, which needs no eval.
// - The profile folder is WEBVIEW2_USER_DATA_FOLDER, which WebView2 documents as overriding the
//   folder that wx passes when it creates the environment.
#include <windows.h>

#include <WebView2.h>
#include <wx/frame.h>
#include <wx/webview.h>

#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/fs_text.h"
#include "platform/platform.h"
#include "toolkit/bridge_script.h"
#include "toolkit/origin.h"
#include "toolkit/wx/backend.h"

namespace tolvane::toolkit::wx {

namespace {

constexpr wchar_t virtual_host[] = L"app.local";
constexpr std::string_view edge_origin = "https://app.local";

std::wstring wide(std::string_view utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()).ToStdWstring(); }
std::string utf8(const wchar_t* text) { return text != nullptr ? std::string(wxString(text).utf8_str()) : std::string(); }

// A COM object of one interface, counted as COM expects; `Handler` is the interface.
template <typename Handler>
class ComHandler : public Handler {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(Handler)) {
            *object = static_cast<Handler*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++_count; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --_count;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComHandler() = default;

private:
    std::atomic<ULONG> _count{1};
};

class MessageReceived final : public ComHandler<ICoreWebView2WebMessageReceivedEventHandler> {
public:
    explicit MessageReceived(std::function<void(std::string)> on_message) : _on_message(std::move(on_message)) {}

    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) override {
        LPWSTR source = nullptr;
        if (FAILED(args->get_Source(&source))) return S_OK;
        const std::string sender = utf8(source);
        CoTaskMemFree(source);
        if (!same_origin(sender, edge_origin)) return S_OK;  // only the app page may call
        LPWSTR text = nullptr;
        if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;  // the channel sends text only
        std::string message = utf8(text);
        CoTaskMemFree(text);
        _on_message(std::move(message));
        return S_OK;
    }

private:
    std::function<void(std::string)> _on_message;
};

class ScriptCompleted final : public ComHandler<ICoreWebView2ExecuteScriptCompletedHandler> {
public:
    explicit ScriptCompleted(std::function<void(ScriptResult)> done) : _done(std::move(done)) {}

    HRESULT STDMETHODCALLTYPE Invoke(HRESULT outcome, LPCWSTR json) override {
        if (FAILED(outcome)) {
            _done(ScriptResult{false, {}, "O script falhou (HRESULT " + std::to_string(outcome) + ")."});
        } else {
            _done(ScriptResult{true, utf8(json), {}});
        }
        return S_OK;
    }

private:
    std::function<void(ScriptResult)> _done;
};

class EdgeBackend final : public Backend {
public:
    wxWebView* create(wxWindow* parent, const PageSource& source,
                      std::function<void(std::string message)> on_message) override {
        if (!wxWebView::IsBackendAvailable(wxASCII_STR(wxWebViewBackendEdge))) {
            throw Failure("O Microsoft Edge WebView2 Runtime não está instalado neste computador.");
        }
        _source = source;
        _on_message = std::move(on_message);
        _view = wxWebView::New(parent, wxID_ANY, wxASCII_STR(wxWebViewDefaultURLStr), wxDefaultPosition, wxDefaultSize,
                               wxASCII_STR(wxWebViewBackendEdge));
        if (_view == nullptr) return nullptr;
        _ready.tick = [this] { start_when_ready(); };
        _ready.Start(50);
        return _view;
    }

    wxWebView* create_web(wxWindow* parent, const std::string& address, const std::string&) override {
        if (!wxWebView::IsBackendAvailable(wxASCII_STR(wxWebViewBackendEdge))) {
            throw Failure("O Microsoft Edge WebView2 Runtime não está instalado neste computador.");
        }
        _view = wxWebView::New(parent, wxID_ANY, wxString::FromUTF8(address), wxDefaultPosition, wxDefaultSize,
                               wxASCII_STR(wxWebViewBackendEdge));
        if (_view == nullptr) return nullptr;
        _view->EnableAccessToDevTools(false);
        // Only the engine's objects are wanted: no host mapping, no scripts, no channel.
        _ready.tick = [this] {
            _core = static_cast<ICoreWebView2*>(_view != nullptr ? _view->GetNativeBackend() : nullptr);
            if (_core != nullptr) _ready.Stop();
        };
        _ready.Start(50);
        return _view;
    }

    // WebView2's OPERATION_CANCELED, which wx 3.2 tells as a cancelled load.
    bool load_cut_short(const wxWebViewEvent& error) const override {
        return error.GetInt() == wxWEBVIEW_NAV_ERR_USER_CANCELLED;
    }

    // about:blank, and whatever else of the about: scheme, is the backend's: never the page.
    bool is_own_load(const wxString& address) const override { return address.StartsWith("about:"); }
    bool take_own_load(const wxString& address) override { return is_own_load(address); }

    void run_script(const std::string& script) override {
        // ExecuteScript runs the text through the DevTools protocol, which a page's CSP does not govern.
        if (_core != nullptr) _core->ExecuteScript(wide(script).c_str(), nullptr);
    }

    void deliver(const std::string& reply) override {
        if (_core != nullptr) _core->PostWebMessageAsString(wide(reply).c_str());
    }

    void evaluate(const std::string& body, std::function<void(ScriptResult)> done) override {
        if (_core == nullptr) return done(ScriptResult{false, {}, "A página ainda não está pronta."});
        // ExecuteScript gives the value of the expression and does not wait for a promise.
        const std::string script = "(function () {" + body + "\n})()";
        auto* handler = new ScriptCompleted(std::move(done));
        _core->ExecuteScript(wide(script).c_str(), handler);
        handler->Release();
    }

    void add_start_script(const std::string& script) override {
        if (_core != nullptr) {
            _core->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), nullptr);
        } else {
            _start_scripts.push_back(script);
        }
    }

    std::uint64_t native_handle(wxWindow* frame) const override {
        return frame != nullptr ? static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(frame->GetHWND())) : 0;
    }

    void detach() override {
        _ready.Stop();
        if (_core != nullptr) _core->remove_WebMessageReceived(_message_token);
        _core = nullptr;
        _view = nullptr;
    }

private:
    // The engine's objects exist once wx has created them: map the host, add the scripts, listen
    // for the page's messages, then load the page.
    void start_when_ready() {
        _core = static_cast<ICoreWebView2*>(_view != nullptr ? _view->GetNativeBackend() : nullptr);
        if (_core == nullptr) return;
        _ready.Stop();
        ICoreWebView2_3* mapping = nullptr;
        if (SUCCEEDED(_core->QueryInterface(__uuidof(ICoreWebView2_3), reinterpret_cast<void**>(&mapping)))) {
            mapping->SetVirtualHostNameToFolderMapping(virtual_host, wide(path_to_utf8(_source.folder)).c_str(),
                                                       COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY_CORS);
            mapping->Release();
        }
        _core->AddScriptToExecuteOnDocumentCreated(wide(bootstrap_script()).c_str(), nullptr);
        for (const auto& script : _start_scripts) _core->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), nullptr);
        _start_scripts.clear();
        auto* handler = new MessageReceived(_on_message);
        _core->add_WebMessageReceived(handler, &_message_token);
        handler->Release();
        _view->LoadURL(wxString::FromUTF8(std::string(edge_origin) + "/" + _source.page));
    }

    // A timer without an owner reaches only its own Notify().
    struct ReadyTimer final : wxTimer {
        std::function<void()> tick;
        void Notify() override { tick(); }
    };

    ReadyTimer _ready;
    PageSource _source;
    std::function<void(std::string)> _on_message;
    wxWebView* _view = nullptr;
    ICoreWebView2* _core = nullptr;  // owned by wx's view
    EventRegistrationToken _message_token{};
    std::vector<std::string> _start_scripts;
};

}  // namespace

void prepare_process(const EngineSettings& settings) {
    if (settings.profile_folder.empty()) return;
    // wx 3.2 creates the controller itself, with no way to ask for InPrivate mode.
    if (settings.privacy == Privacy::private_mode) throw Failure("O modo privado não está disponível nesta janela.");
    platform::set_environment_variable("WEBVIEW2_USER_DATA_FOLDER", path_to_utf8(settings.profile_folder));
}

void start_engine(const EngineSettings&) {}

std::unique_ptr<Backend> make_backend() { return std::make_unique<EdgeBackend>(); }

std::optional<ScreenMetrics> screen_metrics() {
    const auto screen = platform::system_screen();
    if (!screen) return std::nullopt;
    return ScreenMetrics{screen->width, screen->height, screen->dpi};
}

}  // namespace tolvane::toolkit::wx
