#pragma once
// Where the main window opens: the size rule's result fitted to the screen it opens on, and the
// window's place of the last run ("janela.json" in the data folder) brought back onto a screen
// that is there now. Pure arithmetic over device-independent pixels; the toolkit measures the
// screens and applies the result.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_file.h"
#include "toolkit/main_window.h"

namespace tolvane::app {

inline constexpr std::string_view window_state_file_name = "janela.json";
// The file holds five numbers and a truth value; anything larger is no record of ours.
inline constexpr std::uint64_t window_state_file_limit = 64ull << 10;
inline constexpr JsonBounds window_state_bounds{.depth = max_json_depth, .members = 64, .values = 256};

// How the main window is created.
struct WindowPlan {
    toolkit::Size size;
    toolkit::Size minimum;
    std::optional<toolkit::Position> position;  // nullopt: the toolkit centres it
    toolkit::WindowShow show = toolkit::WindowShow::normal;
    bool operator==(const WindowPlan&) const = default;
};

// `size` (the size rule's) and `minimum`, each lowered where it is larger than `area`: a window
// the screen cannot hold cannot be moved or closed.
WindowPlan fit_to_area(toolkit::Size size, toolkit::Size minimum, toolkit::Area area);

// The main window's plan. `work_areas` lists the screens' work areas, the primary's first (empty
// when the system does not say: the rule's size, centred). Without `saved`, the rule's size fits
// the primary screen, centred on it. With it, the window goes back to the screen it overlaps
// most, with its saved size fitted between the minimum and that screen, moved as little as needed
// to lie wholly on it; one that overlaps no screen now is centred on the primary one. A maximized
// window is maximized again, on that screen.
WindowPlan plan_window(toolkit::Size rule_size, toolkit::Size minimum, const std::vector<toolkit::Area>& work_areas,
                       const std::optional<toolkit::WindowGeometry>& saved);

// The geometry a record's text gives; nullopt for anything but an object whose "left", "top",
// "width" and "height" are whole numbers within reach of a desktop (sizes of at least 1) and whose
// "maximized", when present, is true or false.
std::optional<toolkit::WindowGeometry> read_window_state(std::string_view text);

// {"left":10,"top":20,"width":1300,"height":700,"maximized":false} on one line.
std::string window_state_text(const toolkit::WindowGeometry& geometry);

// The record in `file`, or nullopt when there is none or it cannot be read as one.
std::optional<toolkit::WindowGeometry> load_window_state(const std::filesystem::path& file);

// Attaches a closing handler that writes the window's geometry to `file` in one step. A window
// that cannot tell its geometry leaves the file as it is; a failed write is said on the error
// output and changes nothing else (the window closes all the same).
void remember_window_state(toolkit::MainWindow& window, std::filesystem::path file);

}  // namespace tolvane::app
