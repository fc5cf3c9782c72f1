#pragma once
// The process entry's choice between its two programs, and the store branch's failure report.
// One executable holds both: "--loja" first, with at least four more arguments, starts the store
// browser process; every other command line starts the main program, which reads no arguments.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::app {

inline constexpr std::string_view store_switch = "--loja";

struct StoreArguments {
    std::string address;      // the start address
    std::string title;        // "ORLIM | " or "EA | " and the pack's name
    std::string handle;       // the host window's handle, in decimal, not yet converted
    std::string state_file;   // where the store browser reports its stage
};

// The store branch's arguments when `arguments` (the command line without the program path)
// starts the store browser; nullopt when it starts the main program. Arguments after the fifth
// are ignored.
std::optional<StoreArguments> store_arguments(const std::vector<std::string>& arguments);

// The store browser itself: returns when its window is gone, fails with a Failure when it cannot
// start.
using BrowserMain = std::function<void(const std::string& address, const std::string& title,
                                       std::int64_t handle, const std::filesystem::path& state_file)>;

// The store branch: converts the handle, runs `browser_main`, and gives the exit status: 0 when
// the browser ended, 1 after a failure, whose text is then written straight to the state file as
// {"stage": "error", "detail": text}.
int run_store_branch(const StoreArguments& arguments, const BrowserMain& browser_main);

// The handle argument as a whole number; fails with a Failure that quotes it.
std::int64_t parse_window_handle(std::string_view text);

}  // namespace tolvane::app
