#pragma once
// The store browser's window over wxWidgets: a frameless wxFrame, kept off the task bar, holding
// one wxWebView of the store page. Like the main window, the frame and its handlers belong to the
// UI thread; show, destroy and evaluate reach it through wxWidgets' CallAfter.
#include <memory>
#include <vector>

#include "toolkit/main_window.h"
#include "toolkit/wx/backend.h"

class wxFrame;
class wxWebView;

namespace tolvane::toolkit::wx {

class WxStoreWindow final : public StoreWindow, public std::enable_shared_from_this<WxStoreWindow> {
public:
    // UI thread. Fails with a Failure when the web view cannot be created.
    explicit WxStoreWindow(const StoreWindowSettings& settings);
    ~WxStoreWindow() override;

    // UI thread, as the loop starts: the before-show handlers.
    void before_show();
    bool gone() const { return _frame == nullptr; }

    void on_before_show(std::function<void()> handler) override;
    void on_page_loaded(std::function<void(const PageLoad&)> handler) override;
    void evaluate(std::string body, std::function<void(ScriptResult)> done) override;
    std::uint64_t native_handle() const override;
    void fit(int width, int height) override;
    void every(std::chrono::milliseconds interval, std::function<bool()> tick) override;
    void show() override;
    void destroy() override;

private:
    void post(std::function<void(WxStoreWindow&)> work);
    void page_loaded(const PageLoad& load);
    void gone_now();

    struct Ticker;
    std::unique_ptr<Backend> _backend;
    wxFrame* _frame = nullptr;
    wxWebView* _view = nullptr;
    std::vector<std::function<void()>> _before_show;
    std::vector<std::function<void(const PageLoad&)>> _page_loaded;
    bool _failed = false;      // the last load failed; until the next navigation
    bool _cut_short = false;   // a load was just stopped; its own finish is still to come
    int _navigations = 0;      // navigations that went ahead since the last load ended
    bool _page_shown = false;  // a page has loaded in the window
    std::vector<std::unique_ptr<Ticker>> _tickers;
};

}  // namespace tolvane::toolkit::wx
