#pragma once
// How the store browser's window lives inside the main window's store panel: made a borderless
// child of the panel's native window, kept at the panel's size, and closed once the panel is gone.
// The native calls come in as functions, so the rules run the same over Win32, X11 and tests.
#include <cstdint>
#include <functional>
#include <optional>

namespace tolvane::purchase {

struct NativeWindows {
    std::function<bool(std::uint64_t window)> exists;
    // Makes `child` a borderless child window of `parent`.
    std::function<void(std::uint64_t child, std::uint64_t parent)> embed;
    // The client rectangle's right and bottom (its width and height).
    std::function<std::pair<int, int>(std::uint64_t window)> client_size;
    // Puts `child` at the top-left corner of its parent with this size, shown and not activated.
    std::function<void(std::uint64_t child, int width, int height)> place;
};

class StoreEmbedding {
public:
    StoreEmbedding(NativeWindows native, std::uint64_t host) : _native(std::move(native)), _host(host) {}

    bool host_exists() const { return _native.exists(_host); }

    // Before the window is first shown: embeds it and gives it the host's size.
    void attach(std::uint64_t window);

    // Every tick of the resize timer: follows the host's size, placing the window only when the
    // size changed. False when the host window is gone; the caller then closes the store window.
    bool resize();

private:
    NativeWindows _native;
    std::uint64_t _host;
    std::uint64_t _window = 0;
    std::optional<std::pair<int, int>> _applied;  // the size last applied
};

}  // namespace tolvane::purchase
