// The start-up benchmark's baseline: the least a wxWebView window can be. A frame with one
// wxWebView on a static page (file://, WebKit's defaults), which puts a few rows on screen and,
// one frame after they are laid out, writes the time (Date.now()) and the time its navigation began
// into its title; the program prints both: "painted <ms since the epoch> <navigation start>".
#include <wx/wx.h>
#include <wx/webview.h>

#include <cstdio>

namespace {

class Baseline final : public wxApp {
public:
    bool OnInit() override {
        if (argc < 2) return false;
        delete wxLog::SetActiveTarget(new wxLogStderr);
        auto* frame = new wxFrame(nullptr, wxID_ANY, "baseline", wxDefaultPosition, wxSize(1380, 940));
        wxWebView* view = wxWebView::New(frame, wxID_ANY, "file://" + argv[1]);
        view->Bind(wxEVT_WEBVIEW_TITLE_CHANGED, [](wxWebViewEvent& event) {
            const wxString title = event.GetString();
            if (title.StartsWith("painted:")) {
                wxString times = title.Mid(8);
                times.Replace(":", " ");
                std::printf("painted %s\n", static_cast<const char*>(times.utf8_str()));
                std::fflush(stdout);
            }
        });
        frame->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(Baseline);
