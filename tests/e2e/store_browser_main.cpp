// tolvane-e2e-store: the store branch of the program as it is, except that its address check also
// accepts plain http on 127.0.0.1, where the end-to-end test serves a page (no store site can be
// reached from the test machines). Only this test build widens the check; the program never does.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/entry.h"
#include "app/store_browser.h"
#include "core/data_folder.h"
#include "platform/embedding.h"
#include "platform/platform.h"
#include "toolkit/main_window.h"

int main(int argc, char** argv) {
    using namespace tolvane;
    const auto store = purchase::store_command_line(platform::command_line_arguments(argc, argv));
    if (!store) return 2;
    const int status = app::run_store_branch(
        *store, [](const std::string& address, const std::string& title, std::uint64_t handle,
                   const std::filesystem::path& state_file) {
            app::StoreBrowserServices services;
            services.start_toolkit = toolkit::start_toolkit;
            services.native = platform::native_windows();
            services.data_folder = data_folder(platform::environment_variable);
            services.extra_origins = {{"http", "127.0.0.1"}};
            app::browser_main(address, title, handle, state_file, services);
        });
    std::fflush(stderr);
    std::_Exit(status);
}
