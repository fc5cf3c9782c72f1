#pragma once
// An address split into its RFC 3986 parts, as the store checks need them, by the program's one
// URI reader (core/uri.h). The split is strict: text that is not an RFC 3986 URI reference (a
// space, a backslash, a port with letters) has no parts at all, so an address a browser might read
// differently from us never passes as a store address. A relative reference has an empty scheme.
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::purchase {

struct UrlParts {
    std::string scheme;     // as written; empty for a relative reference
    std::string user_name;  // the user information before its first ":"
    std::string password;   // the user information after its first ":"
    std::string host;       // lower-cased, without brackets or port; empty when there is none
    std::string port;       // as written, without ":"
};

std::optional<UrlParts> split_url(std::string_view url);

}  // namespace tolvane::purchase
