#include "toolkit/origin.h"

namespace tolvane::toolkit {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

std::optional<Origin> origin_of(std::string_view address) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":" (RFC 3986, 3.1).
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(address[0])) return std::nullopt;
    for (const char c : address.substr(0, colon)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    Origin origin;
    origin.scheme = lower_ascii(address.substr(0, colon));
    const std::string_view rest = address.substr(colon + 1);
    if (rest.starts_with("//")) {
        const std::string_view after = rest.substr(2);
        origin.authority = std::string(after.substr(0, after.find_first_of("/?#")));
    }
    return origin;
}

bool same_origin(std::string_view a, std::string_view b) {
    const auto first = origin_of(a);
    const auto second = origin_of(b);
    return first && second && *first == *second;
}

}  // namespace tolvane::toolkit
