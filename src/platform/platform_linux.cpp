#include "platform/platform.h"

namespace tolvane::platform {

std::filesystem::path program_folder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace tolvane::platform
