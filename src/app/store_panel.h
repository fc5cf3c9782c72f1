#pragma once
// The store panel's geometry and the notices the page gets about a failed store visit.
#include <chrono>
#include <string>
#include <string_view>

#include "toolkit/window.h"

namespace tolvane::app {

inline constexpr toolkit::Rgb store_panel_colour{16, 19, 28};
inline constexpr std::chrono::milliseconds store_panel_refresh{150};
inline constexpr int store_watch_passes = 90;

inline constexpr std::string_view invalid_shop_message = "Loja inválida.";
inline constexpr std::string_view window_not_responding_message = "A janela não respondeu.";
inline constexpr std::string_view unknown_pack_message = "Este pacote não está no catálogo.";

// The panel covers the client area but a strip of 248 units on the left, 94 at the top and 24 on
// the right (units of 1/96 inch), so the page's navigation and its close button stay visible.
// Each product is truncated toward zero; width and height are at least 1.
toolkit::Bounds store_panel_bounds(int dpi, toolkit::Size client);

// The script that tells the page the store could not be loaded (the store process reported an
// error, or ended).
std::string store_failed_notice();

// The script that tells the page the store took too long.
std::string store_timeout_notice();

}  // namespace tolvane::app
