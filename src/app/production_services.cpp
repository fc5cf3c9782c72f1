// The bridge's ties to the running system, kept apart so the bridge itself is driven by tests with
// their own folders and fakes.
#include "app/api.h"
#include "core/data_folder.h"
#include "platform/platform.h"

namespace tolvane::app {

ApiServices ApiServices::production() {
    ApiServices services;
    services.base = platform::program_folder();
    services.data_folder = tolvane::data_folder(platform::environment_variable);
    services.discovery = platform::discovery_sources();
    services.open_address = platform::open_address;
    services.updater = updater::UpdaterServices::production();
    return services;
}

}  // namespace tolvane::app
