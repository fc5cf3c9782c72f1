#include "purchase/url_split.h"

#include "core/uri.h"

namespace tolvane::purchase {

// A relative reference is split too ("//host/path" has a host): a product_url so written on the
// publisher's host is then kept, and refused by the address check for its missing scheme, instead
// of being quietly replaced by the default page.
std::optional<UrlParts> split_url(std::string_view url) {
    const std::optional<Uri> uri = parse_uri_reference(url);
    if (!uri) return std::nullopt;
    UrlParts parts;
    // The reader lower-cases the scheme; the text begins with it, as written.
    parts.scheme = std::string(url.substr(0, uri->scheme.size()));
    if (uri->user_info) {
        const std::size_t colon = uri->user_info->find(':');
        parts.user_name = uri->user_info->substr(0, colon);
        if (colon != std::string::npos) parts.password = uri->user_info->substr(colon + 1);
    }
    parts.host = uri->host;
    parts.port = uri->port;
    return parts;
}

}  // namespace tolvane::purchase
