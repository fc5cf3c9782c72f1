#pragma once
// The current result of a check and the last-check record ("ultima-verificacao.json" in the data
// folder) that brings it back at the next start.
#include <optional>
#include <string>
#include <string_view>

#include "core/json_file.h"

namespace tolvane::app {

inline constexpr std::string_view last_check_file_name = "ultima-verificacao.json";
// A record holds one row per pack: a few hundred kilobytes at most. A larger file is no record.
inline constexpr std::uint64_t last_check_file_limit = 64ull << 20;
inline constexpr std::size_t restored_text_limit = 4096;  // code points of a restored evidence or path
// A row has the members of its pack record and two more, a few dozen at most; a record of a
// thousand rows holds under 20,000 values. A record past these is damaged like any other.
inline constexpr JsonBounds last_check_bounds{.depth = max_json_depth, .members = 256, .values = 1u << 20};

// Rows, installation folder and check time of one check, always taken and replaced together.
struct CheckResult {
    Json rows = Json::array();
    std::string path;
    std::optional<std::string> checked_at;  // none while there is no result
};

// The record's text: one line, members rows, path, checked_at, non-ASCII written as itself.
std::string last_check_record(const CheckResult& result);

// The result a record brings back, rebuilt from the current catalogue, or nothing when the record
// cannot be trusted as a whole (not strict JSON, a bad check time, malformed rows, no row with an
// accepted status, a catalogue record without a code). Text members that hold another JSON value
// are taken in their compact JSON form.
std::optional<CheckResult> restore_last_check(std::string_view record_text, const Json& packs);

}  // namespace tolvane::app
