// The executable's entry: which of its two programs runs, and the main program's start in the
// order the window needs.
#include "app/entry/program.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <string>

#include "app/bridge.h"
#include "app/entry.h"
#include "app/main_window.h"
#include "app/store_browser.h"
#include "app/window_state.h"
#include "core/data_folder.h"
#include "core/failure.h"
#include "core/fs_text.h"
#include "core/json_file.h"
#include "platform/embedding.h"
#include "platform/platform.h"
#include "toolkit/main_window.h"

namespace tolvane::app {

namespace {

// The store browser process's own start: the window toolkit and the native windows of this system.
void store_browser(const std::string& address, const std::string& title, std::uint64_t handle,
                   const std::filesystem::path& state_file, const std::vector<purchase::ExtraOrigin>& extra_origins) {
    StoreBrowserServices services;
    services.start_toolkit = toolkit::start_toolkit;
    services.native = platform::native_windows();
    services.data_folder = data_folder(platform::environment_variable);
    services.extra_origins = extra_origins;
    browser_main(address, title, handle, state_file, services);
}

// Ends the process at once. The store watchers and the closing threads are background threads the
// program does not wait for, and a call the page made may still be running on a worker thread: no
// destructor may pull the page bridge from under them.
[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// The page is shipped like the catalogue: without it the window would open on nothing a user
// could read, so it is a start failure too, with the file's name and the system's reason.
void require_page(const std::filesystem::path& base) {
    read_file_bytes(base / path_from_utf8(page_file_name));
}

// Whether a start failure is also shown in a box: not once the toolkit has been started, since it
// shows its own failures (the missing WebView2 Runtime) where it can.
enum class FailureBox { show, toolkit_told };

// Every start that fails, whatever failed, ends the same way: the reason on the error output and,
// where there is a display, in a box (users start the program by double-click), then exit 1.
int start_failure(const std::string& reason, FailureBox box = FailureBox::show) {
    const std::string text = "O programa não pôde ser iniciado.\n\n" + reason;
    std::fprintf(stderr, "%s\n", text.c_str());
    if (box == FailureBox::show) {
        try {
            toolkit::show_start_failure(main_window_title, text);
        } catch (...) {
            // The message is on the error output already.
        }
    }
    return 1;
}

int main_program(const ProgramOptions& options) {
    // Before the UI temp folder exists: a logout or a `kill` from here on ends the program through
    // the main window's closing, as the user's close does, and never leaves the folder behind.
    toolkit::route_end_requests();
    // 1. Held until the process ends; a second instance starts like the first. (2 and 3, the
    // browser arguments and DPI awareness, the entry has done for both programs: prepare_process.)
    platform::create_named_mutex(instance_mutex_name);

    // 4. A missing or broken shipped file, or no place for the user's data, ends the start before
    // any window opens.
    std::filesystem::path base;
    std::filesystem::path data;
    std::shared_ptr<Api> api;
    try {
        base = platform::program_folder();
        require_page(base);
        data = data_folder(platform::environment_variable);
        api = std::make_shared<Api>(options.api_services());
    } catch (const std::exception& failure) {
        return start_failure(failure.what());
    }

    // 5. The toolkit never hands a link to the user's default browser: there is nothing to turn off.
    // The profile is given as the toolkit starts, since both engines fix it when the view is made.
    const std::filesystem::path profile = data / path_from_utf8(main_profile_folder_name);
    const std::filesystem::path window_state = data / path_from_utf8(window_state_file_name);
    std::unique_ptr<toolkit::Toolkit> gui;
    std::shared_ptr<toolkit::MainWindow> window;
    try {
        // The page's first document carries what the page would first ask for, made meanwhile,
        // while the toolkit and the web engine start.
        auto first_payload = std::make_shared<std::future<std::string>>(
            std::async(std::launch::async, [api] { return start_payload(*api); }));
        gui = toolkit::start_toolkit(toolkit::EngineSettings{profile, toolkit::Privacy::persistent});
        // 6, 7. The rule's size, never larger than the screen's work area, or where the window
        // was when it last closed, brought back onto a screen that is there now.
        const WindowPlan plan = plan_window(window_size(gui->screen()), minimum_window_size, gui->work_areas(),
                                            load_window_state(window_state));
        toolkit::WindowSettings settings = main_window_settings(base, plan);
        settings.page_hook = options.page_hook;
        settings.start_payload = [api, first_payload] {
            // A later document (a reload) gets the program's state as it is then.
            return first_payload->valid() ? first_payload->get() : start_payload(*api);
        };
        window = gui->create_window(settings,
                                    [api](std::string_view message) { return handle_message(*api, message); });
        // 8.
        api->set_window(window);
        // 9, 10, 11.
        attach_main_window_handlers(*window, base, [api] { api->close_store(); });
        remember_window_state(*window, window_state);
    } catch (const std::exception& failure) {
        std::error_code ignored;
        std::filesystem::remove_all(api->temp_folder(), ignored);
        return start_failure(failure.what(), FailureBox::toolkit_told);
    }
    // The window and its store panel are gone. What the process's end would leave behind goes
    // here and not after the loop: at the end of a session the system may end the process as soon
    // as the window has closed. The store process ends by itself once its panel is gone, and the
    // temp folder is the one thing of this run that would stay.
    window->on_closed([api] {
        api->wait_for_store_end(store_end_wait);
        std::error_code ignored;
        std::filesystem::remove_all(api->temp_folder(), ignored);
    });
    // 12.
    gui->run();

    // Gone already, unless the window went without closing (a toolkit that failed to start its
    // loop); once more costs nothing.
    std::error_code ignored;
    std::filesystem::remove_all(api->temp_folder(), ignored);
    return 0;
}

}  // namespace

void run_executable(int argc, char** argv, const ProgramOptions& options) {
    const ProcessCalls calls{platform::environment_variable, platform::set_environment_variable,
                             platform::make_process_dpi_aware};
    // Either way without the destructors: the page-loaded threads may still wait.
    end_process(run_entry(
        platform::command_line_arguments(argc, argv), calls,
        [&options] {
            try {
                return main_program(options);
            } catch (const std::exception& failure) {
                // Nothing may end the program by an exception nobody catches (an abort, with no
                // word why).
                return start_failure(failure.what());
            } catch (...) {
                return start_failure("falha inesperada.");
            }
        },
        [&options](const std::string& address, const std::string& title, std::uint64_t handle,
                   const std::filesystem::path& state_file) {
            store_browser(address, title, handle, state_file, options.store_extra_origins);
        }));
}

}  // namespace tolvane::app
