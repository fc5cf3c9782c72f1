#pragma once
// The store browser's window over Win32: a frameless, hidden pop-up kept off the task bar, which a
// WebView2 view of the store page fills. The embedding code makes it a child of the store panel's
// window in the other process. UI thread, except show, destroy and evaluate, which go through the
// UI thread's queue.
#include <map>
#include <memory>
#include <vector>

#include "toolkit/main_window.h"
#include "toolkit/win32/view_window.h"

namespace tolvane::toolkit::win32 {

class Win32StoreWindow final : public StoreWindow, public ViewWindow, public std::enable_shared_from_this<Win32StoreWindow> {
public:
    // UI thread. Throws Failure when the view cannot be had.
    static std::shared_ptr<Win32StoreWindow> create(const StoreWindowSettings& settings, Views& views);

    // UI thread, as the loop starts: the before-show handlers.
    void before_show();
    bool gone() const { return _window == nullptr; }

    void on_before_show(std::function<void()> handler) override;
    void on_page_loaded(std::function<void(const PageLoad&)> handler) override;
    void evaluate(std::string body, std::function<void(ScriptResult)> done) override;
    std::uint64_t native_handle() const override;
    void fit(int width, int height) override;
    void reparented() override;
    void parent_moved() override;
    void set_view_visible(bool visible) override;
    void every(std::chrono::milliseconds interval, std::function<bool()> tick) override;
    void show() override;
    void destroy() override;

private:
    Win32StoreWindow() = default;
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) override;
    void destroyed() override;
    void post(std::function<void(Win32StoreWindow&)> work);

    std::vector<std::function<void()>> _before_show;
    std::vector<std::function<void(const PageLoad&)>> _page_loaded;
    std::map<UINT_PTR, std::function<bool()>> _tickers;
    UINT_PTR _next_timer = 1;
};

}  // namespace tolvane::toolkit::win32
