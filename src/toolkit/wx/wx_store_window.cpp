#include "toolkit/wx/wx_store_window.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/webview.h>

#include <utility>

#include "core/failure.h"
#include "toolkit/wx/wx_main_window.h"

namespace tolvane::toolkit::wx {

namespace {

wxString from_utf8(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

}  // namespace

// A timer without an owner reaches only its own Notify().
struct WxStoreWindow::Ticker final : wxTimer {
    std::function<bool()> tick;
    void Notify() override {
        if (!tick()) Stop();
    }
};

WxStoreWindow::WxStoreWindow(const StoreWindowSettings& settings) : _backend(make_backend()) {
    // Frameless and off the task bar: it is shown only as a part of the main window's panel.
    _frame = new wxFrame(nullptr, wxID_ANY, from_utf8(settings.title), wxDefaultPosition, wxDefaultSize,
                         wxBORDER_NONE | wxFRAME_NO_TASKBAR);
    _frame->SetBackgroundColour(wxColour(from_utf8(settings.background)));
    try {
        _view = _backend->create_web(_frame, settings.address, settings.background);
    } catch (...) {
        _frame->Destroy();
        _frame = nullptr;
        throw;
    }
    if (_view == nullptr) {
        _frame->Destroy();
        _frame = nullptr;
        throw Failure("Não foi possível criar a área da página na janela da loja.");
    }
    _view->EnableAccessToDevTools(false);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(_view, 1, wxEXPAND);
    _frame->SetSizer(sizer);
    _frame->SetMinSize(_frame->FromDIP(wxSize(settings.minimum_size.width, settings.minimum_size.height)));
    _frame->SetSize(_frame->FromDIP(wxSize(settings.size.width, settings.size.height)));

    // A failed load is told as such once: WebKitGTK follows its error with finished loads of its
    // error page (without an address, then with the failed one) before any new navigation.
    _view->Bind(wxEVT_WEBVIEW_NAVIGATING, [this](wxWebViewEvent& event) {
        _failed = false;
        ++_navigations;
        event.Skip();
    });
    _view->Bind(wxEVT_WEBVIEW_ERROR, [this](wxWebViewEvent& event) {
        if (_backend->load_cut_short(event)) {
            // WebKitGTK ends the stopped load with a finished load in the same dispatch, before the
            // next page has any; that one is no page loaded of its own.
            _cut_short = true;
            post([](WxStoreWindow& window) { window._cut_short = false; });
            PageLoad stopped;
            stopped.engine_success = false;
            // The user followed a link before the page had loaded, or the page moved on by itself:
            // another navigation went ahead meanwhile, and the next load tells. Else the load was
            // stopped where it stood (window.stop(), a link to a download): the page shown, if it
            // has one, is what the probe judges.
            stopped.superseded = _navigations > 1 || !(_backend->load_failed_after_commit() || _page_shown);
            _navigations = stopped.superseded && _navigations > 1 ? 1 : 0;
            return page_loaded(stopped);
        }
        _navigations = 0;
        // WebKitGTK's error page holds the error's text alone: nothing the page's probe could tell
        // from a store page that happens to be empty, so the engine's word is taken for it.
        _failed = true;
        PageLoad failed;
        failed.engine_error_page = true;
        failed.engine_success = false;
        page_loaded(failed);
    });
    _view->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent&) {
        if (std::exchange(_cut_short, false) || _failed) return;
        _navigations = 0;
        _page_shown = true;
        page_loaded(PageLoad{});
    });
    // The store opens no other window, and hands nothing to the user's browser: the web page that a
    // link with a target or window.open asks for loads here, as the next page of the visit. Loaded
    // after the engine's request has been answered, not inside it.
    _view->Bind(wxEVT_WEBVIEW_NEWWINDOW, [this](wxWebViewEvent& event) {
        // wx 3.2 creates nothing after this event; from 3.3 on, Edge makes a child view of an
        // event that is not vetoed.
        event.Veto();
        const wxString address = event.GetURL();
        // Web pages only. A load started here is the program's, which the engine lets reach what
        // no page may open itself (file:, for one); window.open() without an address, or with
        // about:blank to be written into, has no page either.
        const wxString scheme = address.BeforeFirst(':').Lower();
        if (scheme != "https" && scheme != "http") return;
        post([address](WxStoreWindow& window) {
            if (window._view != nullptr) window._view->LoadURL(address);
        });
    });
    _frame->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { gone_now(); });
}

WxStoreWindow::~WxStoreWindow() = default;

void WxStoreWindow::before_show() {
    for (const auto& handler : _before_show) {
        if (_frame == nullptr) return;
        handler();
    }
}

void WxStoreWindow::on_before_show(std::function<void()> handler) { _before_show.push_back(std::move(handler)); }
void WxStoreWindow::on_page_loaded(std::function<void(const PageLoad&)> handler) {
    _page_loaded.push_back(std::move(handler));
}

void WxStoreWindow::page_loaded(const PageLoad& load) {
    for (const auto& handler : _page_loaded) {
        try {
            handler(load);
        } catch (...) {
        }
    }
}

void WxStoreWindow::post(std::function<void(WxStoreWindow&)> work) {
    if (wxTheApp == nullptr) return;
    wxTheApp->CallAfter([self = weak_from_this(), work = std::move(work)] {
        if (const auto window = self.lock(); window && window->_frame != nullptr) work(*window);
    });
}

void WxStoreWindow::evaluate(std::string body, std::function<void(ScriptResult)> done) {
    if (wxTheApp == nullptr) return done(ScriptResult{false, {}, "A janela foi fechada."});
    wxTheApp->CallAfter([self = weak_from_this(), body = std::move(body), done = std::move(done)] {
        const auto window = self.lock();
        if (!window || window->_view == nullptr) return done(ScriptResult{false, {}, "A janela foi fechada."});
        window->_backend->evaluate(body, done);
    });
}

std::uint64_t WxStoreWindow::native_handle() const { return _backend->native_handle(_frame); }

void WxStoreWindow::fit(int width, int height) {
    if (_frame == nullptr) return;
    // wx works in its own units, which on GTK are device pixels divided by the content scale.
    const double scale = _frame->GetContentScaleFactor();
    // At the parent's top-left corner, as the native call placed it: a position of wx's own
    // (screen coordinates of a top-level window) would move it away inside its new parent.
    _frame->SetSize(0, 0, static_cast<int>(width / scale), static_cast<int>(height / scale));
    // GTK keeps the view at its first tiny allocation until told to lay the frame out again.
    _frame->Layout();
    _frame->SendSizeEvent();
}

void WxStoreWindow::every(std::chrono::milliseconds interval, std::function<bool()> tick) {
    auto ticker = std::make_unique<Ticker>();
    ticker->tick = std::move(tick);
    ticker->Start(static_cast<int>(interval.count()));
    _tickers.push_back(std::move(ticker));
}

void WxStoreWindow::show() {
    post([](WxStoreWindow& window) { window._frame->Show(); });
}

void WxStoreWindow::destroy() {
    post([](WxStoreWindow& window) { window.gone_now(); });
}

void WxStoreWindow::gone_now() {
    for (const auto& ticker : _tickers) ticker->Stop();
    if (_frame != nullptr) release_frame(*_backend, _view, _frame);
}

}  // namespace tolvane::toolkit::wx
