#pragma once
// The UI thread's queue: work posted from any thread runs on the UI thread, in order, through a
// message-only window, so it also runs while a dialog or the engine's start runs a loop of its own.
#include <functional>

namespace tolvane::toolkit::win32 {

// On the thread that becomes the UI thread, once. Throws Failure when the window cannot be made.
void start_ui_thread();
// From any thread; returns at once. Work posted once the queue is gone is dropped.
void post_to_ui(std::function<void()> work);
bool on_ui_thread();
// The UI loop, until WM_QUIT.
void run_ui_loop();

}  // namespace tolvane::toolkit::win32
