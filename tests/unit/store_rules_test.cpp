#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/failure.h"
#include "core/json_file.h"
#include "core/seller.h"
#include "core/utf8.h"
#include "purchase/store_addresses.h"
#include "purchase/store_prices.h"
#include "purchase/url_split.h"
#include "test_support.h"

namespace tolvane::purchase {
namespace {

namespace fs = std::filesystem;
using testing::Eq;
using testing::HasSubstr;
using testing::Matcher;
using testing_support::TempDir;

const std::string refused = "failure: " + std::string(address_refused_message);

// The result, or "failure: " + the text of the Failure it threw, so that one table holds both.
std::string outcome(const std::function<std::string()>& work) {
    try {
        return work();
    } catch (const Failure& failure) {
        return "failure: " + std::string(failure.what());
    }
}

std::string https(std::string_view host, std::string_view rest = "/") {
    return "https://" + std::string(host) + std::string(rest);
}

TEST(ValidateUrl, AcceptsHttpsOnTheFiveStoreHostsOnlyAndReturnsTheAddressAsItCame) {
    const std::string seller = std::string(seller::store_host);
    const std::string publisher_bare = std::string(seller::publisher_host_bare);
    struct Case {
        std::string url;
        bool accepted;
    };
    const Case cases[] = {
        {https(seller::store_host, "/kits?ordem=preco#topo"), true},
        {https(seller::store_host_bare), true},
        {https(seller::publisher_host), true},
        {https(seller::publisher_host_bare), true},
        {https(seller::steam_store_host, "/app/1222670/"), true},
        {"http://" + seller + "/", false},
        {"HTTPS://" + ascii_upper(seller) + "/Kits", true},  // unchanged, capitals and all
        {"hTtPs://" + seller + "/", true},
        {https(seller + ":8443", "/loja"), true},  // the port is not examined
        {https(seller + ":", "/"), true},
        {"https://cliente@" + seller + "/", false},
        {"https://cliente:segredo@" + seller + "/", false},
        {"https://:segredo@" + seller + "/", false},  // a password without a user name
        {"https://cliente:@" + seller + "/", false},
        {"https://@" + seller + "/", true},   // empty user information is none
        {"https://:@" + seller + "/", true},
        {https("loja." + publisher_bare), false},  // only ends with an allowed name
        {https("falso" + publisher_bare), false},
        {https(seller + ".exemplo.net"), false},
        {https(seller + "."), false},
        {https("exemplo.net", "/" + seller), false},
        {https(seller + ":443@exemplo.net"), false},  // the allowed name is user information here
        {https(seller + "\\@exemplo.net"), false},    // a browser would read this host differently
        {https("exemplo.net\\@" + seller), false},
        {https(seller, "/com espaço"), false},  // not an RFC 3986 address at all
        {https("127.0.0.1"), false},
        {https("[::1]"), false},
        {"https:///sem-host", false},
        {"https:" + seller, false},
        {"//" + seller + "/", false},
        {seller, false},
        {"", false},
        {https(seller) + std::string(1, '\0') + "@exemplo.net", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { return validate_url(c.url); }), c.accepted ? c.url : refused) << c.url;
    }
}

TEST(ValidateUrl, ExtraOriginsOfATestBuildWidenTheCheckByTheirSchemeAndHostOnly) {
    const std::vector<ExtraOrigin> loopback = {{"http", "127.0.0.1"}};
    const struct {
        std::string url;
        bool accepted;
    } cases[] = {
        {"http://127.0.0.1:8080/loja", true},
        {"HTTP://127.0.0.1/", true},
        {"https://127.0.0.1/", false},  // the scheme is part of the origin
        {"http://127.0.0.2/", false},
        {"http://user@127.0.0.1/", false},  // no user information, as on the store hosts
        {"http://" + std::string(seller::publisher_host) + "/", false},  // the store hosts stay https-only
        {https(seller::publisher_host), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome([&] { return validate_url(c.url, loopback); }), c.accepted ? c.url : refused) << c.url;
    }
    // The program's own check knows none of them.
    EXPECT_EQ(outcome([] { return validate_url("http://127.0.0.1:8080/loja"); }), refused);
}

TEST(SplitUrl, SplitsUserInformationAtTheFirstColonAndLowersTheHost) {
    const std::optional<UrlParts> parts = split_url("HTTPS://ana:a:b@WWW.Exemplo.NET:8080/x");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "HTTPS");
    EXPECT_EQ(parts->user_name, "ana");
    EXPECT_EQ(parts->password, "a:b");
    EXPECT_EQ(parts->host, "www.exemplo.net");
    EXPECT_EQ(parts->port, "8080");
}

TEST(StoreDefaults, PointAtThePublishersPackListAndTheSellersHomePage) {
    EXPECT_EQ(default_publisher_address(),
              https(seller::publisher_host, "/pt-br/games/the-sims/the-sims-4/store/categories/all-packs/1"));
    EXPECT_EQ(default_seller_address(), https(seller::store_host, "/"));
    EXPECT_NO_THROW(validate_url(default_publisher_address()));
    EXPECT_NO_THROW(validate_url(default_seller_address()));
}

Json pack(std::string category = "Kit") {
    return {{"code", "SP20"}, {"name", "Kit Moda de Rua"}, {"category", std::move(category)}};
}

Json with(Json record, const char* member, Json value) {
    record[member] = std::move(value);
    return record;
}

const std::string kit_page = https(seller::store_host, "/categoria/kits");
const std::string settings_with_kits = R"({"orlim": {"Kit": ")" + kit_page + R"("}})";

TEST(StoreOptions, ChoosesAndChecksBothStartAddresses) {
    const std::string publisher_page = https(seller::publisher_host_bare, "/pt-br/games/the-sims/the-sims-4/store/addons/kit");
    const std::string publisher_default = default_publisher_address();
    const std::string seller_default = default_seller_address();
    struct Case {
        const char* name;
        Json row;
        std::string settings;
        Matcher<std::string> expected;
    };
    const Case cases[] = {
        {"no product_url", pack(), settings_with_kits, Eq(publisher_default + " | " + kit_page)},
        {"empty product_url", with(pack(), "product_url", ""), settings_with_kits, Eq(publisher_default + " | " + kit_page)},
        {"null product_url", with(pack(), "product_url", nullptr), settings_with_kits,
         Eq(publisher_default + " | " + kit_page)},
        {"product_url on the publisher's bare host", with(pack(), "product_url", publisher_page), settings_with_kits,
         Eq(publisher_page + " | " + kit_page)},
        {"product_url with capitals and a port",
         with(pack(), "product_url", "https://WWW.EA.com:443/pt-br/x"), settings_with_kits,
         Eq("https://WWW.EA.com:443/pt-br/x | " + kit_page)},
        {"product_url on the seller's host", with(pack(), "product_url", kit_page), settings_with_kits,
         Eq(publisher_default + " | " + kit_page)},
        {"product_url on Steam", with(pack(), "product_url", https(seller::steam_store_host, "/app/1/")),
         settings_with_kits, Eq(publisher_default + " | " + kit_page)},
        {"product_url elsewhere", with(pack(), "product_url", "https://exemplo.net/ea.com"), settings_with_kits,
         Eq(publisher_default + " | " + kit_page)},
        {"product_url over http on the publisher's host",
         with(pack(), "product_url", "http://" + std::string(seller::publisher_host) + "/pt-br/x"), settings_with_kits,
         Eq(refused)},
        {"product_url with a user name on the publisher's host",
         with(pack(), "product_url", "https://ana@" + std::string(seller::publisher_host) + "/"), settings_with_kits,
         Eq(refused)},
        {"product_url that is not a text", with(pack(), "product_url", 7), settings_with_kits,
         Eq("failure: O endereço \"product_url\" de um pacote do catálogo não é um texto.")},
        {"category missing from orlim", pack("Pacote de Jogo"), settings_with_kits,
         Eq(publisher_default + " | " + seller_default)},
        {"category compared exactly", pack("kit"), settings_with_kits, Eq(publisher_default + " | " + seller_default)},
        {"null seller address", pack(), R"({"orlim": {"Kit": null}})", Eq(publisher_default + " | " + seller_default)},
        {"seller address on Steam", pack(), R"({"orlim": {"Kit": ")" + https(seller::steam_store_host, "/") + R"("}})",
         Eq(publisher_default + " | " + https(seller::steam_store_host, "/"))},
        {"seller address over http", pack(), R"({"orlim": {"Kit": "http://)" + std::string(seller::store_host) + R"(/"}})",
         Eq(refused)},
        {"seller address elsewhere", pack(), R"({"orlim": {"Kit": "https://exemplo.net/"}})", Eq(refused)},
        {"seller address that is not a text", pack(), R"({"orlim": {"Kit": 12}})",
         Eq("failure: O endereço da loja para a categoria \"Kit\" no arquivo \"lojas.json\" não é um texto.")},
        {"orlim that is not an object", pack(), R"({"orlim": ["Kit"]})",
         Eq("failure: O item \"orlim\" do arquivo \"lojas.json\" não é um objeto.")},
        {"no orlim", pack(), R"({"orlim_prices": {}})", Eq("failure: O arquivo \"lojas.json\" não tem o item \"orlim\".")},
        {"no category", Json{{"code", "SP20"}}, settings_with_kits,
         Eq("failure: O catálogo de pacotes tem um pacote sem categoria.")},
        {"settings with a byte-order mark", pack(), "\xEF\xBB\xBF" + settings_with_kits, HasSubstr("não é um JSON válido")},
        {"settings that are not JSON", pack(), "{\"orlim\": {}", HasSubstr("não é um JSON válido")},
        {"settings that are a list", pack(), "[]", Eq("failure: O arquivo \"lojas.json\" não é um objeto JSON.")},
    };
    for (const Case& c : cases) {
        TempDir base;
        base.write("lojas.json", c.settings);
        EXPECT_THAT(outcome([&] {
                        const StoreAddresses addresses = store_options(c.row, base.path());
                        return addresses.publisher + " | " + addresses.seller;
                    }),
                    c.expected)
            << c.name;
    }
}

TEST(StoreOptions, ReadsTheSettingsAnewAtEveryCall) {
    TempDir base;
    EXPECT_THAT(outcome([&] { return store_options(pack(), base.path()).seller; }),
                testing::StartsWith("failure: Não foi possível ler o arquivo"));
    base.write("lojas.json", settings_with_kits);
    EXPECT_EQ(store_options(pack(), base.path()).seller, kit_page);
    base.write("lojas.json", R"({"orlim": {}})");
    EXPECT_EQ(store_options(pack(), base.path()).seller, default_seller_address());
}

TEST(MoneyText, FormatsTheDoubleWithTwoDecimalsAndADecimalComma) {
    struct Case {
        double amount;
        const char* text;
    };
    const Case cases[] = {
        {149.9, "R$ 149,90"}, {1234.5, "R$ 1234,50"},
        {2.675, "R$ 2,67"},  // stored as 2.67499999...
        {0.125, "R$ 0,12"},  // an exact tie, rounded as fixed-point formatting does
        {0, "R$ 0,00"},      {1e20, "R$ 100000000000000000000,00"},
    };
    for (const Case& c : cases) EXPECT_EQ(money_text(c.amount), c.text) << c.amount;
}

TEST(PriceLabels, FormsTheSellerAndPublisherLabelsAndTheSaving) {
    const std::string saving_50 = "Economize R$ 50,00 em relação ao preço EA informado.";
    struct Case {
        const char* name;
        std::string settings;
        Matcher<std::string> expected;  // seller | publisher | saving
    };
    const Case cases[] = {
        {"both prices, seller cheaper", R"({"orlim_prices": {"Kit": 149.9}, "ea_prices": {"SP20": {"value": 199.9}}})",
         Eq("R$ 149,90 | R$ 199,90 | " + saving_50)},
        {"whole numbers", R"({"orlim_prices": {"Kit": 100}, "ea_prices": {"SP20": {"value": 150}}})",
         Eq("R$ 100,00 | R$ 150,00 | " + saving_50)},
        {"no thousands separator", R"({"orlim_prices": {"Kit": 1234.5}})", Eq("R$ 1234,50 | Consultar preço | ")},
        {"rounding of the double", R"({"orlim_prices": {"Kit": 2.675}})", Eq("R$ 2,67 | Consultar preço | ")},
        {"free at the seller", R"({"orlim_prices": {"Kit": 0}, "ea_prices": {"SP20": {"value": 24.9}}})",
         Eq("R$ 0,00 | R$ 24,90 | Economize R$ 24,90 em relação ao preço EA informado.")},
        {"equal prices", R"({"orlim_prices": {"Kit": 24.9}, "ea_prices": {"SP20": {"value": 24.9}}})",
         Eq("R$ 24,90 | R$ 24,90 | ")},
        {"publisher below seller", R"({"orlim_prices": {"Kit": 30}, "ea_prices": {"SP20": {"value": 24.9}}})",
         Eq("R$ 30,00 | R$ 24,90 | ")},
        {"publisher price only", R"({"ea_prices": {"SP20": {"value": 199.9}}})", Eq("Consultar | R$ 199,90 | ")},
        {"no prices at all", "{}", Eq("Consultar | Consultar preço | ")},
        {"entries for other packs", R"({"orlim_prices": {"kit": 1}, "ea_prices": {"SP21": {"value": 2}}})",
         Eq("Consultar | Consultar preço | ")},
        {"null entries", R"({"orlim_prices": {"Kit": null}, "ea_prices": {"SP20": null}})",
         Eq("Consultar | Consultar preço | ")},
        {"null sections", R"({"orlim_prices": null, "ea_prices": null})", Eq("Consultar | Consultar preço | ")},
        {"empty publisher object", R"({"orlim_prices": {"Kit": 18.9}, "ea_prices": {"SP20": {}}})",
         Eq("R$ 18,90 | Consultar preço | ")},
        {"publisher object without value", R"({"ea_prices": {"SP20": {"moeda": "BRL"}}})",
         Eq("failure: O preço EA do pacote \"SP20\" no arquivo \"lojas.json\" não tem o valor \"value\".")},
        {"publisher value as text", R"({"ea_prices": {"SP20": {"value": "199,90"}}})",
         Eq("failure: O preço EA do pacote \"SP20\" no arquivo \"lojas.json\" tem um \"value\" que não é um número.")},
        {"publisher value null", R"({"ea_prices": {"SP20": {"value": null}}})", HasSubstr("que não é um número")},
        {"publisher price as a bare number", R"({"ea_prices": {"SP20": 199.9}})",
         Eq("failure: O preço EA do pacote \"SP20\" no arquivo \"lojas.json\" não é um objeto.")},
        {"seller price as text", R"({"orlim_prices": {"Kit": "18,90"}})",
         Eq("failure: O preço ORLIM da categoria \"Kit\" no arquivo \"lojas.json\" não é um número.")},
        {"seller price as true", R"({"orlim_prices": {"Kit": true}})", HasSubstr("não é um número")},
        {"price section as a list", R"({"ea_prices": []})",
         Eq("failure: O item \"ea_prices\" do arquivo \"lojas.json\" não é um objeto.")},
        {"settings with a byte-order mark", "\xEF\xBB\xBF{}", HasSubstr("não é um JSON válido")},
    };
    for (const Case& c : cases) {
        TempDir base;
        base.write("lojas.json", c.settings);
        EXPECT_THAT(outcome([&] {
                        const PriceLabels labels = price_labels(pack(), base.path());
                        return labels.seller + " | " + labels.publisher + " | " + labels.saving;
                    }),
                    c.expected)
            << c.name;
    }
}

TEST(PriceLabels, NeedsTheRecordsCategoryAndCode) {
    TempDir base;
    base.write("lojas.json", "{}");
    EXPECT_THAT([&] { price_labels(Json{{"code", "SP20"}}, base.path()); },
                testing::ThrowsMessage<Failure>(Eq("O catálogo de pacotes tem um pacote sem categoria.")));
    EXPECT_THAT([&] { price_labels(Json{{"category", "Kit"}}, base.path()); },
                testing::ThrowsMessage<Failure>(HasSubstr("sem código")));
}

// What ships beside the program must open a store page and show prices for every category.
TEST(ShippedStoreSettings, GiveEveryCategoryAPageOnTheSellersStoreAndPrices) {
    const fs::path bin = TOLVANE_BIN_DIR;
    struct Case {
        const char* code;
        const char* category;
        bool priced_by_publisher;
        bool priced_by_seller;
    };
    const Case cases[] = {
        {"EP01", "Pacote de Expansão", true, true}, {"GP01", "Pacote de Jogo", true, true},
        {"SP01", "Pacote de Coleção", true, true},  {"SP20", "Kit", true, true},
        {"FP01", "Pacote Gratuito", false, false},  {"DELUXE", "Conteúdo Digital", false, true},
    };
    for (const Case& c : cases) {
        const Json row = {{"code", c.code}, {"name", c.code}, {"category", c.category}};
        const StoreAddresses addresses = store_options(row, bin);
        EXPECT_EQ(addresses.publisher, default_publisher_address()) << c.code;
        EXPECT_EQ(split_url(addresses.seller)->host, seller::store_host) << c.code;
        EXPECT_NE(addresses.seller, default_seller_address()) << c.code << ": no page of its own";

        const PriceLabels labels = price_labels(row, bin);
        EXPECT_EQ(labels.seller.starts_with("R$ "), c.priced_by_seller) << c.code << " " << labels.seller;
        EXPECT_EQ(labels.publisher.starts_with("R$ "), c.priced_by_publisher) << c.code << " " << labels.publisher;
        if (!c.priced_by_seller) {
            EXPECT_EQ(labels.seller, "Consultar") << c.code;
        }
        if (!c.priced_by_publisher) {
            EXPECT_EQ(labels.publisher, "Consultar preço") << c.code;
        }
        // Where both prices are given the seller is the cheaper, so the saving is always shown.
        EXPECT_EQ(!labels.saving.empty(), c.priced_by_seller && c.priced_by_publisher) << c.code;
    }
}

// The shipped catalogue's categories must be the keys the shipped store settings use.
TEST(ShippedStoreSettings, OpenAStorePageAndPriceEveryShippedPack) {
    const fs::path bin = TOLVANE_BIN_DIR;
    const Json catalog = read_json_file(bin / "catalogo.json");
    const Json settings = read_json_file(bin / "lojas.json");
    if (catalog.at("packs").empty()) GTEST_SKIP() << "the shipped catalogue lists no packs yet";
    for (const Json& row : catalog.at("packs")) {
        const std::string code = row.at("code").get<std::string>();
        EXPECT_TRUE(settings.at("orlim").contains(row.at("category").get<std::string>())) << code;
        EXPECT_NO_THROW(store_options(row, bin)) << code;
        const PriceLabels labels = price_labels(row, bin);
        const bool sold_by_publisher = code.starts_with("EP") || code.starts_with("GP") || code.starts_with("SP");
        EXPECT_EQ(labels.publisher.starts_with("R$ "), sold_by_publisher) << code << " " << labels.publisher;
    }
}

}  // namespace
}  // namespace tolvane::purchase
