// The store window of another process embedded into a host window of this one by StoreEmbedding
// over the real user32 calls (the helper's "store" mode), under Xvfb.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/windows_command_line.h"
#include "wine_support.h"

namespace tolvane {
namespace {

using namespace wine_testing;

struct WindowSize {
    int width;
    int height;
    bool operator==(const WindowSize&) const = default;
};

WindowSize outer_size(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

WindowSize client_size(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return {rect.right, rect.bottom};
}

HWND create_host() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"TolvaneTestHost";
    RegisterClassW(&window_class);
    HWND host = CreateWindowExW(0, L"TolvaneTestHost", L"Painel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 640, 480,
                                nullptr, nullptr, window_class.hInstance, nullptr);
    return host;
}

TEST(StoreEmbedding, AnotherProcessWindowLivesInTheHostAndEndsWithIt) {
    HWND host = create_host();
    ASSERT_NE(host, nullptr);
    const std::string host_decimal = std::to_string(reinterpret_cast<std::uintptr_t>(host));
    std::wstring line = wide(platform::windows_command_line("helper", {"store", host_decimal}));
    const std::wstring program = helper_program().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    CloseHandle(process.hThread);

    HWND store = nullptr;
    ASSERT_TRUE(wait_until([&] { return (store = GetWindow(host, GW_CHILD)) != nullptr; }));
    DWORD owner = 0;
    GetWindowThreadProcessId(store, &owner);
    EXPECT_EQ(owner, process.dwProcessId);
    EXPECT_EQ(GetAncestor(store, GA_PARENT), host);

    const LONG_PTR style = GetWindowLongPtrW(store, GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_FALSE(style & (WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    const LONG_PTR extended = GetWindowLongPtrW(store, GWL_EXSTYLE);
    EXPECT_TRUE(extended & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(extended & WS_EX_APPWINDOW);

    // Placed at the host's client size, shown; then it follows the host's size.
    EXPECT_TRUE(wait_until([&] { return outer_size(store) == client_size(host) && IsWindowVisible(store); }))
        << outer_size(store).width << " x " << outer_size(store).height;
    POINT corner{0, 0};
    MapWindowPoints(store, host, &corner, 1);
    EXPECT_EQ(corner.x, 0);
    EXPECT_EQ(corner.y, 0);
    SetWindowPos(host, nullptr, 0, 0, 500, 360, SWP_NOZORDER | SWP_NOMOVE);
    const WindowSize resized = client_size(host);
    EXPECT_TRUE(wait_until([&] { return outer_size(store) == resized; }))
        << outer_size(store).width << " x " << outer_size(store).height;

    // Moved on the screen, the host is followed; minimized, the store window keeps its size and
    // is told it is off the screen, and told again once the host is back.
    const auto title = [&] {
        wchar_t text[64] = {};
        GetWindowTextW(store, text, 64);
        return std::wstring(text);
    };
    ASSERT_TRUE(wait_until([&] { return title().starts_with(L"moves="); })) << title();
    const int moves = std::stoi(title().substr(6));
    SetWindowPos(host, nullptr, 120, 90, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(wait_until([&] { return title() == L"moves=" + std::to_wstring(moves + 1) + L" shown=1"; })) << title();
    const WindowSize before = outer_size(store);
    ShowWindow(host, SW_MINIMIZE);
    EXPECT_TRUE(wait_until([&] { return title().ends_with(L"shown=0"); })) << title();
    EXPECT_EQ(outer_size(store), before);
    ShowWindow(host, SW_RESTORE);
    EXPECT_TRUE(wait_until([&] { return title().ends_with(L"shown=1"); })) << title();
    EXPECT_TRUE(wait_until([&] { return outer_size(store) == client_size(host); }));

    DestroyWindow(host);
    EXPECT_TRUE(wait_until([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }));
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace tolvane
