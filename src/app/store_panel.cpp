#include "app/store_panel.h"

#include <algorithm>

#include "core/json_file.h"

namespace tolvane::app {

toolkit::Bounds store_panel_bounds(int dpi, toolkit::Size client) {
    const double scale = static_cast<double>(dpi) / 96.0;
    const int left = static_cast<int>(248 * scale);
    const int top = static_cast<int>(94 * scale);
    const int right_margin = static_cast<int>(24 * scale);
    return {left, top, std::max(1, client.width - left - right_margin), std::max(1, client.height - top)};
}

std::string store_failed_notice() {
    const Json notice = {{"stage", "error"},
                         {"detail", "Não foi possível carregar a loja. Verifique a conexão e tente novamente."}};
    return "window.storeState(" + compact_json(notice) + ")";
}

std::string store_timeout_notice() {
    return R"(window.storeState({stage:"error",detail:"A loja demorou para responder."}))";
}

}  // namespace tolvane::app
