#include "app/api.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <optional>

#include "app/artwork.h"
#include "app/csv_export.h"
#include "app/preferences.h"
#include "app/store_panel.h"
#include "core/failure.h"
#include "core/fs_text.h"
#include "core/iso_time.h"
#include "core/seller.h"
#include "core/utf8.h"
#include "purchase/store_addresses.h"
#include "scanner/scan.h"

namespace tolvane::app {

namespace fs = std::filesystem;

namespace {

Json error_result(std::string_view text) { return Json{{"error", text}}; }

// The first answer of a dialog, or nothing when the user closed it.
std::optional<std::string> first_answer(const std::vector<std::string>& answers) {
    if (answers.empty() || answers.front().empty()) return std::nullopt;
    return answers.front();
}

}  // namespace

Api::Api(ApiServices services)
    : _services(std::move(services)),
      _window(nullptr),
      _updater(_services.base, _services.updater),
      _catalog(scanner::Catalog::load(_services.base)),
      _result(std::make_shared<const CheckResult>()),
      _temp(ui_temp_prefix),
      _cache(_services.data_folder / path_from_utf8(last_check_file_name)) {
    _restore();
    _settings = _cache.parent_path() / path_from_utf8(preferences_file_name);
    try {
        _audio_muted = read_audio_muted(read_file_bytes(_settings, preferences_file_limit));
    } catch (const Failure&) {
        _audio_muted = false;  // no preferences yet, or unreadable: the default
    }
}

Api::~Api() {
    _process.store(nullptr);  // every store watcher ends at its next pass
    std::lock_guard guard(_threads_lock);
    for (Background& background : _threads) {
        if (background.thread.joinable()) background.thread.join();
    }
}

void Api::_restore() {
    try {
        std::optional<CheckResult> restored = restore_last_check(read_file_bytes(_cache, last_check_file_limit), _catalog.packs());
        if (restored) _result.store(std::make_shared<const CheckResult>(std::move(*restored)));
    } catch (const Failure&) {
        // A missing or unreadable record restores nothing.
    }
}

std::vector<std::pair<std::string, std::string>> Api::_artwork_by_code() const {
    std::vector<std::pair<std::string, std::string>> references;
    for (const Json& pack : _catalog.packs()) {
        const std::string& code = scanner::pack_code(pack);
        const bool seen = std::any_of(references.begin(), references.end(), [&](const auto& r) { return r.first == code; });
        if (!seen) references.emplace_back(code, artwork_reference(pack, _services.base));
    }
    return references;
}

Json Api::initialize() {
    Json packs = Json::array();
    for (const Json& pack : _catalog.packs()) {
        Json entry = pack;
        entry["art"] = artwork_reference(pack, _services.base);
        packs.push_back(std::move(entry));
    }
    const auto references = _artwork_by_code();
    const std::shared_ptr<const CheckResult> result = current_result();

    Json payload = Json::object();
    payload["packs"] = std::move(packs);
    payload["prices"] = read_json_file(_services.base / path_from_utf8(store_settings_file_name));
    payload["preferences"] = Json{{"audio_muted", _audio_muted.load()}};
    if (result->checked_at) {
        Json rows = Json::array();
        for (const Json& row : result->rows) {
            Json copy = row;
            const auto code = row.find("code");
            const auto found = std::find_if(references.begin(), references.end(),
                                            [&](const auto& r) { return code != row.end() && *code == r.first; });
            copy["art"] = found == references.end() ? std::string() : found->second;
            rows.push_back(std::move(copy));
        }
        payload["last_scan"] = Json{{"rows", std::move(rows)}, {"path", result->path}, {"checked_at", *result->checked_at}};
    } else {
        payload["last_scan"] = nullptr;
    }
    return payload;
}

Json Api::set_audio_muted(const Json& muted) {
    if (!muted.is_boolean()) return error_result(invalid_preference_message);
    _audio_muted = muted.get<bool>();
    try {
        fs::create_directories(_settings.parent_path());
        // Through a temporary file, so a failed write never leaves a damaged file behind.
        write_file_atomically(_settings, preferences_text(muted.get<bool>()));
        return Json{{"ok", true}};
    } catch (const std::exception&) {
        return Json{{"ok", false}};
    }
}

Json Api::scan_collection(const Json& manual_argument, const Json& path_argument) {
    // The folder the player picked by hand: a refusal names it beside its fixed message, so the
    // player sees which folder it was.
    std::optional<std::string> picked;
    try {
        if (!(manual_argument.is_null() || manual_argument.is_boolean()) ||
            !(path_argument.is_null() || path_argument.is_string())) {
            return error_result("Argumentos inválidos para a verificação.");
        }
        const bool manual = manual_argument.is_boolean() && manual_argument.get<bool>();
        std::optional<std::string> path;
        if (path_argument.is_string() && !path_argument.get<std::string>().empty()) path = path_argument.get<std::string>();

        if (path) {
            const std::vector<std::string> found = scanner::discover(_services.discovery);
            if (std::find(found.begin(), found.end(), *path) == found.end()) return error_result(path_not_discovered_message);
        }
        if (manual) {
            picked = first_answer(_window->pick_folder());
            if (!picked) return Json{{"cancelled", true}};
            path = picked;
        } else if (!path) {
            const std::vector<std::string> found = scanner::discover(_services.discovery);
            if (found.size() > 1) return Json{{"installations", found}};
            if (found.empty()) return error_result(nothing_discovered_message);
            path = found.front();
        }

        Json rows = scanner::scan(*path, _catalog.packs());
        const auto references = _artwork_by_code();
        for (Json& row : rows) {
            const auto code = row.find("code");
            const auto found = std::find_if(references.begin(), references.end(),
                                            [&](const auto& r) { return code != row.end() && *code == r.first; });
            if (found != references.end() && !found->second.empty()) row["art"] = found->second;
        }

        bool saved = false;
        std::shared_ptr<const CheckResult> result;
        {
            // The result and its record are replaced together, so the record on disk is always
            // the one of the newest current result.
            std::lock_guard guard(_save_lock);
            result = std::make_shared<const CheckResult>(
                CheckResult{std::move(rows), *path, format_check_time(std::chrono::system_clock::now())});
            _result.store(result);
            saved = _save(*result);
        }
        Json answer = Json::object();
        answer["rows"] = result->rows;
        answer["path"] = result->path;
        answer["checked_at"] = *result->checked_at;
        answer["saved"] = saved;
        return answer;
    } catch (const std::exception& failure) {
        Json refused = error_result(failure.what());
        if (picked) refused["path"] = *picked;
        return refused;
    }
}

bool Api::_save(const CheckResult& result) {
    try {
        fs::create_directories(_cache.parent_path());
        write_file_atomically(_cache, last_check_record(result));
        return true;
    } catch (const std::exception&) {
        return false;  // the check stands; only the next start will not see it
    }
}

Json Api::export_csv() {
    if (current_result()->rows.empty()) return error_result(nothing_to_export_message);
    const std::optional<std::string> chosen = first_answer(
        _window->save_file(csv_default_file_name, toolkit::FileFilter{std::string(csv_filter_description),
                                                                      std::string(csv_filter_pattern)}));
    if (!chosen) return Json{{"cancelled", true}};
    // Taken once, as the writing starts: a check that ends meanwhile does not change this file.
    const std::shared_ptr<const CheckResult> result = current_result();
    try {
        write_file_directly(path_from_utf8(*chosen), csv_export_bytes(result->rows, result->path));
    } catch (const Failure& failure) {
        return error_result(failure.what());
    }
    return Json{{"path", *chosen}};
}

Json Api::open_support() {
    _services.open_address(std::string(seller::support_url));
    return Json{{"ok", true}};
}

Json Api::check_updates() { return _updater.check(); }

Json Api::download_update() { return _updater.download(); }

Json Api::update_progress() { return _updater.state.load()->to_json(); }

void Api::_start_thread(std::function<void()> work) {
    std::lock_guard guard(_threads_lock);
    // Every store visit starts a watcher; without this a long session would keep them all.
    std::erase_if(_threads, [](Background& background) {
        if (!background.ended->load()) return false;
        background.thread.join();  // it has returned already, or is just returning
        return true;
    });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), ended] {
        work();
        ended->store(true);
    });
    _threads.push_back(Background{std::move(thread), std::move(ended)});
}

Json Api::install_update() {
    Json result = _updater.install();
    if (result.value("ok", false)) {
        _start_thread([this] {
            std::this_thread::sleep_for(_services.close_after_install);
            close_store();
            if (_window) _window->close();
        });
    }
    return result;
}

namespace {

// What a call handed to the UI thread left behind: its value or its failure, and whether the
// caller stopped waiting for it.
template <typename T>
struct UiCall {
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    bool abandoned = false;
    std::optional<T> value;
    std::exception_ptr failure;
};

}  // namespace

template <typename T>
T Api::_ui(std::function<T()> work, std::function<void(T&)> if_abandoned) {
    auto call = std::make_shared<UiCall<T>>();
    _window->post([call, work = std::move(work), if_abandoned = std::move(if_abandoned)] {
        std::optional<T> value;
        std::exception_ptr failure;
        try {
            value = work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::unique_lock lock(call->mutex);
        if (call->abandoned) {
            // Nobody waits for this any more: whatever it made must not stay behind.
            lock.unlock();
            if (value && if_abandoned) if_abandoned(*value);
            return;
        }
        call->value = std::move(value);
        call->failure = failure;
        call->done = true;
        call->done_signal.notify_all();
    });
    std::unique_lock lock(call->mutex);
    if (!call->done_signal.wait_for(lock, _services.ui_timeout, [&] { return call->done; })) {
        call->abandoned = true;
        throw Failure(std::string(window_not_responding_message));
    }
    if (call->failure) std::rethrow_exception(call->failure);
    return std::move(*call->value);
}

// Lock order of the store visits. _lock comes first: open_store, close_store and _close_visit take
// it and hold it while _ui waits (up to ui_timeout) for the UI thread, so nothing that runs on the
// UI thread may take it or call these (the window's closing handler and the close after an install
// run close_store on threads of their own). Under _lock, and only briefly: a UiCall's mutex,
// _process's, and _threads_lock (open_store starts the watcher); none of them is held while _lock
// is taken. The watcher (_watch) takes _lock only through _close_visit and calls into the page
// after letting it go. ~Api joins under _threads_lock threads that may take _lock, which is sound
// because no holder of _lock waits for _threads_lock once the page can call nothing more.
// _save_lock and the update channel's lock are never held together with _lock.
Json Api::close_store() {
    std::lock_guard guard(_lock);
    const std::shared_ptr<toolkit::Panel> panel = std::exchange(_panel, nullptr);
    if (panel) {
        try {
            _ui<bool>([panel] {
                panel->dispose();
                return true;
            });
        } catch (const std::exception&) {
            // A window that no longer answers has taken its panel with it.
        }
    }
    // The store browser process is not signalled: its host window is gone, and it ends itself.
    _process.store(nullptr);
    return true;
}

bool Api::wait_for_store_end(std::chrono::milliseconds limit) const {
    const std::shared_ptr<const platform::ChildProcess> visit = _process.load();
    if (!visit) return true;
    // The process looks at its panel every 100 ms.
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!visit->has_ended()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Json Api::open_store(const Json& code, const Json& shop) {
    std::lock_guard guard(_lock);
    if (!shop.is_string() || (shop != "orlim" && shop != "ea")) return error_result(invalid_shop_message);
    try {
        const Json* pack = code.is_string() ? _catalog.find(code.get<std::string>()) : nullptr;
        if (pack == nullptr) throw Failure(std::string(unknown_pack_message));
        const purchase::StoreAddresses addresses = purchase::store_options(*pack, _services.base);
        const std::string shop_id = shop.get<std::string>();
        const std::string& start = shop_id == "orlim" ? addresses.seller : addresses.publisher;
        const auto name = pack->find("name");
        if (name == pack->end() || !name->is_string()) throw Failure("O catálogo de pacotes tem um pacote sem nome.");
        const std::string title = ascii_upper(shop_id) + " | " + name->get<std::string>();

        close_store();
        _panel = _ui<std::shared_ptr<toolkit::Panel>>(
            [this] { return _window->add_panel(store_panel_colour, store_panel_bounds, store_panel_refresh); },
            [](std::shared_ptr<toolkit::Panel>& late) { late->dispose(); });
        const std::shared_ptr<toolkit::Panel> panel = _panel;
        const std::uint64_t handle = _ui<std::uint64_t>([panel] { return panel->native_handle(); });

        const fs::path state_file = _temp.path() / (std::to_string(handle) + ".json");
        std::error_code ignored;
        fs::remove(state_file, ignored);
        std::shared_ptr<const platform::ChildProcess> visit =
            purchase::launch_store(start, title, handle, state_file, _services.start_store_process);
        _process.store(visit);
        _start_thread([this, visit, state_file] { _watch(visit, state_file); });
        return Json{{"ok", true}};
    } catch (const std::exception& failure) {
        close_store();
        return error_result(failure.what());
    }
}

bool Api::_close_visit(const std::shared_ptr<const platform::ChildProcess>& visit) {
    // Under the lock, so that no new visit can begin between the test and the close.
    std::lock_guard guard(_lock);
    if (_process.load() != visit) return false;
    close_store();
    return true;
}

void Api::_watch(std::shared_ptr<const platform::ChildProcess> visit, std::filesystem::path state_file) {
    const StoreWatchEnd end = _follow(visit, state_file);
    if (_services.store_watch_ended) _services.store_watch_ended(end);
}

StoreWatchEnd Api::_follow(const std::shared_ptr<const platform::ChildProcess>& visit,
                           const std::filesystem::path& state_file) {
    for (int pass = 0; pass < store_watch_passes; ++pass) {
        std::this_thread::sleep_for(_services.store_watch_interval);
        if (_process.load() != visit) return StoreWatchEnd::replaced;
        std::string stage;
        try {
            stage = purchase::store_stage(read_file_bytes(state_file, purchase::store_state_file_limit));
        } catch (const Failure&) {
            // Not written yet: no record for this pass.
        }
        if (stage == "loaded") return StoreWatchEnd::loaded;
        if (stage == "error" || visit->has_ended()) {
            if (!_close_visit(visit)) return StoreWatchEnd::replaced;
            _window->run_script(store_failed_notice());
            return StoreWatchEnd::failed;
        }
    }
    if (!_close_visit(visit)) return StoreWatchEnd::replaced;
    _window->run_script(store_timeout_notice());
    return StoreWatchEnd::timed_out;
}

}  // namespace tolvane::app
