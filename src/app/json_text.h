#pragma once
// The text form of a JSON member that should hold a text: a text as it is, null or a missing
// member as the empty text, and anything else as its compact JSON (5 as "5", true as "true").
#include <string>
#include <string_view>

#include "core/json_file.h"

namespace tolvane::app {

std::string text_of(const Json& value);

// The member's text form; the empty text when `object` is not an object or lacks the member.
std::string member_text(const Json& object, std::string_view name);

}  // namespace tolvane::app
