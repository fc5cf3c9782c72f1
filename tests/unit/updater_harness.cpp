#include "updater_harness.h"

#include <fstream>
#include <iterator>

#include "core/failure.h"
#include "platform/platform.h"
#include "updater/sha256.h"

namespace tolvane::testing_support {

std::string sha256_hex(std::string_view bytes) {
    updater::Sha256 digest;
    digest.update(bytes);
    return digest.hex_digest();
}

Json manifest_for(std::string_view body, const std::string& url, std::string_view version) {
    return Json{{"version", version},
                {"download_url", url},
                {"sha256", sha256_hex(body)},
                {"size", body.size()},
                {"notes", Json::array({"Correções", "Novidades"})},
                {"system", platform::installer_system()}};
}

UpdaterHarness::UpdaterHarness(const std::string& manifest_url, std::string_view current) {
    write_files(compact_json(Json{{"version", current}}),
                compact_json(Json{{"manifest_url", manifest_url}, {"download_hosts", Json::array({"127.0.0.1"})}}));
}

void UpdaterHarness::write_files(std::string_view version_json, std::string_view updates_json) {
    program_folder.write("version.json", version_json);
    program_folder.write("updates.json", updates_json);
}

updater::Updater& UpdaterHarness::build(updater::HttpOptions options) {
    updater::UpdaterServices services;
    services.data_folder = data_folder.path();
    services.http = std::move(options);
    services.hold_installer = hold_installer;
    services.system = system;
    services.start_program = [this](platform::HeldProgram& held, const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments) {
        {
            const std::lock_guard lock(_mutex);
            _started.push_back(StartedProgram{program, arguments});
        }
        if (start_for_real) held.start(arguments);
    };
    _updater = std::make_unique<updater::Updater>(program_folder.path(), std::move(services));
    return *_updater;
}

std::filesystem::path UpdaterHarness::installer(std::string_view version) const {
    return data_folder.path() / "Atualizacoes" / ("Tolvane-Setup-" + std::string(version) + ".exe");
}

std::filesystem::path UpdaterHarness::part(std::string_view version) const {
    return data_folder.path() / "Atualizacoes" / ("Tolvane-Setup-" + std::string(version) + ".part");
}

std::vector<StartedProgram> UpdaterHarness::started() const {
    const std::lock_guard lock(_mutex);
    return _started;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string failure_of(const std::function<void()>& work) {
    try {
        work();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

}  // namespace tolvane::testing_support
