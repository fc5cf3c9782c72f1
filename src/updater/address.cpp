#include "updater/address.h"

#include "core/failure.h"
#include "core/uri.h"

namespace tolvane::updater {

std::optional<AddressParts> parse_address(std::string_view url) {
    const std::optional<Uri> uri = parse_uri(url);
    // Nothing can be fetched from an address without a host ("https:///x", "mailto:a@b").
    if (!uri || uri->host.empty()) return std::nullopt;
    AddressParts parts;
    parts.scheme = uri->scheme;
    parts.host = uri->host_is_ip_literal ? "[" + uri->host + "]" : uri->host;
    // The user name is what comes before the first ":", the password what follows it: both are
    // empty only for "" and ":".
    parts.has_credentials = uri->user_info && !uri->user_info->empty() && *uri->user_info != ":";
    return parts;
}

bool is_allowed_address(std::string_view url, const HostSet& hosts) {
    const auto parts = parse_address(url);
    return parts && parts->scheme == "https" && hosts.contains(parts->host) && !parts->has_credentials;
}

void TrustedRedirect::redirect_request(std::string_view address) const {
    // A hop is held to the same rule as the first address: user information included, which the
    // transports would otherwise drop or send depending on the system.
    if (!is_allowed_address(address, hosts)) throw Failure(std::string(redirect_refused_message));
}

}  // namespace tolvane::updater
