#include "updater/updater.h"

#include <algorithm>
#include <system_error>

#include "core/failure.h"
#include "core/fs_text.h"
#include "core/system_error_text.h"
#include "core/utf8.h"
#include "updater/sha256.h"
#include "updater/version.h"

namespace tolvane::updater {

namespace {

Json read_current_version(const std::filesystem::path& base) {
    const std::filesystem::path path = base / path_from_utf8(version_file_name);
    const Json document = read_json_file(path);
    if (!document.is_object() || !document.contains("version")) {
        throw Failure("O arquivo de versão \"" + path_to_utf8(path) + "\" não informa a versão (\"version\").");
    }
    return document["version"];
}

Json read_settings(const std::filesystem::path& base) {
    return read_json_file(base / path_from_utf8(settings_file_name));
}

Json error_result(std::string_view text) { return Json{{"error", text}}; }

// The body's first bytes, at most `limit` of them (the rest is never read).
std::string read_at_most(HttpResponse& response, std::size_t limit) {
    std::string body;
    char block[16384];
    while (body.size() < limit) {
        const std::size_t count = response.read(block, std::min(sizeof block, limit - body.size()));
        if (count == 0) break;
        body.append(block, count);
    }
    return body;
}

}  // namespace

Json ProgressState::to_json() const {
    Json record{{"phase", phase}, {"percent", percent}};
    if (phase == "error") record["error"] = error;
    return record;
}

Updater::Updater(std::filesystem::path folder, UpdaterServices services)
    : base(std::move(folder)),
      current(read_current_version(base)),
      config(read_settings(base)),
      offer(nullptr),
      state(std::make_shared<const ProgressState>()),
      ready(nullptr),
      _services(std::move(services)),
      _http(_services.http) {}

std::filesystem::path Updater::updates_folder() const {
    return _services.data_folder / path_from_utf8(updates_folder_name);
}

std::string Updater::_manifest_url() const {
    if (!config.is_object()) throw Failure(std::string(invalid_response_message));
    const auto member = config.find("manifest_url");
    if (member == config.end()) return "";
    if (!member->is_string()) throw Failure(std::string(unauthorized_address_message));
    return member->get<std::string>();
}

HostSet Updater::_download_hosts() const {
    HostSet hosts;
    if (!config.is_object()) return hosts;
    const auto member = config.find("download_hosts");
    if (member == config.end() || !member->is_array()) return hosts;
    for (const Json& host : *member) {
        if (host.is_string()) hosts.insert(host.get<std::string>());
    }
    return hosts;
}

HttpResponse Updater::_open(const std::string& url, const HostSet& hosts, const TransferLimits& limits) const {
    if (!is_allowed_address(url, hosts)) throw Failure(std::string(unauthorized_address_message));
    const std::string agent = current.is_string() ? current.get<std::string>() : compact_json(current);
    const std::vector<std::string> headers{"User-Agent: ORLIM-Tolvane/" + agent, "Cache-Control: no-cache"};
    return _http.get(url, headers, TrustedRedirect(hosts), limits);
}

UpdateOffer Updater::_validate(const Json& data) const { return validate_manifest(data, _download_hosts()); }

Json Updater::check() {
    try {
        const std::string url = _manifest_url();
        HostSet hosts;
        if (const auto parts = parse_address(url)) hosts.insert(parts->host);

        HttpResponse response = _open(url, hosts, _services.http.manifest);
        std::string body = read_at_most(response, max_manifest_bytes + 1);
        if (body.size() > max_manifest_bytes) throw Failure(std::string(manifest_too_large_message));
        response.close();

        // Only the manifest may begin with a byte-order mark; one is dropped, a second is not JSON.
        if (std::string_view(body).starts_with(utf8_bom)) body.erase(0, utf8_bom.size());
        const std::optional<Json> document = parse_strict_json(body, manifest_bounds);
        if (!document) throw Failure(std::string(invalid_response_message));

        auto found = std::make_shared<const UpdateOffer>(_validate(*document));
        // One channel may serve several systems' programs: another system's installer is no offer
        // here, however new, since it could be downloaded but never started.
        const bool installable = found->system == _services.system;
        const bool available = version(found->version) > version(current) && installable;
        Json result{{"current", current},
                    {"available", available},
                    {"latest", found->version},
                    {"notes", found->notes},
                    {"interval_seconds", check_interval_seconds}};
        if (!installable) result["updates_elsewhere"] = true;
        offer.store(available ? std::move(found) : nullptr);
        return result;
    } catch (...) {
        // What went wrong is of no use to the page: its advice is the same in every case.
        return Json{{"current", current}, {"error", check_failed_message}};
    }
}

Json Updater::download() {
    const std::unique_lock guard(lock, std::try_to_lock);
    if (!guard.owns_lock()) return error_result(download_running_message);
    // A copy: a check running meanwhile may replace or clear the offer.
    const std::shared_ptr<const UpdateOffer> taken = offer.load();
    if (!taken) return error_result(no_offer_message);
    try {
        return _download(*taken);
    } catch (const std::exception& failure) {
        state.store(std::make_shared<const ProgressState>(ProgressState{"error", 0, failure.what()}));
        return error_result(failure.what());
    }
}

Json Updater::_download(const UpdateOffer& update) {
    ready.store(nullptr);
    state.store(std::make_shared<const ProgressState>(ProgressState{"downloading", 0, ""}));

    const std::filesystem::path folder = updates_folder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw system_failure("criar a pasta", path_to_utf8(folder), error);

    HttpResponse response = _open(update.download_url, _download_hosts(), _services.http.download);

    // The version text holds only digits and dots, so it is safe in a file name.
    const std::string stem = "Tolvane-Setup-" + update.version;
    const std::filesystem::path part = folder / path_from_utf8(stem + ".part");
    const std::filesystem::path installer = folder / path_from_utf8(stem + ".exe");
    // Whatever is at the name (an earlier attempt, or a link or FIFO planted there) goes, and a file
    // of this download's own takes its place: nothing is ever written through the name.
    std::filesystem::remove(part, error);
    if (error) throw system_failure("substituir o arquivo", path_to_utf8(part), error);
    std::unique_ptr<platform::NewFile> out;
    try {
        out = platform::create_new_file(part);
    } catch (const std::system_error& failure) {
        throw system_failure("criar o arquivo", path_to_utf8(part), failure.code());
    }

    Sha256 digest;
    std::vector<char> block(download_block_size);
    std::int64_t total = 0;
    try {
        for (;;) {
            const std::size_t count = response.read(block.data(), block.size());
            if (count == 0) break;
            total += static_cast<std::int64_t>(count);
            // Checked before the block is written: a body longer than announced never reaches the disk.
            if (total > update.size) throw Failure(std::string(size_mismatch_message));
            out->write(std::string_view(block.data(), count));
            digest.update(std::string_view(block.data(), count));
            const int percent = static_cast<int>(std::min<std::int64_t>(99, total * 100 / update.size));
            state.store(std::make_shared<const ProgressState>(ProgressState{"downloading", percent, ""}));
        }
        response.close();

        if (total != update.size || !ascii_iequals(digest.hex_digest(), update.sha256)) {
            throw Failure(std::string(integrity_message));
        }
        // Verified: the installer may now be run (on POSIX a downloaded file is not executable). Only
        // the user it belongs to can run it.
        out->make_owner_executable();
        out->close();
    } catch (const std::system_error& failure) {
        throw system_failure("gravar o arquivo", path_to_utf8(part), failure.code());
    }
    std::filesystem::rename(part, installer, error);
    if (error) throw system_failure("substituir o arquivo", path_to_utf8(installer), error);

    ready.store(std::make_shared<const VerifiedDownload>(VerifiedDownload{installer, update.sha256}));
    state.store(std::make_shared<const ProgressState>(ProgressState{"ready", 100, ""}));
    return Json{{"ok", true}, {"version", update.version}};
}

Json Updater::install() {
    const std::shared_ptr<const VerifiedDownload> verified = ready.load();
    if (!verified) return error_result(not_downloaded_message);
    // Checked and started through one hold on the file, so that no one can swap or rewrite it
    // between the check and the start.
    std::unique_ptr<platform::HeldProgram> program;
    Sha256 digest;
    try {
        program = _services.hold_installer(verified->path);
        if (!program) return error_result(installer_changed_message);
        std::vector<char> block(download_block_size);
        std::int64_t total = 0;
        while (const std::size_t count = program->read(block.data(), block.size())) {
            total += static_cast<std::int64_t>(count);
            // No installer is larger; one that grew past it is not the one downloaded.
            if (total > max_installer_size) return error_result(installer_changed_message);
            digest.update(std::string_view(block.data(), count));
        }
    } catch (const std::system_error& failure) {
        throw system_failure("ler o instalador", path_to_utf8(verified->path), failure.code());
    }
    if (!ascii_iequals(digest.hex_digest(), verified->sha256)) return error_result(installer_changed_message);
    _services.start_program(*program, verified->path, {"/SP-", "/CLOSEAPPLICATIONS"});
    return Json{{"ok", true}};
}

}  // namespace tolvane::updater
