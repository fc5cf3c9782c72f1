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

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _queue;
    bool _stopping = false;
    std::deque<std::vector<std::string>> _folder_answers, _save_answers;
    int _folder_pickers = 0;
    std::vector<std::string> _save_dialogs, _scripts;
    bool _closed = false;
    std::thread _ui;
};

}  // namespace tolvane::testing_support
