#pragma once
// `tolvane-cli manifest`: writes the update manifest for a new installer, what the seller
// publishes at the update channel's manifest address.
#include <string>
#include <vector>

namespace tolvane::cli {

// args: "manifest", INSTALLER, VERSION, URL, NOTE... Returns the process exit code.
int run_manifest(const std::vector<std::string>& args);

}  // namespace tolvane::cli
