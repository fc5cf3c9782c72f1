#pragma once
// The store browser process: the start address in a window of its own, made a part of the main
// window's store panel, kept at the panel's size, and reporting how far it got in the state file.
// The page gets no object of the program. The process ends once the panel's window is gone.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_file.h"
#include "purchase/store_addresses.h"
#include "purchase/store_browser.h"
#include "purchase/store_embedding.h"
#include "toolkit/main_window.h"

namespace tolvane::app {

inline constexpr std::string_view store_profile_folder_name = "LojaWebView";
inline constexpr std::string_view store_window_title_prefix = "Loja interna • ";
inline constexpr std::string_view store_window_background = "#10131d";

struct StoreBrowserServices {
    std::function<std::unique_ptr<toolkit::Toolkit>(const toolkit::EngineSettings&)> start_toolkit;
    purchase::NativeWindows native;
    std::filesystem::path data_folder;
    // Empty in the program; only the tests' own build hands any over.
    std::vector<purchase::ExtraOrigin> extra_origins;
    std::chrono::milliseconds attach_wait = std::chrono::seconds(10);
    std::chrono::milliseconds resize_interval{100};
};

// What the page probe found in the page shown: the values of "document.title" and of the probe
// script (purchase::page_probe_script).
struct PageProbe {
    Json title;
    Json probe;
};

// What a page load of the store window reports: nothing for a load that a later navigation
// replaced (the next load tells); "error" for the engine's own error page where no script can see
// it; otherwise what the page probe finds (`probe` runs it), and "error" with the failure's text
// when the probe fails. The engine's success and error codes decide nothing: pages that did load
// come with failed loads (an HTTP error status, window.stop(), a download, a retried attempt).
std::optional<purchase::StoreReport> page_load_report(const toolkit::PageLoad& load,
                                                      const std::function<PageProbe()>& probe);

// Returns when the store window is gone; fails with a Failure when it cannot start (a refused
// address, a host window that is not there, no toolkit).
void browser_main(const std::string& url, const std::string& title, std::uint64_t parent_handle,
                  const std::filesystem::path& state_file, const StoreBrowserServices& services);

}  // namespace tolvane::app
