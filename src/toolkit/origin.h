#pragma once
// The origin of an address as the navigation guard compares it: the scheme, in small letters, and
// the network location (user information, host and port) exactly as the address spells it. Path,
// query and fragment play no part.
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::toolkit {

// The origin the Windows window serves the page's folder from (WebView2's virtual host mapping,
// no network behind it), and its host name. Under ".example", which RFC 6761 keeps from ever being
// a real site; not under ".local", which WebView2's documentation says can delay navigations. The
// page tests in Chromium read it from here too.
inline constexpr std::string_view windows_page_origin = "https://tolvane.example";
inline constexpr std::string_view windows_page_host = windows_page_origin.substr(std::string_view("https://").size());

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
