#include "toolkit/win32/ui_thread.h"

#include <windows.h>

#include <deque>
#include <mutex>

#include "core/failure.h"

namespace tolvane::toolkit::win32 {

namespace {

constexpr UINT run_posted = WM_APP + 1;

std::mutex queue_mutex;
std::deque<std::function<void()>> queue;
HWND queue_window = nullptr;  // written once, on the UI thread, before anything is posted
DWORD ui_thread_id = 0;

// One message per piece of work: a piece that runs a loop of its own (a dialog) leaves the next
// pieces to that loop instead of holding them up until it returns.
void run_next() {
    std::function<void()> work;
    {
        const std::lock_guard lock(queue_mutex);
        if (queue.empty()) return;
        work = std::move(queue.front());
        queue.pop_front();
    }
    try {
        work();
    } catch (...) {
        // Posted work has no caller to fail to; what it must tell, it tells itself.
    }
}

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_posted) {
        run_next();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void start_ui_thread() {
    if (queue_window != nullptr) return;
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = queue_procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"TolvaneUiQueue";
    RegisterClassExW(&type);
    HWND window = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
    if (window == nullptr) throw Failure("Não foi possível preparar a janela do programa.");
    ui_thread_id = GetCurrentThreadId();
    const std::lock_guard lock(queue_mutex);
    queue_window = window;
}

void post_to_ui(std::function<void()> work) {
    const std::lock_guard lock(queue_mutex);
    if (queue_window == nullptr) return;
    queue.push_back(std::move(work));
    PostMessageW(queue_window, run_posted, 0, 0);
}

bool on_ui_thread() { return ui_thread_id != 0 && GetCurrentThreadId() == ui_thread_id; }

void run_ui_loop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace tolvane::toolkit::win32
