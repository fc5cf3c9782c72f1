#pragma once
// The store panel over Win32: a child window of one colour in front of the page, kept at its
// placement by a timer of its own. UI thread only.
#include <windows.h>

#include <memory>

#include "toolkit/window.h"

namespace tolvane::toolkit::win32 {

std::shared_ptr<Panel> make_panel(HWND parent, Rgb colour, PanelPlacement placement, std::chrono::milliseconds refresh);

// Whether `window` lies inside a store panel of `top`: the store page's window, which another
// process put there, or one of its own.
bool in_store_panel(HWND top, HWND window);

}  // namespace tolvane::toolkit::win32
