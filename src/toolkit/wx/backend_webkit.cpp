// The WebKitGTK engine under wxWebView (Linux). wxWidgets 3.2 leaves most of what this program
// needs to WebKit itself, so the view's WebKit object is used directly for: the profile folder, the
// app:// scheme, the call channel and script runs without eval, requests for new windows, and
// telling a failed load from one that was cut short.
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <wx/webview.h>
#include <wx/window.h>

#include <clocale>
#include <cstdlib>
#include <string_view>

#include "core/fs_text.h"
#include "core/json_file.h"
#include "toolkit/app_files.h"
#include "toolkit/bridge_script.h"
#include "toolkit/wx/backend.h"

namespace {

// Set once, on the UI thread, before the first web view exists.
WebKitWebContext* app_context = nullptr;
std::filesystem::path app_root;
// The app page's document, and what is placed in it as it is served.
std::filesystem::path app_page;
std::function<std::string()> app_start_payload;

void finish_with_missing_file(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
                                        "Arquivo não encontrado.");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// app://local/<path>: a file of the page's folder, or "not found" for anything else. Runs on the
// UI thread; the page's files are small.
void serve_app_file(WebKitURISchemeRequest* request, gpointer) {
    const auto file = tolvane::toolkit::app_file(app_root, tolvane::toolkit::app_origin,
                                                 webkit_uri_scheme_request_get_uri(request));
    if (!file) return finish_with_missing_file(request);
    std::string bytes;
    try {
        bytes = tolvane::read_file_bytes(*file, tolvane::shipped_file_limit);
    } catch (...) {
        return finish_with_missing_file(request);
    }
    if (app_start_payload && *file == app_page) {
        try {
            const std::string payload = app_start_payload();
            bytes = tolvane::toolkit::with_start_payload(std::move(bytes), payload);
        } catch (...) {
            // The page asks for the payload itself, and says why it has none.
        }
    }
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
    webkit_uri_scheme_response_set_content_type(response, std::string(tolvane::toolkit::media_type(*file)).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

// wx 3.2's handler of WebKit's "create" signal returns the same view, which aborts WebKitGTK 2.50
// on window.open or a link with a target. This one tells the wx view what was asked, with the
// event that wx sends on its other engines, and creates nothing: NULL tells WebKit so.
GtkWidget* pass_on_new_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* view = static_cast<wxWebView*>(data);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    wxWebViewEvent event(wxEVT_WEBVIEW_NEWWINDOW, view->GetId(), wxString::FromUTF8(address != nullptr ? address : ""),
                         wxString(),
                         webkit_navigation_action_is_user_gesture(action) ? wxWEBVIEW_NAV_ACTION_USER
                                                                          : wxWEBVIEW_NAV_ACTION_OTHER);
    event.SetEventObject(view);
    view->HandleWindowEvent(event);
    return nullptr;
}

// The errors after which WebKitGTK shows no error page of its own: the load was stopped, by the
// next one or by a policy decision (a download, a response that is not shown), not failed.
bool cut_short(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

gboolean keep_widget(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

WebKitUserScript* start_script(const std::string& source) {
    // Only the app page's top frame gets it: a frame of another origin never sees the channel.
    static const std::string pattern = std::string(tolvane::toolkit::app_origin) + "/*";
    const gchar* allowed[] = {pattern.c_str(), nullptr};
    return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
}

}  // namespace

// wxWidgets 3.2 creates its view with webkit_web_view_new(), which ties it to WebKit's default
// context and so to the profile that every WebKitGTK program shares (~/.local/share/webkitgtk).
// The executable's own definition comes first in the dynamic linker's search order, so wx's call
// lands here, and the view gets this program's context, whose data manager keeps the profile in
// the folder the entry gave. (wx 3.3 has wxWebViewConfiguration::SetDataPath for this.)
extern "C" GtkWidget* webkit_web_view_new() {
    if (app_context == nullptr) return webkit_web_view_new_with_context(webkit_web_context_get_default());
    GtkWidget* view = webkit_web_view_new_with_context(app_context);
    // Drawn by the CPU, without compositing: the page is a plain list, and on a machine without a
    // GPU (Mesa's software GL) the composited screen lagged more than a second behind the page,
    // while this mode shows each frame as it is painted and needs less memory. Set here, before
    // wx starts the first load: changed later, it drops the load under way.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return view;
}

namespace tolvane::toolkit::wx {

namespace {

class WebKitBackend final : public Backend {
public:
    ~WebKitBackend() override { stop_watching_failures(); }

    wxWebView* create(wxWindow* parent, const PageSource& source,
                      std::function<void(std::string message)> on_message) override {
        app_root = source.folder;
        app_page = source.folder / tolvane::path_from_utf8(source.page);
        app_start_payload = source.start_payload;
        _on_message = std::move(on_message);
        wxWebView* view = new_view(parent, app_address(source.page), source.background);
        if (view == nullptr) return nullptr;

        // The load that New() started waits for the main loop, so the bootstrap and the channel
        // are in place before the page's document exists.
        add_start_script(std::string(bootstrap_script()));
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(_web);
        const std::string signal = "script-message-received::" + std::string(message_channel);
        g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), this);
        webkit_user_content_manager_register_script_message_handler(content, std::string(message_channel).c_str());
        return view;
    }

    wxWebView* create_web(wxWindow* parent, const std::string& address, const std::string& background) override {
        wxWebView* view = new_view(parent, address, background);
        if (view == nullptr) return nullptr;
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(_web), FALSE);
        // The store window lives inside another process's window, which may go at any moment and
        // take this window's X window with it. GTK would then destroy the frame's widget under wx;
        // the frame is closed by the program itself instead, at its next look at the host.
        if (GtkWidget* frame = parent->GetHandle()) g_signal_connect(frame, "destroy-event", G_CALLBACK(keep_widget), nullptr);
        return view;
    }

    bool load_cut_short(const wxWebViewEvent&) const override { return _last_failure_cut_short; }
    bool load_failed_after_commit() const override { return _last_failure_committed; }

    bool is_own_load(const wxString&) const override { return false; }
    bool take_own_load(const wxString&) override { return false; }

    void run_script(const std::string& script) override {
        if (_web == nullptr) return;
        // WebKit's own call, unlike wxWebView::RunScript, runs the text as it is, not through eval,
        // so a page whose Content-Security-Policy refuses 'unsafe-eval' still runs it.
        webkit_web_view_evaluate_javascript(_web, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    void deliver(const std::string& reply) override { run_script(reply_script(reply)); }

    void evaluate(const std::string& body, std::function<void(ScriptResult)> done) override {
        if (_web == nullptr) {
            done(ScriptResult{false, {}, "A janela foi fechada."});
            return;
        }
        webkit_web_view_call_async_javascript_function(_web, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                       nullptr, nullptr, nullptr, on_evaluated,
                                                       new std::function<void(ScriptResult)>(std::move(done)));
    }

    void add_start_script(const std::string& script) override {
        if (_web == nullptr) return;
        WebKitUserScript* user_script = start_script(script);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(_web), user_script);
        webkit_user_script_unref(user_script);
    }

    std::uint64_t native_handle(wxWindow* window_of_wx) const override {
        GtkWidget* widget = window_of_wx != nullptr ? window_of_wx->GetHandle() : nullptr;
        if (widget == nullptr) return 0;
        // A child's GDK window is drawn into its parent's X window until it is made native, and
        // another process can only be handed a real X window.
        if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
        GdkWindow* window = gtk_widget_get_window(widget);
        if (window == nullptr || !GDK_IS_X11_WINDOW(window) || !gdk_window_ensure_native(window)) return 0;
        return static_cast<std::uint64_t>(gdk_x11_window_get_xid(window));
    }

    void detach() override {
        stop_watching_failures();
        if (_web == nullptr) return;
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(_web), this);
        _web = nullptr;
    }

private:
    // The view of wx with WebKit's own "create" handling in place of wx's, and the background.
    wxWebView* new_view(wxWindow* parent, const std::string& address, const std::string& background) {
        wxWebView* view = wxWebView::New(parent, wxID_ANY, wxString::FromUTF8(address), wxDefaultPosition,
                                         wxDefaultSize, wxASCII_STR(wxWebViewBackendWebKit));
        if (view == nullptr) return nullptr;
        _web = WEBKIT_WEB_VIEW(view->GetNativeBackend());
        // (g_signal_handlers_disconnect_matched matches nothing by signal id alone.)
        const guint create = g_signal_lookup("create", WEBKIT_TYPE_WEB_VIEW);
        while (const gulong handler = g_signal_handler_find(_web, G_SIGNAL_MATCH_ID, create, 0, nullptr, nullptr, nullptr)) {
            g_signal_handler_disconnect(_web, handler);
        }
        g_signal_connect(_web, "create", G_CALLBACK(pass_on_new_view), view);
        // wx's event of a failed load tells too little to judge it: its kind comes from the
        // error's domain by name, and wx 3.2's names are not WebKitGTK 2.50's ("WebKitNetworkError"),
        // so even a cancelled load is "other"; its message is in the desktop's language. So the
        // error itself is looked at: an emission hook runs before every handler of the signal,
        // wx's among them, so it is judged before wx tells it.
        if (_failure_hook == 0) {
            _failure_hook = g_signal_add_emission_hook(g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), 0,
                                                       on_load_failed, this, nullptr);
        }
        GdkRGBA colour;
        if (gdk_rgba_parse(&colour, background.c_str())) webkit_web_view_set_background_color(_web, &colour);
        return view;
    }

    // The handler has no way to tell which frame posted; the top document's address is what WebKit
    // tells, so a message counts only while the app page is shown. (The bootstrap is in the app
    // page's top frame alone, and the page allows no frames of other origins.)
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<WebKitBackend*>(data);
        if (self->_web == nullptr) return;
        if (!message_is_from_app_page(webkit_web_view_get_uri(self->_web))) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        gchar* text = jsc_value_to_string(value);
        std::string message(text != nullptr ? text : "");
        g_free(text);
        self->_on_message(std::move(message));
    }

    // Every view's failed loads pass here (a hook is the signal's, not a view's); only this
    // backend's view is judged.
    static gboolean on_load_failed(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
        auto* self = static_cast<WebKitBackend*>(data);
        // The view, the load event, the failing address, the error.
        if (count >= 4 && self->_web != nullptr && g_value_get_object(&values[0]) == self->_web) {
            self->_last_failure_cut_short = cut_short(static_cast<const GError*>(g_value_get_boxed(&values[3])));
            self->_last_failure_committed = g_value_get_enum(&values[1]) == WEBKIT_LOAD_COMMITTED;
        }
        return TRUE;  // stays for the next failure
    }

    void stop_watching_failures() {
        if (_failure_hook == 0) return;
        g_signal_remove_emission_hook(g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), _failure_hook);
        _failure_hook = 0;
    }

    static void on_evaluated(GObject* source, GAsyncResult* outcome, gpointer data) {
        std::unique_ptr<std::function<void(ScriptResult)>> done(static_cast<std::function<void(ScriptResult)>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), outcome, &error);
        ScriptResult result;
        if (value == nullptr) {
            result.error = error != nullptr ? error->message : "O script falhou.";
            if (error != nullptr) g_error_free(error);
        } else {
            gchar* json = jsc_value_to_json(value, 0);
            result.ok = true;
            result.value = json != nullptr ? json : "null";  // undefined has no JSON form
            g_free(json);
            g_object_unref(value);
        }
        (*done)(std::move(result));
    }

    WebKitWebView* _web = nullptr;
    std::function<void(std::string)> _on_message;
    gulong _failure_hook = 0;
    bool _last_failure_cut_short = false;
    bool _last_failure_committed = false;
};

}  // namespace

void prepare_process(const EngineSettings&) {
    // GTK's dialogs take their labels from gettext. The program speaks Portuguese whatever the
    // desktop's language; LANGUAGE picks the translation without touching the rest of the locale.
    setenv("LANGUAGE", "pt_BR:pt", 1);
    // gettext ignores LANGUAGE under the "C" locale (and a locale that is not installed falls back
    // to it); C.UTF-8 is always there and lets the translation through.
    const char* locale = std::setlocale(LC_ALL, "");
    const std::string_view messages = locale != nullptr ? std::setlocale(LC_MESSAGES, nullptr) : "C";
    if (messages == "C" || messages == "POSIX") setenv("LC_ALL", "C.UTF-8", 1);
}

void start_engine(const EngineSettings& settings) {
    WebKitWebsiteDataManager* manager = nullptr;
    if (settings.privacy == Privacy::private_mode) {
        manager = webkit_website_data_manager_new_ephemeral();
    } else {
        const std::string data = path_to_utf8(settings.profile_folder);
        const std::string cache = path_to_utf8(settings.profile_folder / "cache");
        manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                  cache.c_str(), nullptr);
        // Cookies live in memory unless they are given a file.
        std::error_code ignored;
        std::filesystem::create_directories(settings.profile_folder, ignored);
        const std::string cookies = path_to_utf8(settings.profile_folder / "cookies.sqlite");
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    app_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // The page speaks Portuguese: navigator.language and the Intl defaults say so too.
    const gchar* languages[] = {"pt-BR", nullptr};
    webkit_web_context_set_preferred_languages(app_context, languages);
    // The page is local: no cache to keep, less memory.
    webkit_web_context_set_cache_model(app_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The store browser shows remote pages only: the app scheme does not exist for it.
    if (settings.pages == Pages::web_only) return;
    webkit_web_context_register_uri_scheme(app_context, std::string(app_scheme).c_str(), serve_app_file, nullptr,
                                           nullptr);
    // A secure context, as https would be: the page gets the APIs that browsers keep for those.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(app_context),
                                                          std::string(app_scheme).c_str());
}

std::unique_ptr<Backend> make_backend() { return std::make_unique<WebKitBackend>(); }

std::optional<ScreenMetrics> screen_metrics() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    // GDK gives the geometry in its own (logical) pixels; the size rule divides by the scale.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return ScreenMetrics{geometry.width * scale, geometry.height * scale, 96 * scale};
}

}  // namespace tolvane::toolkit::wx
