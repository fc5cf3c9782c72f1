#pragma once
// The store settings ("lojas.json" in the program folder): the seller's address and price per
// category, the publisher's price per pack. They are read again at every use, never kept, so an
// edited file counts from its next use on.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json_file.h"

namespace tolvane::purchase {

inline constexpr std::string_view store_settings_file_name = "lojas.json";

// Reads and parses the settings; fails with the reading or parsing failure, or when the
// document is not an object.
Json read_store_settings(const std::filesystem::path& base);

// The settings' member `key` when it is an object; null when it is missing or null. Any other
// value fails: it is a broken settings file, not an absent one.
const Json* settings_section(const Json& settings, std::string_view key);

// The entry `key` of a section; null when the section, the entry or its value is missing/null.
const Json* section_entry(const Json* section, const std::string& key);

// The pack record's `category`; fails when the record has none (or not a text).
const std::string& pack_category(const Json& record);

}  // namespace tolvane::purchase
