#pragma once
// The store branch of the process entry: one executable holds both programs, and "--loja" first,
// with at least four more arguments, starts the store browser process (purchase::store_command_line
// tells); every other command line starts the main program, which reads no arguments.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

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

}  // namespace tolvane::app
