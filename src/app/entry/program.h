#pragma once
// The executable's two programs behind one entry: the store browser process for "--loja" with
// four more arguments, the main program for every other command line. The program's own main()
// passes the defaults; a test build passes its own widening and is otherwise the same program.
#include <functional>
#include <vector>

#include "app/api.h"
#include "purchase/store_addresses.h"
#include "toolkit/main_window.h"

namespace tolvane::app {

struct ProgramOptions {
    // The page bridge's ties to the running system.
    std::function<ApiServices()> api_services = [] { return ApiServices::production(); };
    // Origins the store browser accepts besides the stores' own: none in the program.
    std::vector<purchase::ExtraOrigin> store_extra_origins;
    // The main window's look into its page for a test's driver: none in the program, whatever
    // its environment says, since whoever holds its standard input could run any script there.
    toolkit::PageHook page_hook = toolkit::PageHook::none;
};

// Runs the program the command line asks for and ends the process with its exit status.
[[noreturn]] void run_executable(int argc, char** argv, const ProgramOptions& options = {});

}  // namespace tolvane::app
