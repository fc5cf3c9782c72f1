#pragma once
// A pack's price texts, formed from the store settings: the seller prices a whole category, the
// publisher each pack.
#include <filesystem>
#include <string>

#include "core/json_file.h"

namespace tolvane::purchase {

// "R$ " and the amount with two decimals and a decimal comma, no thousands separator. The
// rounding is that of the double itself: 2.675 is stored a little below, so it gives "R$ 2,67".
std::string money_text(double amount);

struct PriceLabels {
    std::string seller;     // money text, or "Consultar"
    std::string publisher;  // money text, or "Consultar preço"
    std::string saving;     // "Economize ... em relação ao preço EA informado.", or empty
};

// Reads "lojas.json" from `base` anew.
PriceLabels price_labels(const Json& row, const std::filesystem::path& base);

}  // namespace tolvane::purchase
