#include "toolkit/wx/wx_panel.h"

#include <wx/app.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <cmath>

#include "toolkit/wx/backend.h"

namespace tolvane::toolkit::wx {

namespace {

class WxPanel final : public Panel {
public:
    WxPanel(wxWindow* frame, Backend& backend, Rgb colour, PanelPlacement placement, std::chrono::milliseconds refresh)
        : _frame(frame), _backend(backend), _placement(std::move(placement)) {
        _panel = new wxPanel(frame, wxID_ANY);
        _panel->SetBackgroundColour(wxColour(colour.red, colour.green, colour.blue));
        place();
        _panel->Raise();
        _follow.tick = [this] { place(); };
        _follow.Start(static_cast<int>(refresh.count()));
    }

    // The last owner may let go on another thread, after dispose(); wx is touched on the UI thread only.
    ~WxPanel() override {
        if (wxIsMainThread()) dispose();
    }

    std::uint64_t native_handle() const override { return _panel ? _backend.native_handle(_panel.get()) : 0; }

    void dispose() override {
        _follow.Stop();
        // The panel goes with its frame when the window closes first; the weak reference knows.
        if (_panel) _panel->Destroy();
        _panel = nullptr;
    }

private:
    // The placement works in device pixels; wx in its own units, which on GTK are device pixels
    // divided by the content scale (on Windows the two are the same).
    void place() {
        if (!_panel || !_frame) return;
        const double scale = _frame->GetContentScaleFactor();
        const wxSize client = _frame->GetClientSize();
        const int dpi = static_cast<int>(std::lround(96 * _frame->GetDPIScaleFactor()));
        const Bounds bounds = _placement(dpi, Size{static_cast<int>(client.x * scale), static_cast<int>(client.y * scale)});
        const wxRect wanted(static_cast<int>(bounds.left / scale), static_cast<int>(bounds.top / scale),
                            static_cast<int>(bounds.width / scale), static_cast<int>(bounds.height / scale));
        if (_panel->GetRect() != wanted) _panel->SetSize(wanted);
    }

    // A timer without an owner reaches only its own Notify().
    struct Follow final : wxTimer {
        std::function<void()> tick;
        void Notify() override { tick(); }
    };

    wxWeakRef<wxWindow> _frame;
    Backend& _backend;
    PanelPlacement _placement;
    wxWeakRef<wxPanel> _panel;
    Follow _follow;
};

}  // namespace

std::shared_ptr<Panel> make_panel(wxWindow* frame, Backend& backend, Rgb colour, PanelPlacement placement,
                                  std::chrono::milliseconds refresh) {
    return std::make_shared<WxPanel>(frame, backend, colour, std::move(placement), refresh);
}

}  // namespace tolvane::toolkit::wx
