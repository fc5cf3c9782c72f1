#pragma once
// The update channel: the current version, the update settings, the last update offer, and the
// verified download of an installer and its hand-over.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_file.h"
#include "core/shared_value.h"
#include "platform/platform.h"
#include "updater/address.h"
#include "updater/http_client.h"
#include "updater/manifest.h"

namespace tolvane::updater {

inline constexpr std::string_view version_file_name = "version.json";
inline constexpr std::string_view settings_file_name = "updates.json";
inline constexpr std::string_view updates_folder_name = "Atualizacoes";
inline constexpr int check_interval_seconds = 900;
inline constexpr std::size_t download_block_size = 131072;

inline constexpr std::string_view check_failed_message =
    "Não foi possível consultar o canal de atualizações. Verifique a conexão ou tente mais tarde.";
inline constexpr std::string_view manifest_too_large_message = "Manifesto excedeu o limite.";
inline constexpr std::string_view download_running_message = "Já existe um download em andamento.";
inline constexpr std::string_view no_offer_message = "Consulte uma atualização disponível primeiro.";
inline constexpr std::string_view size_mismatch_message = "Tamanho do download não corresponde à atualização.";
inline constexpr std::string_view integrity_message =
    "O download não passou na verificação de integridade. Tente novamente.";
inline constexpr std::string_view not_downloaded_message = "Baixe e verifique a atualização antes de instalar.";
inline constexpr std::string_view installer_changed_message =
    "O instalador foi alterado. Baixe a atualização novamente.";

// The download's progress. A new record replaces the old one at every change, so a reader on
// another thread sees one whole record.
struct ProgressState {
    std::string phase = "idle";  // "idle", "downloading", "ready" or "error"
    int percent = 0;
    std::string error;  // only in the "error" phase

    // phase, percent, and error in the error phase.
    Json to_json() const;
};

// A downloaded installer whose size and digest matched the offer.
struct VerifiedDownload {
    std::filesystem::path path;
    std::string sha256;  // as the offer wrote it
};

// Holds the installer at a path for its last check and its start (platform::hold_program): null
// when the path is not a regular file of this user's.
using InstallerHolder = std::function<std::unique_ptr<platform::HeldProgram>(const std::filesystem::path& installer)>;

// Starts the held installer, read to its end, with the given arguments after its own name, without
// waiting for it. Fails when it cannot be started.
using ProgramStarter = std::function<void(platform::HeldProgram& program, const std::filesystem::path& installer,
                                          const std::vector<std::string>& arguments)>;

// What the updater needs from outside the portable core. The program uses production(); tests
// give their own folder, a starter that only records, and a client that trusts their server.
struct UpdaterServices {
    std::filesystem::path data_folder;
    // The system whose installers this program can start: only a manifest for it is an offer.
    std::string system{platform::installer_system()};
    InstallerHolder hold_installer = [](const std::filesystem::path& installer) { return platform::hold_program(installer); };
    ProgramStarter start_program;
    HttpOptions http;

    // The data folder from the environment, the platform's process start, the default client.
    static UpdaterServices production();
};

class Updater {
public:
    // Reads "version.json" and "updates.json" in `base` (strict UTF-8 JSON, no byte-order mark).
    // Fails when either is missing, unreadable or not such JSON, or when the version file is not
    // an object with a "version" member. The update settings are looked at only when used.
    explicit Updater(std::filesystem::path base, UpdaterServices services = UpdaterServices::production());
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    const std::filesystem::path base;
    // The version file's "version" as it was written: checks fail when it is no version text.
    const Json current;
    const Json config;
    SharedValue<UpdateOffer> offer;
    SharedValue<ProgressState> state;
    SharedValue<VerifiedDownload> ready;
    // Held by a running download; a second one does not wait for it but is refused.
    std::mutex lock;

    // current, available, latest, notes and interval_seconds, and updates_elsewhere true when the
    // manifest offers another system's installer (never available then); or current and the one
    // fixed error. Never fails.
    Json check();
    // ok and version, or error. Returns when the download has ended; never fails.
    Json download();
    // ok, or error. A failure while reading the installer or starting it escapes.
    Json install();

    // The updates folder, "Atualizacoes" in the data folder.
    std::filesystem::path updates_folder() const;

    // The response to a GET of `url`, which must be https on one of `hosts` without a user name
    // or password; redirects stay on `hosts` too.
    HttpResponse _open(const std::string& url, const HostSet& hosts, const TransferLimits& limits = {}) const;
    // The update offer of a parsed manifest (see validate_manifest), on the download hosts.
    UpdateOffer _validate(const Json& data) const;

private:
    HostSet _download_hosts() const;
    std::string _manifest_url() const;
    Json _download(const UpdateOffer& offer);

    UpdaterServices _services;
    HttpClient _http;
};

}  // namespace tolvane::updater
