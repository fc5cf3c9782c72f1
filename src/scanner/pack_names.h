#pragma once
// The two name rules of an installation, written by hand: they run for every entry of every pack
// folder, where a regular expression engine would cost more than the listing itself.
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::scanner {

// A pack folder's whole name is EP, GP, SP or FP followed by two or three decimal digits, in any
// letter case. Returns the pack code (the name in capitals), or nullopt.
std::optional<std::string> pack_code_of_folder_name(std::string_view name);

// "*FullBuild*.package" without regard to letter case.
bool is_build_file_name(std::string_view name);

}  // namespace tolvane::scanner
