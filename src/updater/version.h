#pragma once
// Version texts such as "1.2" or "1.10.0.3": two to four groups of one to five ASCII digits,
// separated by single dots, and nothing else.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/json_file.h"

namespace tolvane::updater {

// The groups as numbers, padded with zeros to four, so that 1.2 and 1.2.0.0 compare equal.
using VersionValue = std::array<std::uint32_t, 4>;

inline constexpr std::string_view invalid_version_message = "Versão inválida.";

// The value of a version text. Anything else, a JSON value that is not a text included, fails
// with "Versão inválida.".
VersionValue version(const Json& value);

}  // namespace tolvane::updater
