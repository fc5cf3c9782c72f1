// tolvane-e2e-program: the program as it is, with widenings that only this test build has, for
// the servers the end-to-end test runs on 127.0.0.1 (no store site and no update server can be
// reached from the test machines):
// - the store browser also accepts plain http on 127.0.0.1;
// - the update client trusts the authority in the PEM file that TOLVANE_E2E_AUTHORITY names,
//   instead of the system's roots, when that variable is set;
// - a store browser process opens the address TOLVANE_E2E_STORE_PAGE names, when it is set,
//   instead of the store page the main program checked and handed over;
// - the main window has the test hook (toolkit/wx/test_hook.h) when TOLVANE_TEST_HOOK is "stdio".
// The program itself never widens any of these.
#include <optional>
#include <string>

#include "app/entry/program.h"
#include "core/fs_text.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    using namespace tolvane;
    const auto store_page = platform::environment_variable("TOLVANE_E2E_STORE_PAGE");
    std::string replaced;
    if (store_page && argc >= 3 && std::string(argv[1]) == "--loja") {
        replaced = *store_page;
        argv[2] = replaced.data();
    }
    app::ProgramOptions options;
    if (platform::environment_variable("TOLVANE_TEST_HOOK") == std::optional<std::string>("stdio")) {
        options.page_hook = toolkit::PageHook::stdio;
    }
    options.store_extra_origins = {{"http", "127.0.0.1"}};
    options.api_services = [] {
        app::ApiServices services = app::ApiServices::production();
        if (const auto authority = platform::environment_variable("TOLVANE_E2E_AUTHORITY")) {
            services.updater.http.test_authorities_pem = read_file_bytes(path_from_utf8(*authority));
        }
        return services;
    };
    app::run_executable(argc, argv, options);
}
