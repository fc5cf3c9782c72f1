#include "app/main_window.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/fs_text.h"

namespace tolvane::app {

namespace {

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(std::string_view text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// One dimension of the size rule: truncate first, then take the margin off, then bound.
int dimension(int screen, double scale, int margin, int low, int high) {
    const int logical = static_cast<int>(std::trunc(screen / scale));
    return std::clamp(logical - margin, low, high);
}

// `secure`: runs on the UI thread, posted by `ready`.
void secure(toolkit::MainWindow& window, const toolkit::Origin& page_origin) {
    window.add_navigation_guard([page_origin](std::string_view target) { return guard(page_origin, target); });
}

// `ready`: takes the page origin from the address the web view shows and posts `secure`. A load
// without an address, or one that cannot be parsed, adds no guard.
void ready(toolkit::MainWindow& window) {
    try {
        const auto address = window.current_address();
        if (!address) return;
        const auto page_origin = toolkit::origin_of(*address);
        if (!page_origin) return;
        window.post([&window, page_origin = *page_origin] { secure(window, page_origin); });
    } catch (...) {
        // Taking the origin or posting failed: this load adds no guard.
    }
}

}  // namespace

std::optional<std::string> browser_arguments_with_autoplay(const std::optional<std::string>& current) {
    const std::string value = current.value_or("");
    if (value.find("--autoplay-policy=") != std::string::npos) return std::nullopt;
    return trimmed(value + " " + std::string(autoplay_switch));
}

toolkit::Size window_size(const std::optional<toolkit::ScreenMetrics>& screen) {
    if (!screen || screen->dpi <= 0) return fallback_window_size;
    const double scale = screen->dpi / 96.0;
    return {dimension(screen->width, scale, 60, minimum_window_size.width, 1380),
            dimension(screen->height, scale, 80, minimum_window_size.height, 940)};
}

toolkit::WindowSettings main_window_settings(const std::filesystem::path& base, const WindowPlan& plan) {
    toolkit::WindowSettings settings;
    settings.title = std::string(main_window_title);
    settings.page = base / path_from_utf8(page_file_name);
    settings.size = plan.size;
    settings.minimum_size = plan.minimum;
    settings.position = plan.position;
    settings.show = plan.show;
    settings.background = std::string(window_background);
    settings.text_selection = toolkit::TextSelection::allowed;
    return settings;
}

toolkit::Navigation guard(const toolkit::Origin& page_origin, std::string_view target) {
    const auto target_origin = toolkit::origin_of(target);
    return target_origin && *target_origin == page_origin ? toolkit::Navigation::proceed : toolkit::Navigation::cancel;
}

void attach_main_window_handlers(toolkit::MainWindow& window, const std::filesystem::path& base,
                                 std::function<void()> close_store) {
    // `icon`: a missing or unreadable icon leaves the toolkit's own, without a word.
    window.on_before_show([&window, icon = base / path_from_utf8(icon_file_name)] {
        try {
            window.set_icon(icon);
        } catch (...) {
        }
    });
    // `setup`: each page load runs `ready` once.
    window.on_page_loaded([&window] { ready(window); });
    // The store panel waits up to 15 seconds for the UI thread, on which these handlers run: never
    // block it here. The thread does not keep the process alive (the entry ends without joining).
    auto in_background = [close_store = std::move(close_store)] {
        std::thread([close_store] {
            try {
                close_store();
            } catch (...) {
                // A panel that could not be closed goes with the window, or with the process.
            }
        }).detach();
    };
    window.on_new_document(in_background);
    window.on_closing(std::move(in_background));
}

}  // namespace tolvane::app
