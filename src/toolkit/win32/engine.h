#pragma once
// The WebView2 engine of the process: WebView2Loader.dll from the program folder, loaded at run
// time, the environment with the profile folder, and the views created in it. Creation is
// asynchronous in WebView2; these wait for it on the UI thread, running its messages meanwhile, so
// a runtime that is missing or does not start is a Failure of the start rather than a window that
// never fills.
#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <string>

#include "toolkit/main_window.h"
#include "toolkit/win32/com.h"

namespace tolvane::toolkit::win32 {

// The text of the box that tells the user what to install.
extern const char* const missing_runtime_text;

// Where the windows get their views: the engine, or a test's fake.
class Views {
public:
    virtual ~Views() = default;
    // A view in `parent`'s client area. Throws Failure when it cannot be had.
    virtual ComPtr<ICoreWebView2Controller> create_view(HWND parent) = 0;
};

class Engine final : public Views {
public:
    // On the UI thread, in its single-threaded COM apartment. Throws Failure (with
    // missing_runtime_text) when the loader or the runtime is missing or the environment does not
    // start.
    explicit Engine(const EngineSettings& settings);

    ComPtr<ICoreWebView2Controller> create_view(HWND parent) override;

private:
    ComPtr<ICoreWebView2Environment> _environment;
};

// Runs the UI thread's messages until `done()` or `limit` has passed; false on the time limit.
// Returns early, false, when the loop is asked to end (WM_QUIT is put back for the real loop).
bool pump_until(const std::function<bool()>& done, DWORD limit);

}  // namespace tolvane::toolkit::win32
