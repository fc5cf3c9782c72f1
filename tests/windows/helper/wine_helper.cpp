// tolvane-wine-helper: the other process of the Windows tests.
//   TOLVANE_HELPER_RECORD=<file> set: writes its arguments, as the C runtime split them, to <file>
//     (UTF-8, each one ended by a NUL byte), whole or not at all, and ends. A copy whose image is
//     marked as another program's (mark_as_other_program in the tests) writes "outro programa" first.
//   mutex <name>: opens the named mutex as the program does and ends with the error code that
//     CreateMutexW left (ERROR_ALREADY_EXISTS when another process holds it).
//   hold <name> <milliseconds>: creates the named mutex as the program does, holds it that long
//     (a running copy, as the installer sees it) and ends with 0.
//   hold-event <name> <milliseconds>: holds an event of that name instead (the name taken by
//     another kind of object) that long, and ends with 0.
//   hold-file <file> <milliseconds>: holds the file open for reading, sharing it for reading only
//     (as a program that runs from it or reads it does), that long, and ends with 0.
//   find-mutex <name>: ends with 0 when the named mutex exists, as the installer's AppMutex check
//     opens it, else with the error code of OpenMutexW.
//   wait <event name>: ends once the named event is set.
//   store <host window, decimal>: a top-level window embedded into the host by StoreEmbedding over
//     the Win32 calls, resized every 100 ms, ending once the host is gone; its title says how
//     often it was told that the host moved, and whether the host is on the screen
//     ("moves=2 shown=1").
// A window of another program, as a user meets it (the shown installer): <title> is a part of its
// title, <text> a control's text without its "&" marks, <ms> how long to wait for it.
//   click <title> <text> <ms>: clicks the visible, enabled button or check box with that text, as
//     the user would, and ends with 0; with 10 when there is none in time (the texts it saw go to
//     the standard error).
//   gone <title> <ms>: ends with 0 once no visible window has such a title, with 11 if one still has.
//   shot <title> <file.bmp> <ms>: saves what the screen shows of the window and ends with 0; 12 when
//     there is none in time or it cannot be saved.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>

#include "platform/embedding.h"
#include "platform/platform.h"
#include "../started_process.h"

namespace {

std::string utf8_of(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');  // the terminator included
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// The mark a test puts in the image header of a copy to tell it from the real one once it runs.
constexpr DWORD other_program_mark = 0x7E57F00D;

bool marked_as_other_program() {
    const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    return nt->FileHeader.TimeDateStamp == other_program_mark;
}

int record(const std::wstring& file, int argc, wchar_t** argv) {
    std::string bytes;
    if (marked_as_other_program()) bytes += std::string("outro programa") + '\0';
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
    // What the store window is told, in its title for the test to read: the moves, whether shown.
    int moves = 0;
    bool shown = true;
    const auto retitle = [&] {
        SetWindowTextW(window, (L"moves=" + std::to_wstring(moves) + L" shown=" + (shown ? L"1" : L"0")).c_str());
    };
    store_embedding.follow(tolvane::purchase::EmbeddingFollowers{[&] {
                                                                     ++moves;
                                                                     retitle();
                                                                 },
                                                                 [&](bool now) {
                                                                     shown = now;
                                                                     retitle();
                                                                 }});
    store_embedding.attach(reinterpret_cast<std::uintptr_t>(window));
    SetTimer(window, 1, 100, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

std::wstring text_of(HWND window) {
    wchar_t text[512];
    const int length = GetWindowTextW(window, text, 512);
    return std::wstring(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

std::wstring without_marks(std::wstring text) {
    std::erase(text, L'&');
    return text;
}

HWND visible_window_titled(const std::wstring& part) {
    struct Search {
        const std::wstring* part;
        HWND found = nullptr;
    } search{&part};
    EnumWindows([](HWND window, LPARAM context) -> BOOL {
        auto* search = reinterpret_cast<Search*>(context);
        if (!IsWindowVisible(window) || text_of(window).find(*search->part) == std::wstring::npos) return TRUE;
        search->found = window;
        return FALSE;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A visible, enabled control inside the window (at any depth) whose text is `text`.
HWND control_with_text(HWND window, const std::wstring& text, std::wstring* seen) {
    struct Search {
        const std::wstring* text;
        std::wstring* seen;
        HWND found = nullptr;
    } search{&text, seen};
    EnumChildWindows(window, [](HWND control, LPARAM context) -> BOOL {
        auto* search = reinterpret_cast<Search*>(context);
        if (!IsWindowVisible(control)) return TRUE;
        const std::wstring label = without_marks(text_of(control));
        if (!label.empty()) *search->seen += L"[" + label + L"] ";
        if (label != *search->text || !IsWindowEnabled(control)) return TRUE;
        search->found = control;
        return FALSE;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

template <typename Found>
bool within(unsigned long milliseconds, Found found) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (found()) return true;
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int click(const std::wstring& title, const std::wstring& text, unsigned long milliseconds) {
    std::wstring seen;
    HWND control = nullptr;
    const bool found = within(milliseconds, [&] {
        seen.clear();
        const HWND window = visible_window_titled(title);
        control = window != nullptr ? control_with_text(window, text, &seen) : nullptr;
        return control != nullptr;
    });
    if (!found) {
        std::cerr << "no enabled control [" << utf8_of(text.c_str()).c_str() << "] in a window titled ["
                  << utf8_of(title.c_str()).c_str() << "]; seen: " << utf8_of(seen.c_str()).c_str() << '\n';
        return 10;
    }
    // BM_CLICK is the button's own click: it notifies the dialog as a mouse click would.
    SendMessageW(control, BM_CLICK, 0, 0);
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
    if (argc == 4 && std::wstring(argv[1]) == L"hold-event") {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, argv[2]);
        if (event == nullptr) return 7;
        Sleep(static_cast<DWORD>(std::stoul(argv[3])));
        CloseHandle(event);
        return 0;
    }
    if (argc == 4 && std::wstring(argv[1]) == L"hold-file") {
        HANDLE file = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 7;
        Sleep(static_cast<DWORD>(std::stoul(argv[3])));
        CloseHandle(file);
        return 0;
    }
    if (argc == 5 && std::wstring(argv[1]) == L"click") return click(argv[2], without_marks(argv[3]), std::stoul(argv[4]));
    if (argc == 4 && std::wstring(argv[1]) == L"gone") {
        return within(std::stoul(argv[3]), [&] { return visible_window_titled(argv[2]) == nullptr; }) ? 0 : 11;
    }
    if (argc == 5 && std::wstring(argv[1]) == L"shot") {
        HWND window = nullptr;
        if (!within(std::stoul(argv[4]), [&] { return (window = visible_window_titled(argv[2])) != nullptr; })) return 12;
        return tolvane::wine_testing::save_screenshot(window, std::filesystem::path(argv[3])) ? 0 : 12;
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
