#pragma once
// One strict RFC 3986 reader for every address the program checks, on every system: the store
// rules, the update channel and the HTTPS transports all read an address through it, so what is
// checked is exactly what gets connected to, and Linux and Windows can never disagree on a host.
//
// Strict means: text that is not an RFC 3986 URI (a space, a backslash, a NUL, a control byte, a
// port with letters, a "%" not followed by two hex digits) has no parts at all.
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

struct Uri {
    std::string scheme;                    // lower case
    bool has_authority = false;            // "//" followed the scheme
    std::optional<std::string> user_info;  // as written, without "@"; no value when there was no "@"
    // Lower case, as written otherwise: percent-encoding is kept, and "127.1" or "0x7f000001"
    // stays the reg-name the grammar makes of it (host lists compare it as that name, though a
    // system resolver may read it as an address). An IP literal (IPv6, IPvFuture) without brackets.
    std::string host;
    bool host_is_ip_literal = false;       // it was written in brackets
    std::string port;                      // digits as written (any number of them), without ":"; empty when none
    std::string path;                      // as written
    std::optional<std::string> query;      // without "?"
    std::optional<std::string> fragment;   // without "#"

    friend bool operator==(const Uri&, const Uri&) = default;
};

// The parts of an absolute URI (a scheme is required; relative references have no parts).
std::optional<Uri> parse_uri(std::string_view text);

// The parts of a URI or of a relative reference ("//host/path", "/path", "path", "?query", ""),
// whose scheme is then empty. Only for readers that must see a relative reference's parts; a host
// check wants parse_uri, since a relative reference says nothing about where it leads on its own.
std::optional<Uri> parse_uri_reference(std::string_view text);

// The URI a reference (a redirect's Location, absolute or relative) names when read against the
// absolute URI `base`, with dot segments removed; nullopt when either is not RFC 3986 text. The
// result is written by to_string, so its scheme and host are in lower case.
std::optional<std::string> resolve_reference(std::string_view base, std::string_view reference);

// The URI written back from its parts, as a request is made from them: "scheme:" when there is a
// scheme, "//" and the authority when there is one (an IP literal in brackets, ":port" only when a
// port is written), then path, "?query" and "#fragment". A path that begins with "//" but has no
// authority before it is written "/.//...", so that it is not read back as an authority.
std::string to_string(const Uri& uri);

}  // namespace tolvane
