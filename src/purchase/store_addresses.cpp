#include "purchase/store_addresses.h"

#include <algorithm>

#include "core/failure.h"
#include "core/utf8.h"
#include "purchase/store_settings.h"
#include "purchase/url_split.h"

namespace tolvane::purchase {

namespace {

bool is_publisher_host(std::string_view host) {
    return host == seller::publisher_host || host == seller::publisher_host_bare;
}

// The record's `product_url` when it names a page on the publisher's site. Only the host decides:
// a page there with a wrong scheme is kept, so that the check refuses it instead of quietly
// sending the user somewhere else.
std::string publisher_address(const Json& row) {
    const auto member = row.find("product_url");
    if (member == row.end() || member->is_null()) return default_publisher_address();
    if (!member->is_string()) throw Failure("O endereço \"product_url\" de um pacote do catálogo não é um texto.");
    const std::string& address = member->get_ref<const std::string&>();
    if (address.empty()) return default_publisher_address();
    const std::optional<UrlParts> parts = split_url(address);
    if (!parts || !is_publisher_host(parts->host)) return default_publisher_address();
    return address;
}

std::string seller_address(const Json& settings, const std::string& category) {
    const Json* pages = settings_section(settings, "orlim");
    if (pages == nullptr) {
        throw Failure("O arquivo \"" + std::string(store_settings_file_name) + "\" não tem o item \"orlim\".");
    }
    const Json* page = section_entry(pages, category);
    if (page == nullptr) return default_seller_address();
    if (!page->is_string()) {
        throw Failure("O endereço da loja para a categoria \"" + category + "\" no arquivo \"" +
                      std::string(store_settings_file_name) + "\" não é um texto.");
    }
    return page->get<std::string>();
}

}  // namespace

const std::string& default_publisher_address() {
    static const std::string address =
        "https://" + std::string(seller::publisher_host) + "/pt-br/games/the-sims/the-sims-4/store/categories/all-packs/1";
    return address;
}

const std::string& default_seller_address() {
    static const std::string address = "https://" + std::string(seller::store_host) + "/";
    return address;
}

std::string validate_url(std::string_view url) {
    const std::optional<UrlParts> parts = split_url(url);
    const bool acceptable = parts && ascii_iequals(parts->scheme, "https") &&
                            std::find(ALLOWED.begin(), ALLOWED.end(), parts->host) != ALLOWED.end() &&
                            parts->user_name.empty() && parts->password.empty();
    if (!acceptable) throw Failure(std::string(address_refused_message));
    return std::string(url);
}

std::string validate_url(std::string_view url, const std::vector<ExtraOrigin>& extra) {
    if (const std::optional<UrlParts> parts = split_url(url); parts && parts->user_name.empty() && parts->password.empty()) {
        for (const ExtraOrigin& origin : extra) {
            if (ascii_iequals(parts->scheme, origin.scheme) && parts->host == origin.host) return std::string(url);
        }
    }
    return validate_url(url);
}

StoreAddresses store_options(const Json& row, const std::filesystem::path& base) {
    const Json settings = read_store_settings(base);
    const std::string& category = pack_category(row);  // also makes sure the record is an object
    StoreAddresses addresses;
    addresses.publisher = publisher_address(row);
    addresses.seller = seller_address(settings, category);
    validate_url(addresses.publisher);
    validate_url(addresses.seller);
    return addresses;
}

}  // namespace tolvane::purchase
