// The updater's ties to the running system, kept apart so that everything else in the updater can
// be driven by tests with their own folder, starter and client options.
#include <system_error>

#include "core/data_folder.h"
#include "core/fs_text.h"
#include "core/system_error_text.h"
#include "platform/platform.h"
#include "updater/updater.h"

namespace tolvane::updater {

UpdaterServices UpdaterServices::production() {
    UpdaterServices services;
    services.data_folder = tolvane::data_folder(platform::environment_variable);
    services.start_program = [](platform::HeldProgram& program, const std::filesystem::path& installer,
                                const std::vector<std::string>& arguments) {
        try {
            program.start(arguments);
        } catch (const std::system_error& failure) {
            throw system_failure("iniciar o instalador", path_to_utf8(installer), failure.code());
        }
    };
    return services;
}

}  // namespace tolvane::updater
