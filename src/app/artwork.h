#pragma once
// A pack's artwork reference for the page: "artwork/<code>.png" when the program folder has that
// file, else the pack record's `image`, else the empty text.
#include <filesystem>
#include <string>

#include "core/json_file.h"

namespace tolvane::app {

// Tested against the program folder at every call, so artwork added while the program runs shows.
std::string artwork_reference(const Json& pack, const std::filesystem::path& base);

}  // namespace tolvane::app
