#include "platform/platform.h"

#include <windows.h>

#include <string>

namespace tolvane::platform {

std::filesystem::path program_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) throw std::filesystem::filesystem_error("GetModuleFileNameW", std::error_code(
            static_cast<int>(GetLastError()), std::system_category()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tolvane::platform
