#include "app/store_browser.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/failure.h"
#include "core/fs_text.h"
#include "core/json_file.h"
#include "purchase/store_browser.h"

namespace tolvane::app {

namespace {

using namespace std::chrono_literals;

// Raised once on the UI thread, awaited on show_embedded's thread.
class Signal {
public:
    void raise() {
        const std::lock_guard lock(_mutex);
        _raised = true;
        _changed.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [this] { return _raised; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _raised = false;
};

// A script's value, waited for off the UI thread; a failure or no answer is a Failure.
Json script_value(toolkit::StoreWindow& window, std::string body) {
    auto answer = std::make_shared<std::promise<toolkit::ScriptResult>>();
    std::future<toolkit::ScriptResult> result = answer->get_future();
    window.evaluate(std::move(body), [answer](toolkit::ScriptResult outcome) { answer->set_value(std::move(outcome)); });
    if (result.wait_for(30s) != std::future_status::ready) throw Failure("A página da loja não respondeu.");
    const toolkit::ScriptResult outcome = result.get();
    if (!outcome.ok) throw Failure(outcome.error);
    return Json::parse(outcome.value);
}

struct Visit {
    Visit(std::shared_ptr<toolkit::StoreWindow> shown, purchase::NativeWindows native, std::uint64_t host,
          const std::filesystem::path& state_file)
        : window(std::move(shown)), embedding(std::move(native), host), reporter(state_file) {}

    std::shared_ptr<toolkit::StoreWindow> window;
    purchase::StoreEmbedding embedding;
    purchase::StoreReporter reporter;
    Signal attached;
    // One page's two scripts and its report at a time, so that reports keep the pages' order.
    std::mutex loading;
};

// Off the UI thread: the page's title and the probe, then the report.
void loaded(const std::shared_ptr<Visit>& visit, const toolkit::PageLoad& load) {
    const std::lock_guard lock(visit->loading);
    try {
        const auto report = page_load_report(load, [&visit] {
            return PageProbe{script_value(*visit->window, "return document.title;"),
                             script_value(*visit->window, "return " + std::string(purchase::page_probe_script) + ";")};
        });
        if (report) visit->reporter.report(report->stage, report->detail);
    } catch (...) {
        // Unwritten, the report before it stands; the main process's watch ends on its own.
    }
}

}  // namespace

std::optional<purchase::StoreReport> page_load_report(const toolkit::PageLoad& load,
                                                      const std::function<PageProbe()>& probe) {
    if (load.superseded) return std::nullopt;
    if (load.engine_error_page) return purchase::StoreReport{"error", std::string(purchase::connection_failed_message)};
    try {
        const PageProbe found = probe();
        return purchase::loaded_report(found.title, found.probe);
    } catch (const std::exception& failure) {
        return purchase::StoreReport{"error", failure.what()};
    }
}

void browser_main(const std::string& url, const std::string& title, std::uint64_t parent_handle,
                  const std::filesystem::path& state_file, const StoreBrowserServices& services) {
    const std::string address = purchase::validate_url(url, services.extra_origins);
    // The toolkit never hands links to the user's default browser: nothing to turn off.
    const toolkit::EngineSettings engine{services.data_folder / path_from_utf8(store_profile_folder_name),
                                         toolkit::Privacy::persistent, toolkit::Pages::web_only};
    const std::unique_ptr<toolkit::Toolkit> gui = services.start_toolkit(engine);
    const toolkit::StoreWindowSettings settings{std::string(store_window_title_prefix) + title,
                                                address,
                                                {1000, 700},
                                                {100, 100},
                                                std::string(store_window_background),
                                                toolkit::TextSelection::allowed};
    const std::shared_ptr<toolkit::StoreWindow> window = gui->create_store_window(settings);

    // The toolkit keeps its own idea of the window's size; every native move follows with it.
    purchase::NativeWindows native = services.native;
    const std::weak_ptr<toolkit::StoreWindow> weak = window;
    native.place = [place = native.place, weak](std::uint64_t child, int width, int height) {
        place(child, width, height);
        if (const auto shown = weak.lock()) shown->fit(width, height);
    };
    native.embed = [embed = native.embed, weak](std::uint64_t child, std::uint64_t parent) {
        embed(child, parent);
        if (const auto shown = weak.lock()) shown->reparented();
    };
    auto visit = std::make_shared<Visit>(window, std::move(native), parent_handle, state_file);
    visit->embedding.follow(purchase::EmbeddingFollowers{
        [weak] {
            if (const auto shown = weak.lock()) shown->parent_moved();
        },
        [weak](bool on_screen) {
            if (const auto shown = weak.lock()) shown->set_view_visible(on_screen);
        }});
    if (!visit->embedding.host_exists()) throw Failure(std::string(purchase::host_gone_message));

    const std::weak_ptr<Visit> weak_visit = visit;
    window->on_before_show([weak_visit, interval = services.resize_interval] {
        const auto current = weak_visit.lock();
        if (!current) return;
        current->embedding.attach(current->window->native_handle());
        current->window->every(interval, [weak_visit] {
            const auto ticking = weak_visit.lock();
            if (!ticking) return false;
            if (ticking->embedding.resize()) return true;
            // The panel is gone: so is this window, and with it the loop.
            ticking->window->destroy();
            return false;
        });
        current->attached.raise();
        try {
            current->reporter.report("attached");
        } catch (...) {
            // Unreported, the main process waits and gives up on its own.
        }
    });
    window->on_page_loaded([weak_visit](const toolkit::PageLoad& load) {
        if (const auto current = weak_visit.lock()) std::thread(loaded, current, load).detach();
    });

    gui->run_store([weak_visit, wait = services.attach_wait] {
        const auto current = weak_visit.lock();
        if (!current) return;
        if (current->attached.wait(wait)) {
            current->window->show();
        } else {
            current->window->destroy();
        }
    });
}

}  // namespace tolvane::app
