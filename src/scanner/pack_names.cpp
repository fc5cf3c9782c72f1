#include "scanner/pack_names.h"

#include "core/utf8.h"

namespace tolvane::scanner {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> pack_code_of_folder_name(std::string_view name) {
    if (name.size() != 4 && name.size() != 5) return std::nullopt;
    std::string code = ascii_upper(name);
    const std::string_view letters = std::string_view(code).substr(0, 2);
    if (letters != "EP" && letters != "GP" && letters != "SP" && letters != "FP") return std::nullopt;
    for (std::size_t i = 2; i < code.size(); ++i) {
        if (!is_digit(code[i])) return std::nullopt;
    }
    return code;
}

bool is_build_file_name(std::string_view name) {
    constexpr std::string_view marker = "FullBuild";
    constexpr std::string_view ending = ".package";
    if (name.size() < marker.size() + ending.size()) return false;
    if (!ascii_iequals(name.substr(name.size() - ending.size()), ending)) return false;
    // "FullBuild" cannot overlap ".package", so the marker must lie in the part before the ending.
    return ascii_ifind(name.substr(0, name.size() - ending.size()), marker) != std::string_view::npos;
}

}  // namespace tolvane::scanner
