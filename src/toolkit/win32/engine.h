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
// The engine took longer than engine_answer_limit_ms to answer a step of its start.
extern const char* const engine_silent_text;
// The engine's start, up to its first window, can take a few seconds on a cold machine.
inline constexpr DWORD engine_answer_limit_ms = 30000;

// What the user is told when a step of the engine's start failed with `outcome`: the runtime's
// absence only when that is what the code says; otherwise that the page engine could not start,
// the reason where the code has one the user can act on, and the code itself. `profile` (the
// browser profile's folder, or empty) is named when the failure is the folder's.
std::string engine_failure_text(HRESULT outcome, const std::filesystem::path& profile);

// The two entry points of WebView2Loader.dll the program uses.
struct Loader {
    using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                       ICoreWebView2EnvironmentOptions* options,
                                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);
    using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);
    CreateEnvironment create = nullptr;
    AvailableVersion version = nullptr;
};

// Where the windows get their views: the engine, or a test's fake.
class Views {
public:
    virtual ~Views() = default;
    // A view in `parent`'s client area. Throws Failure when it cannot be had.
    virtual ComPtr<ICoreWebView2Controller> create_view(HWND parent) = 0;
};

class Engine final : public Views {
public:
    // On the UI thread, in its single-threaded COM apartment. Throws Failure: with
    // missing_runtime_text when the loader or the runtime is missing, with engine_failure_text's
    // when the environment does not start.
    explicit Engine(const EngineSettings& settings);
    // The same with the loader's entry points given (a test's).
    Engine(const EngineSettings& settings, const Loader& loader);

    ComPtr<ICoreWebView2Controller> create_view(HWND parent) override;

private:
    ComPtr<ICoreWebView2Environment> _environment;
    std::filesystem::path _profile;
};

// Runs the UI thread's messages until `done()` or `limit` has passed; false on the time limit.
// Returns early, false, when the loop is asked to end (WM_QUIT is put back for the real loop).
bool pump_until(const std::function<bool()>& done, DWORD limit);

}  // namespace tolvane::toolkit::win32
