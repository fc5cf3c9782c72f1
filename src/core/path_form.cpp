#include "core/path_form.h"

#include <algorithm>
#include <vector>

namespace tolvane {

namespace {

struct Prefix {
    std::string text;      // "C:", "\\server\share" or empty
    std::string_view rest;  // what follows the prefix
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// `text` already uses '\' only.
Prefix split_windows_prefix(std::string_view text) {
    const bool unc = text.size() > 2 && text[0] == '\\' && text[1] == '\\' && text[2] != '\\';
    if (unc) {
        std::size_t server_end = text.find('\\', 2);
        if (server_end == std::string_view::npos) return {std::string(text), {}};
        std::size_t share_start = text.find_first_not_of('\\', server_end);
        if (share_start == std::string_view::npos) return {std::string(text.substr(0, server_end)), {}};
        std::size_t share_end = std::min(text.find('\\', share_start), text.size());
        std::string prefix(text.substr(0, server_end));
        prefix += '\\';
        prefix += text.substr(share_start, share_end - share_start);
        return {prefix, text.substr(share_end)};
    }
    if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') {
        return {std::string(text.substr(0, 2)), text.substr(2)};
    }
    return {std::string(), text};
}

}  // namespace

char path_separator(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

std::string normal_form(std::string_view path, PathStyle style) {
    const char separator = path_separator(style);
    std::string unified(path);
    Prefix prefix;
    if (style == PathStyle::windows) {
        // "\\?\" and "\\.\" paths are taken literally by Windows: leave them exactly as written.
        if (unified.starts_with("\\\\?\\") || unified.starts_with("\\\\.\\")) return unified;
        std::replace(unified.begin(), unified.end(), '/', '\\');
        prefix = split_windows_prefix(unified);
    } else {
        prefix.rest = unified;
    }

    const bool prefixed = !prefix.text.empty();
    const std::string_view rest = prefix.rest;
    const bool rooted = !rest.empty() && rest.front() == separator;
    std::vector<std::string_view> components;
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = std::min(rest.find(separator, start), rest.size());
        std::string_view component = rest.substr(start, end - start);
        if (!component.empty() && component != ".") components.push_back(component);
        start = end + 1;
    }

    std::string result = std::move(prefix.text);
    if (rooted) result += separator;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) result += separator;
        result += components[i];
    }
    if (result.empty()) result.push_back('.');
    // Dropping a leading "." can bring a drive to the front (".\C:.\x" gives "C:.\x"), which reads
    // differently once more ("C:x"). The form must be its own form, so it is that second reading.
    if (style == PathStyle::windows && !prefixed && !split_windows_prefix(result).text.empty()) {
        return normal_form(result, style);
    }
    return result;
}

std::string child_path(std::string_view parent, std::string_view name, PathStyle style) {
    const char separator = path_separator(style);
    std::string result(parent);
    const bool ends_in_root = !result.empty() && result.back() == separator;
    const bool drive_only = style == PathStyle::windows && result.size() == 2 && result[1] == ':';
    if (!ends_in_root && !drive_only) result += separator;
    result += name;
    return result;
}

}  // namespace tolvane
