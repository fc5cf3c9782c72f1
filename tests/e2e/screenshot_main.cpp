// tolvane-screenshot PROGRAM_FILES DATA_FOLDER PICTURE: the main command's way to show the window
// where there is no display. Runs the program (its test build, for the test hook, from the
// folder whose update settings stay on 127.0.0.1) under an Xvfb server of its own, with
// ProgramFiles and LOCALAPPDATA as given, clicks the check button, waits for the rows, saves the
// screen as PICTURE and closes the window.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "driver.h"
#include "page_scripts.h"

extern char** environ;

int main(int argc, char** argv) {
    using namespace tolvane::e2e;
    if (argc != 4) {
        std::fprintf(stderr, "Uso: tolvane-screenshot PROGRAM_FILES PASTA_DE_DADOS IMAGEM.png\n");
        return 2;
    }
    try {
        Xvfb xvfb;
        std::vector<std::string> environment;
        const auto replaced = [](const char* entry) {
            // The test build's widenings stay off: only its hook is wanted here.
            for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "ProgramFiles=", "LOCALAPPDATA=",
                                     "TOLVANE_TEST_HOOK=", "TOLVANE_E2E_"}) {
                if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
            }
            return false;
        };
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!replaced(*entry)) environment.emplace_back(*entry);
        }
        environment.push_back("DISPLAY=" + xvfb.name());
        environment.push_back(std::string("ProgramFiles=") + argv[1]);
        environment.push_back(std::string("LOCALAPPDATA=") + argv[2]);
        environment.push_back("TOLVANE_TEST_HOOK=stdio");

        const std::string executable = std::string(TOLVANE_OFFLINE_DIR) + "/tolvane-e2e-program";
        refuse_unless_loopback_updates(executable);
        Process program({{executable}, environment, true, true, {}, -1});
        Page page(program);
        if (!page.wait_for_event("loaded", "app://local/index.html")) throw std::runtime_error("a página não abriu");
        XConnection x(xvfb.name());
        const auto window = x.wait_for_window(main_title);
        if (!window) throw std::runtime_error("a janela não apareceu");
        const auto target = page.wait_for(check_button);
        const auto [left, top] = x.origin(*window);
        x.click(left + target["x"].get<int>(), top + target["y"].get<int>());
        page.wait_for(painted_rows);
        screenshot(xvfb.name(), argv[3]);
        x.close(*window);
        if (program.wait_for_exit(15s) != std::optional<int>(0)) throw std::runtime_error("o programa não terminou bem");
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tolvane-screenshot: %s\n", failure.what());
        return 1;
    }
}
