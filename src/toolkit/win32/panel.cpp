#include "toolkit/win32/panel.h"

#include <string_view>

#include "core/failure.h"
#include "toolkit/win32/ui_thread.h"
#include "toolkit/win32/view_window.h"

namespace tolvane::toolkit::win32 {

namespace {

constexpr wchar_t class_name[] = L"TolvaneStorePanel";
constexpr UINT_PTR follow_timer = 1;

class Win32Panel final : public Panel {
public:
    Win32Panel(HWND parent, Rgb colour, PanelPlacement placement, std::chrono::milliseconds refresh)
        : _parent(parent), _placement(std::move(placement)), _brush(CreateSolidBrush(RGB(colour.red, colour.green, colour.blue))) {
        static const bool registered = [] {
            WNDCLASSEXW type{};
            type.cbSize = sizeof type;
            type.lpfnWndProc = &Win32Panel::procedure;
            type.hInstance = GetModuleHandleW(nullptr);
            type.lpszClassName = class_name;
            return RegisterClassExW(&type) != 0;
        }();
        (void)registered;
        // Clipped by its siblings, the page's view among them, and clipping its own child: the
        // store window that the other process puts in it.
        _panel = CreateWindowExW(0, class_name, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 1, 1,
                                 parent, nullptr, GetModuleHandleW(nullptr), this);
        if (_panel == nullptr) {
            DeleteObject(_brush);
            throw Failure("Não foi possível criar o painel da loja.");
        }
        place();
        SetTimer(_panel, follow_timer, static_cast<UINT>(refresh.count()), nullptr);
    }

    // The last owner may let go on another thread, after dispose(); windows are touched on the UI
    // thread only.
    ~Win32Panel() override {
        if (on_ui_thread()) dispose();
        DeleteObject(_brush);
    }

    std::uint64_t native_handle() const override {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(_panel));
    }

    void dispose() override {
        if (HWND going = std::exchange(_panel, nullptr)) {
            KillTimer(going, follow_timer);
            SetWindowLongPtrW(going, GWLP_USERDATA, 0);
            DestroyWindow(going);
        }
    }

private:
    // In front of the page's view, at the placement of the parent's DPI and client size (both in
    // device pixels), at every tick whether or not anything changed.
    void place() {
        // A minimized window's client area is empty: the panel keeps its place, and the store page
        // its size, until the window is back.
        if (_panel == nullptr || IsIconic(GetAncestor(_parent, GA_ROOT))) return;
        RECT client{};
        GetClientRect(_parent, &client);
        const Bounds bounds = _placement(window_dpi(_parent), Size{client.right, client.bottom});
        SetWindowPos(_panel, HWND_TOP, bounds.left, bounds.top, bounds.width, bounds.height, SWP_NOACTIVATE);
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Panel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr) {
            switch (message) {
                case WM_TIMER:
                    if (wparam == follow_timer) self->place();
                    return 0;
                case WM_ERASEBKGND: {
                    RECT client{};
                    GetClientRect(window, &client);
                    FillRect(reinterpret_cast<HDC>(wparam), &client, self->_brush);
                    return 1;
                }
                case WM_DESTROY:
                    // Gone with the main window, before dispose().
                    KillTimer(window, follow_timer);
                    self->_panel = nullptr;
                    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
                    return 0;
                default:
                    break;
            }
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    HWND _parent;
    PanelPlacement _placement;
    HBRUSH _brush;
    HWND _panel = nullptr;
};

}  // namespace

std::shared_ptr<Panel> make_panel(HWND parent, Rgb colour, PanelPlacement placement, std::chrono::milliseconds refresh) {
    return std::make_shared<Win32Panel>(parent, colour, std::move(placement), refresh);
}

bool in_store_panel(HWND top, HWND window) {
    for (HWND above = window != nullptr ? GetAncestor(window, GA_PARENT) : nullptr; above != nullptr && above != top;
         above = GetAncestor(above, GA_PARENT)) {
        wchar_t name[64] = {};
        if (GetClassNameW(above, name, 64) > 0 && std::wstring_view(name) == class_name) {
            return GetAncestor(above, GA_ROOT) == top;
        }
    }
    return false;
}

}  // namespace tolvane::toolkit::win32
