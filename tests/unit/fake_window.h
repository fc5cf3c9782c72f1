#pragma once
// A main window for the tests: its "UI thread" is a real thread running posted work from a queue,
// and its dialogs answer, on that thread, with what the test queued (closed when nothing is).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/window.h"

namespace tolvane::testing_support {

class FakeWindow final : public toolkit::Window {
public:
    FakeWindow();
    ~FakeWindow() override;

    void answer_folder_picker(std::vector<std::string> answer);
    void answer_save_dialog(std::vector<std::string> answer);

    std::vector<std::string> pick_folder() override;
    std::vector<std::string> save_file(std::string_view default_name, const toolkit::FileFilter& filter) override;
    void run_script(std::string script) override;
    void post(std::function<void()> work) override;
    void close() override;
    std::shared_ptr<toolkit::Panel> add_panel(toolkit::Rgb colour, toolkit::PanelPlacement placement,
                                              std::chrono::milliseconds refresh) override;

    // The UI thread waits this long before each piece of posted work, as a busy window does.
    void slow_ui_thread(std::chrono::milliseconds delay);

    struct PanelRecord {
        std::uint64_t handle;
        toolkit::Rgb colour;
        toolkit::Bounds bounds;  // at 96 DPI in a 1200 x 800 client area
        bool disposed;
    };
    std::vector<PanelRecord> panels() const;
    bool on_ui_thread() const { return std::this_thread::get_id() == _ui.get_id(); }

    // Ends the UI loop as a closed window does: posted work no longer runs.
    void stop_ui_thread();

    int folder_pickers_opened() const;
    std::vector<std::string> save_dialogs_opened() const;  // "name|description|pattern"
    std::vector<std::string> scripts() const;
    bool closed() const;

private:
    // Runs `work` on the UI thread and waits for it, as a dialog opened from a worker thread does.
    template <typename T>
    T on_ui_thread(std::function<T()> work);
    void ui_loop();
    std::chrono::milliseconds _delay_now() const;

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _queue;
    bool _stopping = false;
    std::deque<std::vector<std::string>> _folder_answers, _save_answers;
    int _folder_pickers = 0;
    std::vector<std::string> _save_dialogs, _scripts;
    bool _closed = false;
    std::chrono::milliseconds _delay{0};
    std::vector<std::shared_ptr<PanelRecord>> _panels;
    std::thread _ui;
};

}  // namespace tolvane::testing_support
