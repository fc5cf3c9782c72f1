// The window's record is the user's, in the data folder. Whatever its bytes, reading it never
// fails; what it takes is written back as the same record, and the window planned from it always
// lies wholly on a screen of the desktop, within its minimum size and that screen.
#include "app/main_window.h"
#include "app/window_state.h"
#include "fuzz_support.h"

using namespace tolvane;
using fuzzing::require;

namespace {

bool on(const toolkit::Area& area, const app::WindowPlan& plan) {
    if (!plan.position) return false;
    return plan.position->left >= area.left && plan.position->top >= area.top &&
           plan.position->left + plan.size.width <= area.left + area.width &&
           plan.position->top + plan.size.height <= area.top + area.height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto geometry = app::read_window_state(fuzzing::as_text(data, size));
    if (!geometry) return 0;
    require(app::read_window_state(app::window_state_text(*geometry)) == geometry, "a record reads back as itself");
    const std::vector<std::vector<toolkit::Area>> desktops = {
        {{0, 0, 1920, 1040}},
        {{0, 0, 800, 500}, {800, -300, 1024, 576}},
        {{-1280, 0, 1280, 680}, {0, 0, 1366, 728}, {1366, 0, 2560, 1400}},
    };
    for (const auto& areas : desktops) {
        const auto plan = app::plan_window({1380, 940}, app::minimum_window_size, areas, geometry);
        bool placed = false;
        for (const auto& area : areas) placed = placed || on(area, plan);
        require(placed, "the planned window lies wholly on one screen");
        require(plan.minimum.width <= plan.size.width && plan.minimum.height <= plan.size.height,
                "the window is never smaller than its minimum");
        require(plan.show == geometry->show, "a maximized window is maximized again");
    }
    return 0;
}
