#pragma once
// Path texts in this program are UTF-8; std::filesystem::path is only used at the OS boundary.
// On Windows a plain std::string would be widened byte by byte, so always go through these.
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace tolvane
