#include "app/api.h"

#include <algorithm>

#include "app/artwork.h"
#include "app/csv_export.h"
#include "app/preferences.h"
#include "core/failure.h"
#include "core/fs_text.h"
#include "core/iso_time.h"
#include "core/seller.h"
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
        _audio_muted = read_audio_muted(read_file_bytes(_settings));
    } catch (const Failure&) {
        _audio_muted = false;  // no preferences yet, or unreadable: the default
    }
}

Api::~Api() {
    std::lock_guard guard(_threads_lock);
    for (std::thread& thread : _threads) {
        if (thread.joinable()) thread.join();
    }
}

void Api::_restore() {
    try {
        std::optional<CheckResult> restored = restore_last_check(read_file_bytes(_cache), _catalog.packs());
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
            const std::optional<std::string> picked = first_answer(_window->pick_folder());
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
        return error_result(failure.what());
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

Json Api::install_update() {
    Json result = _updater.install();
    if (result.value("ok", false)) {
        std::lock_guard guard(_threads_lock);
        _threads.emplace_back([this] {
            std::this_thread::sleep_for(_services.close_after_install);
            close_store();
            if (_window) _window->close();
        });
    }
    return result;
}

Json Api::close_store() {
    std::lock_guard guard(_lock);
    return true;
}

Json Api::open_store(const Json&, const Json&) {
    std::lock_guard guard(_lock);
    return error_result("A loja interna ainda não está disponível nesta versão.");
}

}  // namespace tolvane::app
