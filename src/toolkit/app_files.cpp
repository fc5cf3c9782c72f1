#include "toolkit/app_files.h"

#include <array>
#include <utility>

#include "core/fs_text.h"
#include "core/utf8.h"
#include "toolkit/origin.h"

namespace tolvane::toolkit {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

bool acceptable_segment(std::string_view segment) {
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (segment.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return false;
    return is_valid_utf8(segment);
}

}  // namespace

std::string app_address(std::string_view relative) {
    std::string address(app_origin);
    address += '/';
    address += relative;
    return address;
}

std::optional<std::filesystem::path> app_file(const std::filesystem::path& base, std::string_view origin,
                                              std::string_view address) {
    if (!address.starts_with(origin) || address.substr(origin.size(), 1) != "/") return std::nullopt;
    std::string_view path = address.substr(origin.size() + 1);
    path = path.substr(0, path.find_first_of("?#"));

    std::filesystem::path file = base;
    for (;;) {
        const std::size_t slash = path.find('/');
        const auto segment = percent_decoded(path.substr(0, slash));
        if (!segment || !acceptable_segment(*segment)) return std::nullopt;
        file /= path_from_utf8(*segment);
        if (slash == std::string_view::npos) return file;
        path = path.substr(slash + 1);
    }
}

bool message_is_from_app_page(const char* shown_address) {
    return shown_address != nullptr && same_origin(shown_address, app_origin);
}

std::string with_start_payload(std::string document, std::string_view payload_json) {
    const std::size_t slot = document.find(start_payload_slot);
    if (slot == std::string::npos || payload_json.empty()) return document;
    std::string escaped;
    escaped.reserve(payload_json.size() + payload_json.size() / 16);
    for (const char c : payload_json) {
        if (c == '<') {
            escaped += "\\u003c";
        } else {
            escaped += c;
        }
    }
    // Between the block's start tag and its end tag.
    const std::size_t content = slot + start_payload_slot.find("></") + 1;
    document.insert(content, escaped);
    return document;
}

std::string_view media_type(const std::filesystem::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".gif", "image/gif"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},
        {".ogg", "audio/ogg"},
    }};
    const std::string extension = path_to_utf8(file.extension());
    for (const auto& [known, type] : types) {
        if (ascii_iequals(extension, known)) return type;
    }
    return "application/octet-stream";
}

}  // namespace tolvane::toolkit
