#pragma once
// The main window: its fixed settings, the size rule, the browser arguments, and the handlers the
// entry attaches (the icon, the navigation guard, the closing of the store panel).
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/window_state.h"
#include "toolkit/main_window.h"
#include "toolkit/origin.h"

namespace tolvane::app {

inline constexpr std::string_view main_window_title = "VERIFICAÇÃO DE ITENS TS4 - ORLIM GAMES";
inline constexpr std::string_view page_file_name = "index.html";
inline constexpr std::string_view icon_file_name = "app.ico";
inline constexpr std::string_view main_profile_folder_name = "Interface";
inline constexpr std::string_view window_background = "#10131c";
inline constexpr toolkit::Size minimum_window_size{980, 620};
inline constexpr toolkit::Size fallback_window_size{1280, 850};

// Held for the life of the main program; a second instance opens the same one and starts anyway.
inline constexpr std::string_view instance_mutex_name = "Local\\ORLIM.Tolvane";

// Every WebView2 of the process reads its extra switches here, and the store browser process,
// started later, inherits them.
inline constexpr std::string_view browser_arguments_variable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr std::string_view autoplay_switch = "--autoplay-policy=no-user-gesture-required";

// The new value of the browser arguments variable, given its value now (nullopt when unset), or
// nullopt when it stays as it is: a value that already sets an autoplay policy is kept untouched.
// Otherwise the switch is appended after a space and white space is trimmed from both ends of the
// whole, never inside it.
std::optional<std::string> browser_arguments_with_autoplay(const std::optional<std::string>& current);

// The main window's size in device-independent pixels: the screen less a margin, within bounds;
// 1280 x 850 when the system does not say what its screen is.
toolkit::Size window_size(const std::optional<toolkit::ScreenMetrics>& screen);

// The settings of the main window on "index.html" of the program folder `base`, with the size,
// minimum size, place and state `plan` gives (app/window_state.h).
toolkit::WindowSettings main_window_settings(const std::filesystem::path& base, const WindowPlan& plan);

// The navigation guard installed at a page load: cancels every navigation whose scheme or network
// location differs from the page origin taken at that load; an address that cannot be parsed is
// cancelled too.
toolkit::Navigation guard(const toolkit::Origin& page_origin, std::string_view target);

// Attaches the icon (before show), the navigation guard (at each page load), the closing of the
// store visit when a new document replaces the page (a reload included: the new page knows
// nothing of the visit and could not close its panel), and the closing handler. Both closings run
// `close_store` on a thread of its own and do not wait for it. The window keeps the handlers, so
// they hold no reference that would keep it alive.
void attach_main_window_handlers(toolkit::MainWindow& window, const std::filesystem::path& base,
                                 std::function<void()> close_store);

// How long the end of the program waits for the store browser process to end by itself once its
// panel has gone; it looks every 100 ms.
inline constexpr std::chrono::milliseconds store_end_wait{3000};

}  // namespace tolvane::app
