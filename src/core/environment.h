#pragma once
// Environment variables behind a function, so that code which reads them can be driven by tests
// with a plain map. platform::environment_variable is the real one.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The variable's value as UTF-8, or nullopt when it is not set (set but empty gives "").
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

}  // namespace tolvane
