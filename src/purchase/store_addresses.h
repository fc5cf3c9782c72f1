#pragma once
// Where a store visit may go. Every start address is checked against a fixed set of store hosts
// before any browser is pointed at it; the set is built in and no setting can widen it.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_file.h"
#include "core/seller.h"

namespace tolvane::purchase {

inline constexpr std::array<std::string_view, 5> ALLOWED{
    seller::store_host,     seller::store_host_bare, seller::publisher_host, seller::publisher_host_bare,
    seller::steam_store_host,
};

inline constexpr std::string_view address_refused_message =
    "O endereço inicial deve pertencer a uma das lojas configuradas.";

// The publisher's page of all packs, for a pack without a page of its own there.
const std::string& default_publisher_address();
// The seller's home page, for a category the settings give no page.
const std::string& default_seller_address();

// `url` as it came when it is https on an allowed host without user name or password; otherwise
// fails with address_refused_message.
std::string validate_url(std::string_view url);

// An origin that a test build of the store browser accepts besides the store hosts (a page served
// on 127.0.0.1). Only code can hand these over: no setting, file or page reaches them.
struct ExtraOrigin {
    std::string_view scheme;  // compared case-insensitively
    std::string_view host;    // lower case, without port
};

// validate_url, also accepting `extra` (for the tests' own build of the store browser).
std::string validate_url(std::string_view url, const std::vector<ExtraOrigin>& extra);

struct StoreAddresses {
    std::string publisher;  // shop "ea"
    std::string seller;     // shop "orlim"
};

// The two start addresses of a pack record, both checked. Reads "lojas.json" from `base` anew.
StoreAddresses store_options(const Json& row, const std::filesystem::path& base);

}  // namespace tolvane::purchase
