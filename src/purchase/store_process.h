#pragma once
// The store browser process from the main process's side: its command line, and the store state
// file through which it reports how far it got.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_file.h"
#include "platform/platform.h"

namespace tolvane::purchase {

inline constexpr std::string_view store_switch = "--loja";

// Starts a copy of the program with the given arguments after its own name.
using StoreStarter =
    std::function<std::shared_ptr<platform::ChildProcess>(const std::vector<std::string>& arguments)>;

// "--loja", the start address, the title, the host window's handle in decimal and the state
// file's path, as separate arguments.
std::vector<std::string> store_arguments(const std::string& url, const std::string& title, std::uint64_t parent_handle,
                                         const std::filesystem::path& state_file);

// Checks the start address (fails with the address check's message and starts nothing), then
// starts the store browser process and returns it at once; it is never waited for.
std::shared_ptr<platform::ChildProcess> launch_store(const std::string& url, const std::string& title,
                                                     std::uint64_t parent_handle,
                                                     const std::filesystem::path& state_file,
                                                     const StoreStarter& start);

// A state record is a stage and a page title; a larger file is none.
inline constexpr std::uint64_t store_state_file_limit = 64u << 10;
inline constexpr JsonBounds store_state_bounds{.depth = max_json_depth, .members = 64, .values = 256};

// The stage of a state file's text: "attached", "loaded", "error", or "" when the text is no such
// record (missing, half written, not JSON).
std::string store_stage(std::string_view state_file_text);

// The record the store browser writes: {"stage": ..., "detail": ...}.
std::string store_state_record(std::string_view stage, std::string_view detail);

}  // namespace tolvane::purchase
