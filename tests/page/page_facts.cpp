// Prints, as one JSON object, what the Windows window gives its page: the origin the page is
// served from, the call channel's script added at document start, and the scripts the store panel
// runs in the page. The page tests run these texts in Chromium, so that they test what the program
// holds, never a copy of it.
#include <cstdio>
#include <string>

#include "app/store_panel.h"
#include "core/json_file.h"
#include "toolkit/bridge_script.h"
#include "toolkit/origin.h"

int main() {
    using namespace tolvane;
    const Json facts = {
        {"origin", std::string(toolkit::windows_page_origin)},
        {"host", std::string(toolkit::windows_page_host)},
        {"bootstrap", std::string(toolkit::bootstrap_script())},
        {"store_failed_notice", app::store_failed_notice()},
        {"store_timeout_notice", app::store_timeout_notice()},
    };
    const std::string text = compact_json(facts) + "\n";
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
