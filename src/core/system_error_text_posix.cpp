#include "core/system_error_text.h"

namespace tolvane {

// Every errno the program meets has a portable condition, worded in system_error_text.cpp.
std::optional<std::string> system_specific_wording(const std::error_code&) { return std::nullopt; }

// Any other keeps the system's own text.
std::string system_own_text(const std::error_code& error) { return error.message(); }

}  // namespace tolvane
