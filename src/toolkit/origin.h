#pragma once
// The origin of an address as the navigation guard compares it: the scheme, in small letters, and
// the network location (user information, host and port) exactly as the address spells it. Path,
// query and fragment play no part.
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::toolkit {

struct Origin {
    std::string scheme;     // "app", "https"
    std::string authority;  // "local", "user@host:8080"; empty for an address without one ("about:blank")

    bool operator==(const Origin&) const = default;
};

// nullopt when the text does not begin with a scheme followed by ":".
std::optional<Origin> origin_of(std::string_view address);

// True when both addresses parse and have the same origin. An address that does not parse is
// never the same origin as anything: the guard then cancels rather than lets it through.
bool same_origin(std::string_view a, std::string_view b);

}  // namespace tolvane::toolkit
