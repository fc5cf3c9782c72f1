// The X11 form of the store window's embedding, over GDK's own connection to the display, so that
// these requests and GTK's own reach the server in one order. Every call on the host window runs
// under a GDK error trap: the host belongs to another process and may be gone at any moment.
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include "platform/embedding.h"

namespace tolvane::platform {

namespace {

GdkDisplay* gdk_display() { return gdk_display_get_default(); }
Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display()); }

bool attributes(std::uint64_t window, XWindowAttributes& found) {
    if (gdk_display() == nullptr || window == 0) return false;
    gdk_x11_display_error_trap_push(gdk_display());
    const Status status = XGetWindowAttributes(x_display(), static_cast<Window>(window), &found);
    return gdk_x11_display_error_trap_pop(gdk_display()) == 0 && status != 0;
}

}  // namespace

purchase::NativeWindows native_windows() {
    purchase::NativeWindows native;
    native.exists = [](std::uint64_t window) {
        XWindowAttributes found;
        return attributes(window, found);
    };
    native.embed = [](std::uint64_t child, std::uint64_t parent) {
        gdk_x11_display_error_trap_push(gdk_display());
        XReparentWindow(x_display(), static_cast<Window>(child), static_cast<Window>(parent), 0, 0);
        XSync(x_display(), False);
        gdk_x11_display_error_trap_pop_ignored(gdk_display());
        // From here on the window dies with the host, behind GTK's back, and GTK's later requests
        // on it fail: a trap that stays pushed keeps those errors from ending the process.
        gdk_x11_display_error_trap_push(gdk_display());
    };
    native.client_size = [](std::uint64_t window) -> std::pair<int, int> {
        XWindowAttributes found;
        if (!attributes(window, found)) return {0, 0};
        return {found.width, found.height};
    };
    native.place = [](std::uint64_t child, int width, int height) {
        gdk_x11_display_error_trap_push(gdk_display());
        XMoveResizeWindow(x_display(), static_cast<Window>(child), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
        XFlush(x_display());
        gdk_x11_display_error_trap_pop_ignored(gdk_display());
    };
    return native;
}

}  // namespace tolvane::platform
