#include "purchase/store_prices.h"

#include <charconv>
#include <optional>

#include "core/failure.h"
#include "purchase/store_settings.h"
#include "scanner/catalog.h"

namespace tolvane::purchase {

namespace {

std::string settings_name() { return "\"" + std::string(store_settings_file_name) + "\""; }

std::optional<double> seller_price(const Json& settings, const std::string& category) {
    const Json* price = section_entry(settings_section(settings, "orlim_prices"), category);
    if (price == nullptr) return std::nullopt;
    if (!price->is_number()) {
        throw Failure("O preço ORLIM da categoria \"" + category + "\" no arquivo " + settings_name() +
                      " não é um número.");
    }
    return price->get<double>();
}

std::optional<double> publisher_price(const Json& settings, const std::string& code) {
    const Json* offer = section_entry(settings_section(settings, "ea_prices"), code);
    if (offer == nullptr) return std::nullopt;
    const std::string where = "O preço EA do pacote \"" + code + "\" no arquivo " + settings_name();
    if (!offer->is_object()) throw Failure(where + " não é um objeto.");
    if (offer->empty()) return std::nullopt;
    const auto value = offer->find("value");
    if (value == offer->end()) throw Failure(where + " não tem o valor \"value\".");
    if (!value->is_number()) throw Failure(where + " tem um \"value\" que não é um número.");
    return value->get<double>();
}

}  // namespace

std::string money_text(double amount) {
    // The largest double has 309 integer digits in fixed notation.
    char digits[400];
    const std::to_chars_result end =
        std::to_chars(digits, digits + sizeof digits, amount, std::chars_format::fixed, 2);
    std::string text = "R$ " + std::string(digits, end.ptr);
    for (char& c : text) {
        if (c == '.') c = ',';
    }
    return text;
}

PriceLabels price_labels(const Json& row, const std::filesystem::path& base) {
    const Json settings = read_store_settings(base);
    const std::string& category = pack_category(row);
    const std::string& code = scanner::pack_code(row);
    const std::optional<double> seller = seller_price(settings, category);
    const std::optional<double> publisher = publisher_price(settings, code);

    PriceLabels labels;
    labels.seller = seller ? money_text(*seller) : "Consultar";
    labels.publisher = publisher ? money_text(*publisher) : "Consultar preço";
    if (seller && publisher && *publisher > *seller) {
        labels.saving = "Economize " + money_text(*publisher - *seller) + " em relação ao preço EA informado.";
    }
    return labels;
}

}  // namespace tolvane::purchase
