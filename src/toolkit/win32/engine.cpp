/*
 * Loads WebView2Loader.dll at run time, starts the WebView2 environment through it and creates
 * page views in that environment. WebView2 answers both requests later, through a completion
 * handler, so each request is followed by pump_until, which dispatches the thread's messages until
 * the handler has filled a shared record. A refused call, a failed answer, no answer in time and a
 * success without an object each end in a Failure whose text is put together here. An Engine has
 * to be constructed before create_view can be asked for a view, because the constructor supplies
 * the environment used there.
 */
#include "toolkit/win32/engine.h"

#include <cstdio>

#include "core/failure.h"
#include "core/fs_text.h"
#include "platform/platform.h"
#include "platform/windows_text.h"

namespace tolvane::toolkit::win32 {

// Visible to other sources only through the extern declaration in the header: a const pointer at
// namespace scope would otherwise have internal linkage.
const char* const missing_runtime_text =
    "O programa precisa do Microsoft Edge WebView2 Runtime para mostrar a sua janela, e ele não está "
    "instalado neste computador.\n\n"
    "Instale o \"Microsoft Edge WebView2 Runtime\" pela página da Microsoft:\n"
    "https://developer.microsoft.com/microsoft-edge/webview2/\n\n"
    "Depois abra o programa de novo.";

// The 30 seconds are written into the sentence, so a change of engine_answer_limit_ms (30000) has
// to be made here as well.
const char* const engine_silent_text =
    "Não foi possível iniciar o mecanismo da página (Microsoft Edge WebView2): ele não respondeu em 30 "
    "segundos.\n\nFeche o programa, espere um pouco e abra-o de novo.";

namespace {

using platform::windows_text::widen;

// Eight hex digits, zero-padded: "0x", the digits and the terminator take 11 of the 16 characters.
// Win32 error 2 wrapped as an HRESULT prints as 0x80070002.
std::string hex_code(HRESULT outcome) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(outcome));
    return code;
}

// Takes a plain Win32 error and wraps it, so the code shown has the same form as the engine's: 126
// becomes 0x8007007E.
std::string missing_loader_text(const std::filesystem::path& file, DWORD error) {
    return "Não foi possível iniciar o mecanismo da página (Microsoft Edge WebView2): falta ou está danificado um "
           "arquivo do programa.\n\nArquivo: " +
           path_to_utf8(file) + "\nCódigo do erro: " + hex_code(HRESULT_FROM_WIN32(error)) +
           ".\n\nInstale o programa de novo.";
}

// From the program folder only: a DLL of that name elsewhere on the search path is not the program's.
Loader load_loader() {
    const std::filesystem::path file = platform::program_folder() / L"WebView2Loader.dll";
    // With this flag the search for the DLL's own dependencies starts in its folder, not in the
    // executable's.
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The program's own file: whether the runtime is there is not known yet.
    if (module == nullptr) throw Failure(missing_loader_text(file, GetLastError()));
    // The module stays loaded: both pointers lead into it, and a FreeLibrary here would leave them
    // dangling.
    Loader loader;
    loader.create = reinterpret_cast<Loader::CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    loader.version = reinterpret_cast<Loader::AvailableVersion>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
    // A DLL that loads but lacks either entry point is reported like a damaged file, with
    // 0x8007007F as its code.
    if (loader.create == nullptr || loader.version == nullptr) throw Failure(missing_loader_text(file, ERROR_PROC_NOT_FOUND));
    return loader;
}

}  // namespace

std::string engine_failure_text(HRESULT outcome, const std::filesystem::path& profile) {
    // The loader's own words for a runtime that is not there (or was removed while in use).
    if (outcome == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || outcome == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED)) {
        return missing_runtime_text;
    }
    // Reasons that lie in the profile's folder, which the user can go and look at.
    const char* folder_reason = nullptr;
    // E_ACCESSDENIED is 0x80070005, the same value as the wrapped Win32 access-denied error, so
    // one comparison covers both.
    if (outcome == E_ACCESSDENIED) {
        folder_reason = "o Windows não deixou criar ou usar a pasta de dados da janela";
    } else if (outcome == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) || outcome == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)) {
        folder_reason = "um arquivo ocupa o lugar da pasta de dados da janela";
    } else if (outcome == HRESULT_FROM_WIN32(ERROR_DISK_FULL) || outcome == HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL)) {
        folder_reason = "não há espaço livre no disco (ou há versões antigas demais do WebView2 Runtime esperando "
                        "para serem removidas)";
    } else if (outcome == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) || outcome == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)) {
        folder_reason = "a pasta de dados da janela está em uso por outra cópia do programa";
    }
    std::string text = "Não foi possível iniciar o mecanismo da página (Microsoft Edge WebView2)";
    text += folder_reason != nullptr ? std::string(": ") + folder_reason + "." : std::string(".");
    // The folder is named only beside a reason that concerns it; with any other code the profile
    // is ignored.
    if (folder_reason != nullptr && !profile.empty()) text += "\n\nPasta: " + path_to_utf8(profile);
    text += "\n\nCódigo do erro: " + hex_code(outcome) + ".";
    // Closing other copies helps only when the folder is in use, so this test must match the one
    // that chose that reason above.
    text += outcome == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) || outcome == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)
                ? "\n\nFeche as outras cópias do programa e abra-o de novo."
                : "\n\nSe acontecer de novo, reinicie o computador ou reinstale o Microsoft Edge WebView2 Runtime.";
    return text;
}

bool pump_until(const std::function<bool()>& done, DWORD limit) {
    // The 64-bit tick count does not wrap in practice, and since now is below end at the wait, the
    // remainder is between 1 and limit and fits a DWORD. With a limit of 0, done() is asked once
    // and the messages are left alone.
    const ULONGLONG end = GetTickCount64() + limit;
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return false;
        // No handles, so only messages or the time limit end the wait. MWMO_INPUTAVAILABLE makes
        // it return for input already seen but still queued, which it would otherwise sleep on.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        // done() is asked again before each message, so once the answer is in, the rest of the
        // queue is left for the caller's loop.
        while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // PeekMessageW has taken WM_QUIT off the queue; posting it again with the same
                // exit code lets the outer loop end too.
                PostQuitMessage(static_cast<int>(message.wParam));
                return false;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

Engine::Engine(const EngineSettings& settings) : Engine(settings, load_loader()) {}

Engine::Engine(const EngineSettings& settings, const Loader& loader) : _profile(settings.profile_folder) {
    // No runtime installed: the loader finds no version, and says so without starting anything.
    CoText version;
    // The text is read only if the call succeeded, thanks to the short circuit. The null folder
    // means the installed runtime, as in the create call below, so both look for the same one.
    if (FAILED(loader.version(nullptr, version.put())) || *version.get() == L'\0') throw Failure(missing_runtime_text);
    // WebView2 has no private mode of its own for a whole environment.
    if (settings.privacy == Privacy::private_mode) throw Failure("O modo privado não está disponível nesta janela.");

    // The browser's extra switches (the autoplay policy the entry sets) come from
    // WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, which the environment reads by itself.
    const std::wstring profile = settings.profile_folder.empty() ? std::wstring() : settings.profile_folder.wstring();
    // Shared with the handler, which may still come after a start that was given up on.
    struct Waiting {
        bool finished = false;
        // E_PENDING is itself a failure code, so a record nobody has filled cannot pass for a
        // success.
        HRESULT outcome = E_PENDING;
        ComPtr<ICoreWebView2Environment> environment;
    };
    auto waiting = std::make_shared<Waiting>();
    const HRESULT started = loader.create(
        nullptr, profile.empty() ? nullptr : profile.c_str(), nullptr,
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [waiting](HRESULT result, ICoreWebView2Environment* environment) {
                waiting->outcome = result;
                if (SUCCEEDED(result) && environment != nullptr) {
                    waiting->environment = ComPtr<ICoreWebView2Environment>(environment);
                }
                // Set on failure too, so that a failed start ends the wait at once instead of
                // using up the limit.
                waiting->finished = true;
                return S_OK;
            })
            .get());
    // A call refused outright is reported here, without waiting for a handler.
    if (FAILED(started)) throw Failure(engine_failure_text(started, settings.profile_folder));
    if (!pump_until([waiting] { return waiting->finished; }, engine_answer_limit_ms)) throw Failure(engine_silent_text);
    if (FAILED(waiting->outcome)) throw Failure(engine_failure_text(waiting->outcome, settings.profile_folder));
    if (!waiting->environment) throw Failure(engine_failure_text(E_POINTER, {}));
    // Assigned only after every check, so create_view can use _environment without testing it.
    _environment = waiting->environment;
}

// Messages are dispatched during the wait, so window procedures, the parent's included, can run
// before this returns. Each call has its own record, which keeps nested calls from mixing their
// answers.
ComPtr<ICoreWebView2Controller> Engine::create_view(HWND parent) {
    struct Waiting {
        bool finished = false;
        HRESULT outcome = E_PENDING;
        ComPtr<ICoreWebView2Controller> controller;
    };
    auto waiting = std::make_shared<Waiting>();
    const HRESULT started = _environment->CreateCoreWebView2Controller(
        parent, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                    [waiting](HRESULT result, ICoreWebView2Controller* created) {
                        waiting->outcome = result;
                        if (SUCCEEDED(result) && created != nullptr) {
                            waiting->controller = ComPtr<ICoreWebView2Controller>(created);
                        }
                        waiting->finished = true;
                        return S_OK;
                    })
                    .get());
    // The view's browser process works in the profile's folder too.
    if (FAILED(started)) throw Failure(engine_failure_text(started, _profile));
    // The limit starts afresh for this step: 30 seconds for the environment, then another 30 for
    // each view.
    if (!pump_until([waiting] { return waiting->finished; }, engine_answer_limit_ms)) throw Failure(engine_silent_text);
    if (FAILED(waiting->outcome)) throw Failure(engine_failure_text(waiting->outcome, _profile));
    if (!waiting->controller) throw Failure(engine_failure_text(E_POINTER, {}));
    return waiting->controller;
}

}  // namespace tolvane::toolkit::win32
