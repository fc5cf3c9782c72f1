#include "platform/embedding.h"

#include <windows.h>

namespace tolvane::platform {

namespace {

HWND window_of(std::uint64_t handle) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)); }

// WS_POPUP and the bits of WS_OVERLAPPEDWINDOW: caption, border, system menu, sizing frame,
// minimise and maximise boxes. Every other bit, the upper half of the value included, is kept.
constexpr LONG_PTR frame_styles = static_cast<LONG_PTR>(0x80CF0000u);
constexpr UINT place_flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_SHOWWINDOW;  // 0x0074

}  // namespace

purchase::NativeWindows native_windows() {
    purchase::NativeWindows native;
    native.exists = [](std::uint64_t window) { return IsWindow(window_of(window)) != FALSE; };
    native.embed = [](std::uint64_t child, std::uint64_t parent) {
        const HWND window = window_of(child);
        const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
        SetWindowLongPtrW(window, GWL_STYLE, (style & ~frame_styles) | WS_CHILD);
        const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
        SetWindowLongPtrW(window, GWL_EXSTYLE, (extended & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW);
        SetParent(window, window_of(parent));
    };
    native.client_size = [](std::uint64_t window) {
        RECT client{};
        GetClientRect(window_of(window), &client);
        return std::pair<int, int>{client.right, client.bottom};
    };
    native.place = [](std::uint64_t child, int width, int height) {
        SetWindowPos(window_of(child), nullptr, 0, 0, width, height, place_flags);
    };
    native.screen_origin = [](std::uint64_t window) {
        POINT corner{0, 0};
        ClientToScreen(window_of(window), &corner);
        return std::pair<int, int>{corner.x, corner.y};
    };
    native.shown = [](std::uint64_t window) {
        // A minimized window keeps WS_VISIBLE, and so do its children: the top-level one tells.
        const HWND host = window_of(window);
        const HWND top = GetAncestor(host, GA_ROOT);
        return IsWindowVisible(host) != FALSE && (top == nullptr || IsIconic(top) == FALSE);
    };
    return native;
}

}  // namespace tolvane::platform
