#include "toolkit/win32/engine.h"

#include "core/failure.h"
#include "core/fs_text.h"
#include "platform/platform.h"
#include "platform/windows_text.h"

namespace tolvane::toolkit::win32 {

const char* const missing_runtime_text =
    "O programa precisa do Microsoft Edge WebView2 Runtime para mostrar a sua janela, e ele não está "
    "instalado neste computador (ou não pôde ser iniciado).\n\n"
    "Instale o \"Microsoft Edge WebView2 Runtime\" pela página da Microsoft:\n"
    "https://developer.microsoft.com/microsoft-edge/webview2/\n\n"
    "Depois abra o programa de novo.";

namespace {

using platform::windows_text::widen;

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                   ICoreWebView2EnvironmentOptions* options,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);
using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

// The engine's start, up to its first window, can take a few seconds on a cold machine.
constexpr DWORD start_limit_ms = 30000;

struct Loader {
    CreateEnvironment create = nullptr;
    AvailableVersion version = nullptr;
};

// From the program folder only: a DLL of that name elsewhere on the search path is not the program's.
Loader load_loader() {
    const std::filesystem::path file = platform::program_folder() / L"WebView2Loader.dll";
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) throw Failure(missing_runtime_text);
    Loader loader;
    loader.create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    loader.version = reinterpret_cast<AvailableVersion>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
    if (loader.create == nullptr || loader.version == nullptr) throw Failure(missing_runtime_text);
    return loader;
}

}  // namespace

bool pump_until(const std::function<bool()>& done, DWORD limit) {
    const ULONGLONG end = GetTickCount64() + limit;
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                return false;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

Engine::Engine(const EngineSettings& settings) {
    const Loader loader = load_loader();
    // No runtime installed: the loader finds no version, and says so without starting anything.
    CoText version;
    if (FAILED(loader.version(nullptr, version.put())) || *version.get() == L'\0') throw Failure(missing_runtime_text);
    // WebView2 has no private mode of its own for a whole environment.
    if (settings.privacy == Privacy::private_mode) throw Failure("O modo privado não está disponível nesta janela.");

    // The browser's extra switches (the autoplay policy the entry sets) come from
    // WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, which the environment reads by itself.
    const std::wstring profile = settings.profile_folder.empty() ? std::wstring() : settings.profile_folder.wstring();
    // Shared with the handler, which may still come after a start that was given up on.
    struct Waiting {
        bool finished = false;
        ComPtr<ICoreWebView2Environment> environment;
    };
    auto waiting = std::make_shared<Waiting>();
    const HRESULT started = loader.create(
        nullptr, profile.empty() ? nullptr : profile.c_str(), nullptr,
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [waiting](HRESULT result, ICoreWebView2Environment* environment) {
                if (SUCCEEDED(result) && environment != nullptr) {
                    waiting->environment = ComPtr<ICoreWebView2Environment>(environment);
                }
                waiting->finished = true;
                return S_OK;
            })
            .get());
    if (FAILED(started) || !pump_until([waiting] { return waiting->finished; }, start_limit_ms) ||
        !waiting->environment) {
        throw Failure(missing_runtime_text);
    }
    _environment = waiting->environment;
}

ComPtr<ICoreWebView2Controller> Engine::create_view(HWND parent) {
    auto finished = std::make_shared<bool>(false);
    auto controller = std::make_shared<ComPtr<ICoreWebView2Controller>>();
    const HRESULT started = _environment->CreateCoreWebView2Controller(
        parent, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                    [finished, controller](HRESULT result, ICoreWebView2Controller* created) {
                        if (SUCCEEDED(result) && created != nullptr) *controller = ComPtr<ICoreWebView2Controller>(created);
                        *finished = true;
                        return S_OK;
                    })
                    .get());
    if (FAILED(started) || !pump_until([finished] { return *finished; }, start_limit_ms) || !*controller) {
        throw Failure(missing_runtime_text);
    }
    return *controller;
}

}  // namespace tolvane::toolkit::win32
