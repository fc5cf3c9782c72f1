// Starts the window toolkit as the program's two branches do and ends as they end when it cannot:
// exit code 1 after the failure (the main program's box first, the store's process silently).
// `main` or `store` picks the branch; the profile goes to the folder given after it.
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/failure.h"
#include "toolkit/main_window.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const std::wstring branch = argv[1];
    tolvane::toolkit::EngineSettings settings;
    settings.profile_folder = argv[2];
    settings.pages = branch == L"store" ? tolvane::toolkit::Pages::web_only : tolvane::toolkit::Pages::app_and_web;
    try {
        const auto toolkit = tolvane::toolkit::start_toolkit(settings);
        return 0;
    } catch (const tolvane::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
