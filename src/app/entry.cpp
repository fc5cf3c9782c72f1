#include "app/entry.h"

#include <exception>

namespace tolvane::app {

int run_store_branch(const purchase::StoreCommandLine& arguments, const BrowserMain& browser_main) {
    try {
        const std::uint64_t handle = purchase::parse_host_handle(arguments.parent_handle);
        browser_main(arguments.url, arguments.title, handle, arguments.state_file);
        return 0;
    } catch (const std::exception& failure) {
        try {
            // Straight to the file: this process never got far enough to have reported before.
            purchase::report_start_failure(arguments.state_file, failure.what());
        } catch (...) {
            // No record: the main process sees an ended process instead.
        }
        return 1;
    }
}

}  // namespace tolvane::app
