// tolvane-wine-helper: the other process of the Windows tests.
//   TOLVANE_HELPER_RECORD=<file> set: writes its arguments, as the C runtime split them, to <file>
//     (UTF-8, each one ended by a NUL byte), whole or not at all, and ends.
//   mutex <name>: opens the named mutex as the program does and ends with the error code that
//     CreateMutexW left (ERROR_ALREADY_EXISTS when another process holds it).
//   hold <name> <milliseconds>: creates the named mutex as the program does, holds it that long
//     (a running copy, as the installer sees it) and ends with 0.
//   find-mutex <name>: ends with 0 when the named mutex exists, as the installer's AppMutex check
//     opens it, else with the error code of OpenMutexW.
//   wait <event name>: ends once the named event is set.
//   store <host window, decimal>: a top-level window embedded into the host by StoreEmbedding over
//     the Win32 calls, resized every 100 ms, ending once the host is gone.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/embedding.h"
#include "platform/platform.h"

namespace {

std::string utf8_of(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');  // the terminator included
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

int record(const std::wstring& file, int argc, wchar_t** argv) {
    std::string bytes;
    for (int i = 1; i < argc; ++i) bytes += utf8_of(argv[i]);
    const std::wstring part = file + L".part";
    HANDLE out = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    const BOOL ok = WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(out);
    if (!ok || written != bytes.size()) return 3;
    return MoveFileExW(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}

tolvane::purchase::StoreEmbedding* embedding = nullptr;

LRESULT CALLBACK store_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_TIMER:
            if (!embedding->resize()) DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            // Also sent when the host goes first and takes its children with it.
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

int store(std::uint64_t host) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = store_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"TolvaneTestStore";
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(WS_EX_APPWINDOW, L"TolvaneTestStore", L"Loja", WS_OVERLAPPEDWINDOW, 50, 50, 300, 200,
                                  nullptr, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) return 5;
    tolvane::purchase::StoreEmbedding store_embedding(tolvane::platform::native_windows(), host);
    embedding = &store_embedding;
    if (!store_embedding.host_exists()) return 6;
    store_embedding.attach(reinterpret_cast<std::uintptr_t>(window));
    SetTimer(window, 1, 100, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t file[32768];
    if (GetEnvironmentVariableW(L"TOLVANE_HELPER_RECORD", file, 32768) > 0) return record(file, argc, argv);
    if (argc == 4 && std::wstring(argv[1]) == L"hold") {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, argv[2]);
        if (mutex == nullptr) return 7;
        Sleep(static_cast<DWORD>(std::stoul(argv[3])));
        CloseHandle(mutex);
        return 0;
    }
    if (argc != 3) return 1;
    const std::wstring mode = argv[1];
    if (mode == L"mutex") {
        SetLastError(ERROR_SUCCESS);
        HANDLE mutex = CreateMutexW(nullptr, FALSE, argv[2]);
        const DWORD error = GetLastError();
        if (mutex == nullptr) return 7;
        return static_cast<int>(error);
    }
    if (mode == L"find-mutex") {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, argv[2]);
        if (mutex == nullptr) return static_cast<int>(GetLastError());
        CloseHandle(mutex);
        return 0;
    }
    if (mode == L"wait") {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
        if (event == nullptr) return 8;
        return WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0 ? 0 : 9;
    }
    if (mode == L"store") return store(std::stoull(argv[2]));
    return 1;
}
