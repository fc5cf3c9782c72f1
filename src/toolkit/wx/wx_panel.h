#pragma once
// A panel laid over the page: the native window the store browser process puts its own window
// into. It follows the main window's size on a timer of its own, as the placement says.
#include <chrono>

#include "toolkit/window.h"

class wxPanel;
class wxWindow;

namespace tolvane::toolkit::wx {

class Backend;

// UI thread only, like the window it lies on.
std::shared_ptr<Panel> make_panel(wxWindow* frame, Backend& backend, Rgb colour, PanelPlacement placement,
                                  std::chrono::milliseconds refresh);

}  // namespace tolvane::toolkit::wx
