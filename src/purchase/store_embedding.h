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
    // Where the window's client area begins on the screen. Optional: a system whose engine places
    // its pop-ups by itself needs none.
    std::function<std::pair<int, int>(std::uint64_t window)> screen_origin;
    // Whether the window is on the screen: false while the top-level window it is in is minimized.
    // Optional, as above.
    std::function<bool(std::uint64_t window)> shown;
};

// What the store window is told as its host changes, on the thread that calls resize().
struct EmbeddingFollowers {
    // The host moved on the screen (dragged with the main window): the engine's drop-down lists,
    // autofill and find bar open by the old position until told.
    std::function<void()> moved;
    // The host went off the screen (the main window minimized) or came back: the view is hidden
    // rather than squeezed, so the page neither renders nor reflows to a one-pixel viewport.
    std::function<void(bool shown)> shown;
};

class StoreEmbedding {
public:
    StoreEmbedding(NativeWindows native, std::uint64_t host) : _native(std::move(native)), _host(host) {}

    bool host_exists() const { return _native.exists(_host); }

    void follow(EmbeddingFollowers followers) { _followers = std::move(followers); }

    // Before the window is first shown: embeds it and gives it the host's size.
    void attach(std::uint64_t window);

    // Every tick of the resize timer: follows the host's size, placing the window only when the
    // size changed, and tells the followers when the host moved, left the screen or came back (a
    // host off the screen is not measured: its size means nothing then). False when the host
    // window is gone; the caller then closes the store window.
    bool resize();

private:
    NativeWindows _native;
    std::uint64_t _host;
    std::uint64_t _window = 0;
    std::optional<std::pair<int, int>> _applied;  // the size last applied
    std::optional<std::pair<int, int>> _origin;   // the host's screen position last seen
    bool _shown = true;                           // views start shown
    EmbeddingFollowers _followers;
};

}  // namespace tolvane::purchase
