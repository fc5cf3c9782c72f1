#include "fake_window.h"

#include <future>

namespace tolvane::testing_support {

FakeWindow::FakeWindow() : _ui([this] { ui_loop(); }) {}

FakeWindow::~FakeWindow() { stop_ui_thread(); }

void FakeWindow::ui_loop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_stopping) return;
            work = std::move(_queue.front());
            _queue.pop_front();
        }
        std::this_thread::sleep_for(_delay_now());
        work();
    }
}

std::chrono::milliseconds FakeWindow::_delay_now() const {
    std::lock_guard lock(_mutex);
    return _delay;
}

void FakeWindow::slow_ui_thread(std::chrono::milliseconds delay) {
    std::lock_guard lock(_mutex);
    _delay = delay;
}

namespace {

class FakePanel final : public toolkit::Panel {
public:
    FakePanel(std::shared_ptr<FakeWindow::PanelRecord> record, std::mutex& mutex) : _record(std::move(record)), _mutex(mutex) {}
    std::uint64_t native_handle() const override { return _record->handle; }
    void dispose() override {
        std::lock_guard lock(_mutex);
        _record->disposed = true;
    }

private:
    std::shared_ptr<FakeWindow::PanelRecord> _record;
    std::mutex& _mutex;
};

}  // namespace

std::shared_ptr<toolkit::Panel> FakeWindow::add_panel(toolkit::Rgb colour, toolkit::PanelPlacement placement,
                                                      std::chrono::milliseconds) {
    if (!on_ui_thread()) throw std::logic_error("a panel made off the UI thread");
    std::lock_guard lock(_mutex);
    auto record = std::make_shared<PanelRecord>(
        PanelRecord{0x4000001 + _panels.size(), colour, placement(96, toolkit::Size{1200, 800}), false});
    _panels.push_back(record);
    return std::make_shared<FakePanel>(record, _mutex);
}

std::vector<FakeWindow::PanelRecord> FakeWindow::panels() const {
    std::lock_guard lock(_mutex);
    std::vector<PanelRecord> copies;
    for (const auto& record : _panels) copies.push_back(*record);
    return copies;
}

void FakeWindow::stop_ui_thread() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_ui.joinable()) _ui.join();
}

void FakeWindow::post(std::function<void()> work) {
    {
        std::lock_guard lock(_mutex);
        _queue.push_back(std::move(work));
    }
    _wake.notify_all();
}

template <typename T>
T FakeWindow::on_ui_thread(std::function<T()> work) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    std::future<T> result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
}

void FakeWindow::answer_folder_picker(std::vector<std::string> answer) {
    std::lock_guard lock(_mutex);
    _folder_answers.push_back(std::move(answer));
}

void FakeWindow::answer_save_dialog(std::vector<std::string> answer) {
    std::lock_guard lock(_mutex);
    _save_answers.push_back(std::move(answer));
}

std::vector<std::string> FakeWindow::pick_folder() {
    return on_ui_thread<std::vector<std::string>>([this] {
        std::lock_guard lock(_mutex);
        ++_folder_pickers;
        if (_folder_answers.empty()) return std::vector<std::string>{};
        auto answer = std::move(_folder_answers.front());
        _folder_answers.pop_front();
        return answer;
    });
}

std::vector<std::string> FakeWindow::save_file(std::string_view default_name, const toolkit::FileFilter& filter) {
    const std::string request = std::string(default_name) + "|" + filter.description + "|" + filter.pattern;
    return on_ui_thread<std::vector<std::string>>([this, request] {
        std::lock_guard lock(_mutex);
        _save_dialogs.push_back(request);
        if (_save_answers.empty()) return std::vector<std::string>{};
        auto answer = std::move(_save_answers.front());
        _save_answers.pop_front();
        return answer;
    });
}

void FakeWindow::run_script(std::string script) {
    std::lock_guard lock(_mutex);
    _scripts.push_back(std::move(script));
}

void FakeWindow::close() {
    std::lock_guard lock(_mutex);
    _closed = true;
}

int FakeWindow::folder_pickers_opened() const {
    std::lock_guard lock(_mutex);
    return _folder_pickers;
}

std::vector<std::string> FakeWindow::save_dialogs_opened() const {
    std::lock_guard lock(_mutex);
    return _save_dialogs;
}

std::vector<std::string> FakeWindow::scripts() const {
    std::lock_guard lock(_mutex);
    return _scripts;
}

bool FakeWindow::closed() const {
    std::lock_guard lock(_mutex);
    return _closed;
}

}  // namespace tolvane::testing_support
