#include "app/entry.h"

#include <exception>

#include "app/main_window.h"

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

void prepare_process(const ProcessCalls& calls) {
    // Every WebView2 of this process, and the store browser process the main one starts, reads
    // these; in the store process they are the main process's already, and stay as they are.
    if (const auto arguments = browser_arguments_with_autoplay(calls.environment_variable(browser_arguments_variable))) {
        calls.set_environment_variable(browser_arguments_variable, *arguments);
    }
    calls.make_process_dpi_aware();
}

int run_entry(const std::vector<std::string>& arguments, const ProcessCalls& calls,
              const std::function<int()>& main_program, const BrowserMain& browser_main) {
    prepare_process(calls);
    if (const auto store = purchase::store_command_line(arguments)) return run_store_branch(*store, browser_main);
    return main_program();
}

}  // namespace tolvane::app
