#pragma once
// The native-window calls that put the store browser's window inside the main window's panel:
// Win32's IsWindow, SetParent, window styles, GetClientRect and SetWindowPos; X11's analogues.
// Only the GUI program links them (the command-line tools need no window system).
#include "purchase/store_embedding.h"

namespace tolvane::platform {

purchase::NativeWindows native_windows();

}  // namespace tolvane::platform
