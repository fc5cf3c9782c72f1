#include "core/uri.h"

namespace tolvane {

namespace {

// Character classes of RFC 3986, Appendix A.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(char c) {
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

// What each part takes besides unreserved characters and pct-encoded triplets.
bool in_user_info(char c) { return is_sub_delim(c) || c == ':'; }
bool in_reg_name(char c) { return is_sub_delim(c); }
bool in_segment(char c) { return is_sub_delim(c) || c == ':' || c == '@'; }  // pchar
bool in_path(char c) { return in_segment(c) || c == '/'; }
bool in_query(char c) { return in_path(c) || c == '?'; }  // a fragment takes the same

bool all_of(std::string_view text, bool (*allowed)(char)) {
    for (const char c : text) {
        if (!allowed(c)) return false;
    }
    return true;
}

// Unreserved characters, those `extra` takes, and "%" with two hex digits.
bool is_made_of(std::string_view text, bool (*extra)(char)) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (text.size() - i < 3 || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
            i += 2;
        } else if (!is_unreserved(c) && !extra(c)) {
            return false;
        }
    }
    return true;
}

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

bool is_scheme_char(char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

bool is_scheme(std::string_view text) { return !text.empty() && is_alpha(text[0]) && all_of(text, is_scheme_char); }

// "0" to "255", without leading zeros.
bool is_dec_octet(std::string_view text) {
    if (text.empty() || text.size() > 3 || !all_of(text, is_digit)) return false;
    if (text.size() > 1 && text[0] == '0') return false;
    int value = 0;
    for (const char c : text) value = value * 10 + (c - '0');
    return value <= 255;
}

bool is_ipv4(std::string_view text) {
    for (int dot = 0; dot < 3; ++dot) {
        const std::size_t end = text.find('.');
        if (end == std::string_view::npos || !is_dec_octet(text.substr(0, end))) return false;
        text.remove_prefix(end + 1);
    }
    return is_dec_octet(text);
}

bool is_h16(std::string_view text) { return !text.empty() && text.size() <= 4 && all_of(text, is_hex); }

// The number of 16-bit groups in pieces separated by ":", an IPv4 address counting two when
// `may_end_in_ipv4` lets one stand last (the grammar's ls32); -1 when a piece is neither.
int groups_of(std::string_view text, bool may_end_in_ipv4) {
    if (text.empty()) return 0;
    for (int groups = 0;; ++groups) {
        const std::size_t colon = text.find(':');
        const std::string_view piece = text.substr(0, colon);
        if (colon == std::string_view::npos) {
            if (is_h16(piece)) return groups + 1;
            return may_end_in_ipv4 && is_ipv4(piece) ? groups + 2 : -1;
        }
        if (!is_h16(piece)) return -1;
        text.remove_prefix(colon + 1);
    }
}

// The nine forms of IPv6address come down to: eight groups, or one "::" standing for at least one
// group with at most seven written around it.
bool is_ipv6(std::string_view text) {
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) return groups_of(text, true) == 8;
    const int before = groups_of(text.substr(0, gap), false);
    const int after = groups_of(text.substr(gap + 2), true);
    return before >= 0 && after >= 0 && before + after <= 7;
}

bool in_ipv_future(char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':'; }

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" ), no percent-encoding.
bool is_ipv_future(std::string_view text) {
    if (text.empty() || (text[0] != 'v' && text[0] != 'V')) return false;
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 1 || !all_of(text.substr(1, dot - 1), is_hex)) return false;
    const std::string_view rest = text.substr(dot + 1);
    return !rest.empty() && all_of(rest, in_ipv_future);
}

// authority = [ userinfo "@" ] host [ ":" port ]. A "@" or "[" anywhere else fails the parts'
// character rules, so the split points are never a guess.
bool read_authority(std::string_view authority, Uri& uri) {
    if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
        const std::string_view user_info = authority.substr(0, at);
        if (!is_made_of(user_info, in_user_info)) return false;
        uri.user_info = std::string(user_info);
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return false;
            port = after.substr(1);
        }
        if (!is_ipv6(host) && !is_ipv_future(host)) return false;
        uri.host_is_ip_literal = true;
    } else {
        if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        // An IPv4address is also a reg-name: both are kept as written.
        if (!is_made_of(host, in_reg_name)) return false;
    }
    if (!all_of(port, is_digit)) return false;
    uri.host = lower(host);
    uri.port = std::string(port);
    return true;
}

// The path rules that the split leaves to check: pchar and "/" only, and in a relative reference
// without authority no ":" in the first segment (it would have been a scheme).
bool is_path(std::string_view path, const Uri& uri) {
    if (!is_made_of(path, in_path)) return false;
    if (uri.scheme.empty() && !uri.has_authority) {
        const std::string_view first = path.substr(0, path.find('/'));
        if (first.find(':') != std::string_view::npos) return false;
    }
    return true;
}

// The split of Appendix B (scheme, "//" authority up to "/", path up to "?", query up to "#",
// fragment), each part then held to its grammar.
std::optional<Uri> parse(std::string_view text, bool scheme_required) {
    Uri uri;
    if (const std::size_t end = text.find_first_of(":/?#"); end != std::string_view::npos && text[end] == ':') {
        if (const std::string_view scheme = text.substr(0, end); is_scheme(scheme)) {
            uri.scheme = lower(scheme);
            text.remove_prefix(end + 1);
        }
    }
    if (scheme_required && uri.scheme.empty()) return std::nullopt;
    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
        const std::string_view fragment = text.substr(hash + 1);
        if (!is_made_of(fragment, in_query)) return std::nullopt;
        uri.fragment = std::string(fragment);
        text = text.substr(0, hash);
    }
    if (const std::size_t mark = text.find('?'); mark != std::string_view::npos) {
        const std::string_view query = text.substr(mark + 1);
        if (!is_made_of(query, in_query)) return std::nullopt;
        uri.query = std::string(query);
        text = text.substr(0, mark);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const std::size_t slash = text.find('/');
        if (!read_authority(text.substr(0, slash), uri)) return std::nullopt;
        uri.has_authority = true;
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    if (!is_path(text, uri)) return std::nullopt;
    uri.path = std::string(text);
    return uri;
}

// Section 5.2.4: "." and ".." segments taken out of a path, one step at a time.
std::string remove_dot_segments(std::string_view input) {
    std::string output;
    const auto drop_last_segment = [&] {
        const std::size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);  // leaves the second "/" as the input's start
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            drop_last_segment();
        } else if (input == "/..") {
            input = "/";
            drop_last_segment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            const std::size_t next = input.find('/', 1);
            output.append(input.substr(0, next));
            input = next == std::string_view::npos ? std::string_view() : input.substr(next);
        }
    }
    return output;
}

// Section 5.2.3.
std::string merge(const Uri& base, std::string_view reference_path) {
    if (base.has_authority && base.path.empty()) return "/" + std::string(reference_path);
    const std::size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) return std::string(reference_path);
    return base.path.substr(0, slash + 1) + std::string(reference_path);
}

void copy_authority(const Uri& from, Uri& to) {
    to.has_authority = from.has_authority;
    to.user_info = from.user_info;
    to.host = from.host;
    to.host_is_ip_literal = from.host_is_ip_literal;
    to.port = from.port;
}

}  // namespace

std::optional<Uri> parse_uri(std::string_view text) { return parse(text, true); }

std::optional<Uri> parse_uri_reference(std::string_view text) { return parse(text, false); }

// Section 5.2.2, the strict form: a reference with a scheme is taken whole, even the base's own.
std::optional<std::string> resolve_reference(std::string_view base_text, std::string_view reference_text) {
    const std::optional<Uri> base = parse_uri(base_text);
    const std::optional<Uri> reference = parse_uri_reference(reference_text);
    if (!base || !reference) return std::nullopt;
    Uri target;
    if (!reference->scheme.empty()) {
        target = *reference;
        target.path = remove_dot_segments(reference->path);
    } else {
        if (reference->has_authority) {
            copy_authority(*reference, target);
            target.path = remove_dot_segments(reference->path);
            target.query = reference->query;
        } else {
            copy_authority(*base, target);
            if (reference->path.empty()) {
                target.path = base->path;
                target.query = reference->query ? reference->query : base->query;
            } else {
                target.path = remove_dot_segments(reference->path.starts_with('/') ? reference->path
                                                                                    : merge(*base, reference->path));
                target.query = reference->query;
            }
        }
        target.scheme = base->scheme;
    }
    target.fragment = reference->fragment;
    return to_string(target);
}

// Section 5.3.
std::string to_string(const Uri& uri) {
    std::string text;
    if (!uri.scheme.empty()) text += uri.scheme + ":";
    if (uri.has_authority) {
        text += "//";
        if (uri.user_info) text += *uri.user_info + "@";
        text += uri.host_is_ip_literal ? "[" + uri.host + "]" : uri.host;
        if (!uri.port.empty()) text += ":" + uri.port;
    } else if (uri.path.starts_with("//")) {
        text += "/.";
    }
    text += uri.path;
    if (uri.query) text += "?" + *uri.query;
    if (uri.fragment) text += "#" + *uri.fragment;
    return text;
}

}  // namespace tolvane
