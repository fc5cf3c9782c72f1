#pragma once
// tolvane-cli call: the page bridge from a terminal, for support staff and developers diagnosing a
// machine. It builds the same bridge as the program and runs operations through the same protocol.
#include <string>
#include <vector>

namespace tolvane::cli {

// `args` starts with "call". Returns the exit code.
int run_call(const std::vector<std::string>& args);

}  // namespace tolvane::cli
