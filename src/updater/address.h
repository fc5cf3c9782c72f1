#pragma once
// Which addresses the update channel may talk to. The program's one URI reader (core/uri.h) reads
// the address here and for the request, so what is checked is what gets connected to.
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tolvane::updater {

using HostSet = std::set<std::string, std::less<>>;

inline constexpr std::string_view unauthorized_address_message = "Endereço de atualização não autorizado.";
inline constexpr std::string_view redirect_refused_message = "Redirecionamento fora do canal de atualização.";

struct AddressParts {
    std::string scheme;  // lower case
    std::string host;    // lower case, without port or user information; never empty; an IP
                         // literal in its brackets ("[::1]"), as a host list writes it
    bool has_credentials = false;  // a non-empty user name or password
};

// The parts of an absolute URL with a host, or nullopt when it is not one.
std::optional<AddressParts> parse_address(std::string_view url);

// https, a host in `hosts` (compared in lower case, exactly) and no user name or password.
// A port is allowed.
bool is_allowed_address(std::string_view url, const HostSet& hosts);

// The filter the HTTPS client asks before it follows a redirect.
class TrustedRedirect {
public:
    explicit TrustedRedirect(HostSet allowed) : hosts(std::move(allowed)) {}

    HostSet hosts;

    // Fails with "Redirecionamento fora do canal de atualização." unless `address` is allowed as
    // is_allowed_address says: https, its host in `hosts`, no user name or password.
    void redirect_request(std::string_view address) const;
};

}  // namespace tolvane::updater
