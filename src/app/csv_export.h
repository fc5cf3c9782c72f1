#pragma once
// The CSV spreadsheet of a check: UTF-8 with a byte-order mark (so spreadsheet programs read the
// accents right), ";" between fields, CR LF after every row. Fields that begin like a formula get
// an apostrophe in front ("=", "+", "-", "@", tab or carriage return), so a crafted pack name or
// path cannot run in the user's spreadsheet.
#include <string>
#include <string_view>

#include "core/json_file.h"

namespace tolvane::app {

inline constexpr std::string_view csv_default_file_name = "colecao-sims4.csv";
inline constexpr std::string_view csv_filter_description = "Planilha CSV";
inline constexpr std::string_view csv_filter_pattern = "*.csv";

// The whole file: the header row, then one row per result row, in order.
std::string csv_export_bytes(const Json& rows, std::string_view installation);

}  // namespace tolvane::app
