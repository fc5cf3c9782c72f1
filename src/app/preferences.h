#pragma once
// The preferences file ("preferencias.json" in the data folder): one member, audio_muted.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_file.h"

namespace tolvane::app {

inline constexpr std::string_view preferences_file_name = "preferencias.json";
// The file holds one member; a larger one is no preferences file.
inline constexpr std::uint64_t preferences_file_limit = 1ull << 20;
// Room for members a later version may add; a file past these is unreadable, like a damaged one.
inline constexpr JsonBounds preferences_bounds{.depth = max_json_depth, .members = 256, .values = 4096};

// The sound preference a file's text gives: the truth value of audio_muted (true for true, a
// non-zero number, a non-empty text, list or object); false for anything unreadable.
bool read_audio_muted(std::string_view file_text);

// {"audio_muted":true} on one line, without a final line break.
std::string preferences_text(bool audio_muted);

}  // namespace tolvane::app
