#pragma once
// The store branch of the process entry: one executable holds both programs, and "--loja" first,
// with at least four more arguments, starts the store browser process (purchase::store_command_line
// tells); every other command line starts the main program, which reads no arguments.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "purchase/store_browser.h"

namespace tolvane::app {

// The store browser itself: returns when its window is gone, fails with a Failure when it cannot
// start.
using BrowserMain = std::function<void(const std::string& address, const std::string& title, std::uint64_t handle,
                                       const std::filesystem::path& state_file)>;

// The store branch: converts the handle, runs `browser_main`, and gives the exit status: 0 when
// the browser ended, 1 after a failure, whose text is then written straight to the state file as
// {"stage": "error", "detail": text}.
int run_store_branch(const purchase::StoreCommandLine& arguments, const BrowserMain& browser_main);

// The system calls that prepare the process for its windows (platform/platform.h in the program).
struct ProcessCalls {
    std::function<std::optional<std::string>(std::string_view name)> environment_variable;
    std::function<void(std::string_view name, std::string_view value)> set_environment_variable;
    std::function<void()> make_process_dpi_aware;
};

// What both programs do to the process before anything else: the WebView2 browser arguments with
// the autoplay switch, and system DPI awareness. The store window becomes a child of the main
// window's panel, and Windows lays out a child of another DPI awareness than its parent's wrongly
// (scaled twice or blurred at 125 % and 150 %), so the store process must match the main one. The
// executables' manifests declare the same awareness; this call is the fallback for a system that
// does not read it.
void prepare_process(const ProcessCalls& calls);

// The process entry: prepares the process, then runs the store branch when the command line asks
// for it ("--loja" and at least four more arguments), else `main_program`; gives the exit status.
int run_entry(const std::vector<std::string>& arguments, const ProcessCalls& calls,
              const std::function<int()>& main_program, const BrowserMain& browser_main);

}  // namespace tolvane::app
