#pragma once
// An Updater over real folders, with a program starter that only records what it was asked to
// start. Its client options are the test's: trusting_options() (loopback_pki.h) for the loopback
// HTTPS server.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_file.h"
#include "test_support.h"
#include "updater/updater.h"

namespace tolvane::testing_support {

std::string sha256_hex(std::string_view bytes);

// A manifest naming `body` as the installer at `url`.
Json manifest_for(std::string_view body, const std::string& url, std::string_view version = "1.2.0");

struct StartedProgram {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

class UpdaterHarness {
public:
    // version.json holds `current`; updates.json names `manifest_url` and the one download host
    // "127.0.0.1".
    explicit UpdaterHarness(const std::string& manifest_url, std::string_view current = "1.0.0");

    // The files as given, for tests of how they are read.
    void write_files(std::string_view version_json, std::string_view updates_json);

    updater::Updater& build(updater::HttpOptions options = {});
    updater::Updater& updater() { return *_updater; }

    std::filesystem::path installer(std::string_view version = "1.2.0") const;
    std::filesystem::path part(std::string_view version = "1.2.0") const;
    std::vector<StartedProgram> started() const;

    TempDir program_folder;
    TempDir data_folder;
    // The hold on the installer for its check and start: the system's own unless a test meddles.
    updater::InstallerHolder hold_installer = [](const std::filesystem::path& installer) { return platform::hold_program(installer); };
    // The system whose installers the updater can start: this one's unless a test says otherwise.
    std::string system{platform::installer_system()};
    // Whether the held installer really starts; it is only recorded otherwise.
    bool start_for_real = false;

private:
    mutable std::mutex _mutex;
    std::vector<StartedProgram> _started;
    std::unique_ptr<updater::Updater> _updater;
};

std::string read_text(const std::filesystem::path& path);

// The text of the Failure that `work` throws, or "(no failure)".
std::string failure_of(const std::function<void()>& work);

}  // namespace tolvane::testing_support
