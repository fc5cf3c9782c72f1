#include "app/window_state.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>

#include "core/json_file.h"

namespace tolvane::app {

namespace {

using toolkit::Area;
using toolkit::Position;
using toolkit::Size;
using toolkit::WindowGeometry;
using toolkit::WindowShow;

// Far beyond any desktop, near enough to zero that sums of two never overflow an int.
constexpr long long coordinate_reach = 1'000'000;

long long overlap(int start_a, int length_a, int start_b, int length_b) {
    const long long start = std::max<long long>(start_a, start_b);
    const long long end = std::min<long long>(static_cast<long long>(start_a) + length_a,
                                              static_cast<long long>(start_b) + length_b);
    return std::max(0LL, end - start);
}

long long shared_surface(const Area& a, const Area& b) {
    return overlap(a.left, a.width, b.left, b.width) * overlap(a.top, a.height, b.top, b.height);
}

// The start on [area_start, area_start + area_length) that keeps a length inside, moved as little
// as possible from `wanted`. The length is never larger than the area's here.
int kept_inside(int wanted, int length, int area_start, int area_length) {
    return std::clamp(wanted, area_start, area_start + area_length - length);
}

int centred(int length, int area_start, int area_length) { return area_start + (area_length - length) / 2; }

std::optional<int> whole_number(const Json& object, const char* name, long long low, long long high) {
    const auto member = object.find(name);
    if (member == object.end()) return std::nullopt;
    long long value = 0;
    // Unsigned first: is_number_integer() holds for unsigned numbers too, and reading one of 2^63
    // or more as a signed number would wrap it to a negative one.
    if (member->is_number_unsigned()) {
        const auto unsigned_value = member->get<unsigned long long>();
        if (unsigned_value > static_cast<unsigned long long>(high)) return std::nullopt;
        value = static_cast<long long>(unsigned_value);
    } else if (member->is_number_integer()) {
        value = member->get<long long>();
    } else {
        return std::nullopt;
    }
    if (value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

WindowPlan fit_to_area(Size size, Size minimum, Area area) {
    const Size fitted_minimum{std::min(minimum.width, area.width), std::min(minimum.height, area.height)};
    return {{std::clamp(size.width, fitted_minimum.width, area.width),
             std::clamp(size.height, fitted_minimum.height, area.height)},
            fitted_minimum,
            std::nullopt,
            WindowShow::normal};
}

WindowPlan plan_window(Size rule_size, Size minimum, const std::vector<Area>& work_areas,
                       const std::optional<WindowGeometry>& saved) {
    std::vector<Area> areas;
    std::copy_if(work_areas.begin(), work_areas.end(), std::back_inserter(areas),
                 [](const Area& area) { return area.width > 0 && area.height > 0; });
    if (areas.empty()) return {rule_size, minimum, std::nullopt, WindowShow::normal};

    // The screen the saved frame overlaps most; the primary one on a tie or when it overlaps none.
    const Area* area = &areas.front();
    long long most = 0;
    if (saved) {
        for (const Area& candidate : areas) {
            if (const long long surface = shared_surface(saved->frame, candidate); surface > most) {
                most = surface;
                area = &candidate;
            }
        }
    }

    const Size wanted = saved ? Size{saved->frame.width, saved->frame.height} : rule_size;
    WindowPlan plan = fit_to_area(wanted, minimum, *area);
    if (saved && most > 0) {
        plan.position = Position{kept_inside(saved->frame.left, plan.size.width, area->left, area->width),
                                 kept_inside(saved->frame.top, plan.size.height, area->top, area->height)};
    } else {
        plan.position = Position{centred(plan.size.width, area->left, area->width),
                                 centred(plan.size.height, area->top, area->height)};
    }
    if (saved) plan.show = saved->show;
    return plan;
}

std::optional<WindowGeometry> read_window_state(std::string_view text) {
    const std::optional<Json> document = parse_strict_json(text, window_state_bounds);
    if (!document || !document->is_object()) return std::nullopt;
    const auto left = whole_number(*document, "left", -coordinate_reach, coordinate_reach);
    const auto top = whole_number(*document, "top", -coordinate_reach, coordinate_reach);
    const auto width = whole_number(*document, "width", 1, coordinate_reach);
    const auto height = whole_number(*document, "height", 1, coordinate_reach);
    if (!left || !top || !width || !height) return std::nullopt;
    WindowGeometry geometry{{*left, *top, *width, *height}, WindowShow::normal};
    if (const auto maximized = document->find("maximized"); maximized != document->end()) {
        if (!maximized->is_boolean()) return std::nullopt;
        if (maximized->get<bool>()) geometry.show = WindowShow::maximized;
    }
    return geometry;
}

std::string window_state_text(const WindowGeometry& geometry) {
    Json document = Json::object();
    document["left"] = geometry.frame.left;
    document["top"] = geometry.frame.top;
    document["width"] = geometry.frame.width;
    document["height"] = geometry.frame.height;
    document["maximized"] = geometry.show == WindowShow::maximized;
    return compact_json(document);
}

std::optional<WindowGeometry> load_window_state(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    try {
        return read_window_state(read_file_bytes(file, window_state_file_limit));
    } catch (const std::exception&) {
        // Unreadable (a folder, a FIFO, too large, no permission): the window opens as the rule says.
        return std::nullopt;
    }
}

void remember_window_state(toolkit::MainWindow& window, std::filesystem::path file) {
    window.on_closing([&window, file = std::move(file)] {
        const auto geometry = window.geometry();
        if (!geometry) return;
        // A frame no reader would take is not written: the record of the run before stays.
        if (!read_window_state(window_state_text(*geometry))) return;
        try {
            std::error_code ignored;
            std::filesystem::create_directories(file.parent_path(), ignored);
            write_file_atomically(file, window_state_text(*geometry));
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s\n", failure.what());
        }
    });
}

}  // namespace tolvane::app
