// The bridge's ties to the running system, kept apart so the bridge itself is driven by tests with
// their own folders and fakes.
#include "app/api.h"
#include "core/data_folder.h"
#include "core/fs_text.h"
#include "core/system_error_text.h"
#include "platform/platform.h"

namespace tolvane::app {

ApiServices ApiServices::production() {
    ApiServices services;
    services.base = platform::program_folder();
    services.data_folder = tolvane::data_folder(platform::environment_variable);
    services.discovery = platform::discovery_sources();
    services.open_address = platform::open_address;
    services.updater = updater::UpdaterServices::production();
    services.start_store_process = [](const std::vector<std::string>& arguments) {
        const std::filesystem::path program = platform::executable_path();
        try {
            return platform::start_child(program, arguments);
        } catch (const std::system_error& failure) {
            throw system_failure("iniciar a loja interna", path_to_utf8(program), failure.code());
        }
    };
    return services;
}

}  // namespace tolvane::app
