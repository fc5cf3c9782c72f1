// The store settings ("lojas.json") ship in the program folder, where a user or a broken update
// may have changed them. Whatever the file holds: every start address store_options gives passes
// the address check, and the price texts are money texts or the fixed words; everything else is a
// Failure with its message. The address check itself is compared with libcurl's URL parser: an
// address it lets through must be, to a second parser as well, https on an allowed store host
// without user information.
#include <algorithm>

#include <curl/curl.h>

#include "core/failure.h"
#include "core/utf8.h"
#include "fuzz_support.h"
#include "purchase/store_addresses.h"
#include "purchase/store_prices.h"

using namespace tolvane;
using fuzzing::require;

namespace {

bool is_allowed_host(std::string_view host) {
    return std::find(purchase::ALLOWED.begin(), purchase::ALLOWED.end(), host) != purchase::ALLOWED.end();
}

std::string curl_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return "";
    std::string copy = text;
    curl_free(text);
    return copy;
}

// True when libcurl cannot read `address`, or reads it as https on an allowed host without user
// information.
bool curl_agrees(const std::string& address) {
    if (address.find('\0') != std::string::npos) return true;  // never reaches a C parser whole
    CURLU* url = curl_url();
    const bool parsed = curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
    const bool agrees = !parsed || (ascii_iequals(curl_part(url, CURLUPART_SCHEME), "https") &&
                                    is_allowed_host(unicode_lower(curl_part(url, CURLUPART_HOST))) &&
                                    curl_part(url, CURLUPART_USER).empty() &&
                                    curl_part(url, CURLUPART_PASSWORD).empty());
    curl_url_cleanup(url);
    return agrees;
}

bool is_checked(const std::string& address) {
    try {
        return purchase::validate_url(address) == address;
    } catch (const Failure&) {
        return false;
    }
}

bool is_money_or(const std::string& text, std::string_view word) {
    return text == word || text.starts_with("R$ ");
}

const Json& records() {
    static const Json packs = Json::parse(R"([
        {"code": "EP01", "name": "Ao Trabalho", "category": "Pacote de Expansão"},
        {"code": "GP01", "name": "Retiro", "category": "Pacote de Jogo",
         "product_url": "https://www.ea.com/pt-br/games/the-sims/the-sims-4/store/addons/retiro"},
        {"code": "SP01", "name": "Festa", "category": "Kit", "product_url": "http://ea.com/kit"},
        {"code": "FP01", "name": "Férias", "category": "Pacote Gratuito", "product_url": "https://elsewhere.test/"}
    ])");
    return packs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzzing::Folder program;
    const std::string_view text = fuzzing::as_text(data, size);
    program.write("lojas.json", text);

    for (const Json& record : records()) {
        try {
            const purchase::StoreAddresses addresses = purchase::store_options(record, program.path());
            require(is_checked(addresses.seller) && is_checked(addresses.publisher),
                    "every start address given passes the address check");
        } catch (const Failure&) {
        }
        try {
            const purchase::PriceLabels labels = purchase::price_labels(record, program.path());
            require(is_money_or(labels.seller, "Consultar"), "the seller's price is a money text or \"Consultar\"");
            require(is_money_or(labels.publisher, "Consultar preço"), "the publisher's price is a money text or \"Consultar preço\"");
            require(labels.saving.empty() || labels.saving.starts_with("Economize R$ "), "the saving is a money text or empty");
        } catch (const Failure&) {
        }
    }

    const std::string address(text);
    if (is_checked(address)) require(curl_agrees(address), "libcurl reads a checked address the same way");
    return 0;
}
