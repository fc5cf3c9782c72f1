// The update channel's rules that need no server: version texts, the address rule, the redirect
// filter and the manifest rules, each with the boundaries the channel promises.
#include <gtest/gtest.h>

#include <string>

#include "core/failure.h"
#include "updater/address.h"
#include "updater/manifest.h"
#include "updater/version.h"
#include "updater_harness.h"

namespace tolvane::updater {
namespace {

using testing_support::failure_of;

TEST(Version, ReadsTwoToFourGroupsPaddedToFour) {
    struct Case {
        const char* text;
        VersionValue value;
    };
    const Case cases[] = {
        {"1.2", {1, 2, 0, 0}},
        {"1.2.0.0", {1, 2, 0, 0}},
        {"01.2", {1, 2, 0, 0}},
        {"1.10", {1, 10, 0, 0}},
        {"99999.0.99999.7", {99999, 0, 99999, 7}},
        {"0.0", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(version(Json(c.text)), c.value) << c.text;
    EXPECT_GT(version(Json("1.10")), version(Json("1.9")));
    EXPECT_EQ(version(Json("1.2")), version(Json("1.2.0.0")));
}

TEST(Version, RefusesEverythingElse) {
    const Json refused[] = {
        "1", "1.2.3.4.5", "123456.1", "1.2a", "1.-2", "+1.2", "-1.2", "v1.2", "1.2-beta", "1.2\n", " 1.2",
        "1. 2", "1.2 ", "", "1..2", "1.2.", ".1.2", "１.２", "1,2", 12, 1.2, true, nullptr, Json::array({"1.2"}),
        Json::object({{"version", "1.2"}}),
    };
    for (const Json& value : refused) {
        EXPECT_EQ(failure_of([&] { version(value); }), "Versão inválida.") << value.dump();
    }
}

TEST(AddressRule, AllowsHttpsOnAListedHostWithoutCredentials) {
    const HostSet hosts{"atualizacoes.example.com"};
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://atualizacoes.example.com/m.json", true},
        {"HTTPS://atualizacoes.example.com/m.json", true},
        {"https://ATUALIZACOES.Example.COM/Setup.exe", true},
        {"https://atualizacoes.example.com:8443/m.json", true},
        {"https://@atualizacoes.example.com/m.json", true},   // an empty user name counts as none
        {"https://:@atualizacoes.example.com/m.json", true},
        {"http://atualizacoes.example.com/m.json", false},
        {"ftp://atualizacoes.example.com/m.json", false},
        {"https://outro.example.com/m.json", false},
        {"https://atualizacoes.example.com.evil.test/m.json", false},
        {"https://atualizacoes.example.com./m.json", false},
        {"https://user@atualizacoes.example.com/m.json", false},
        {"https://:senha@atualizacoes.example.com/m.json", false},
        {"https://user:senha@atualizacoes.example.com/m.json", false},
        {"https://atualizacoes.example.com@evil.test/m.json", false},
        {"https://evil.test#@atualizacoes.example.com/", false},
        {"https://evil.test\\@atualizacoes.example.com/", false},
        {"//atualizacoes.example.com/m.json", false},
        {"atualizacoes.example.com/m.json", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_allowed_address(c.url, hosts), c.allowed) << c.url;
    EXPECT_FALSE(is_allowed_address(std::string("https://atualizacoes.example.com\0.evil.test/", 44), hosts));
}

TEST(TrustedRedirect, ApprovesHttpsOnItsHostsOnly) {
    const TrustedRedirect filter(HostSet{"a.example.com"});
    EXPECT_NO_THROW(filter.redirect_request("https://a.example.com/other/path"));
    EXPECT_NO_THROW(filter.redirect_request("https://A.example.com:444/x"));
    for (const char* refused : {"http://a.example.com/x", "https://b.example.com/x", "a.example.com/x", "",
                                "https://user:senha@a.example.com/x", "https://user@a.example.com/x",
                                "https://a.example.com@b.example.com/x"}) {
        EXPECT_EQ(failure_of([&] { filter.redirect_request(refused); }),
                  "Redirecionamento fora do canal de atualização.")
            << refused;
    }
}

// A manifest that passes every rule; each case below breaks one rule (or touches its boundary).
Json valid_manifest() {
    return Json{{"version", "1.2.0"},
                {"download_url", "https://atualizacoes.example.com/Tolvane-Setup-1.2.0.exe"},
                {"sha256", std::string(64, 'a')},
                {"size", 1000},
                {"notes", Json::array({"Uma nota"})}};
}

TEST(ValidateManifest, AcceptsTheBoundariesAndRefusesPastThemWithEachRulesMessage) {
    const HostSet hosts{"atualizacoes.example.com"};
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        const char* message;  // nullptr: accepted
    };
    const std::string two_thousand(2000, 'x');
    std::string two_thousand_accented;
    for (int i = 0; i < 2000; ++i) two_thousand_accented += "ç";  // 2000 code points, 4000 bytes
    const Case cases[] = {
        {"valid", [](Json&) {}, nullptr},
        {"other members ignored", [](Json& m) { m["extra"] = 1; }, nullptr},
        {"not an object", [](Json& m) { m = Json::array({m}); }, "Resposta inválida do canal de atualização."},
        {"a text", [](Json& m) { m = "manifest"; }, "Resposta inválida do canal de atualização."},
        {"version missing", [](Json& m) { m.erase("version"); }, "Versão inválida."},
        {"version not a text", [](Json& m) { m["version"] = 12; }, "Versão inválida."},
        {"version with suffix", [](Json& m) { m["version"] = "1.2.0-rc1"; }, "Versão inválida."},
        {"version before url", [](Json& m) { m["version"] = "x"; m["download_url"] = 1; }, "Versão inválida."},
        {"url missing", [](Json& m) { m.erase("download_url"); }, "Download fora do canal configurado."},
        {"url not a text", [](Json& m) { m["download_url"] = 5; }, "Download fora do canal configurado."},
        {"url http", [](Json& m) { m["download_url"] = "http://atualizacoes.example.com/s.exe"; },
         "Download fora do canal configurado."},
        {"url other host", [](Json& m) { m["download_url"] = "https://outro.example.com/s.exe"; },
         "Download fora do canal configurado."},
        {"url with user", [](Json& m) { m["download_url"] = "https://u@atualizacoes.example.com/s.exe"; },
         "Download fora do canal configurado."},
        {"url host in capitals", [](Json& m) { m["download_url"] = "https://ATUALIZACOES.EXAMPLE.COM/s.exe"; },
         nullptr},
        {"url with port", [](Json& m) { m["download_url"] = "https://atualizacoes.example.com:8443/s.exe"; },
         nullptr},
        {"url before digest", [](Json& m) { m["download_url"] = "x"; m.erase("sha256"); },
         "Download fora do canal configurado."},
        {"digest missing", [](Json& m) { m.erase("sha256"); }, "Atualização sem verificação de integridade."},
        {"digest not a text", [](Json& m) { m["sha256"] = 1; }, "Atualização sem verificação de integridade."},
        {"digest 63 digits", [](Json& m) { m["sha256"] = std::string(63, 'a'); },
         "Atualização sem verificação de integridade."},
        {"digest 65 digits", [](Json& m) { m["sha256"] = std::string(65, 'a'); },
         "Atualização sem verificação de integridade."},
        {"digest not hex", [](Json& m) { m["sha256"] = std::string(63, 'a') + "g"; },
         "Atualização sem verificação de integridade."},
        {"digest in capitals", [](Json& m) { m["sha256"] = std::string(32, 'A') + std::string(32, 'f'); }, nullptr},
        {"digest before size", [](Json& m) { m.erase("sha256"); m["size"] = 0; },
         "Atualização sem verificação de integridade."},
        {"size 512 MiB", [](Json& m) { m["size"] = 536870912; }, nullptr},
        {"size 1", [](Json& m) { m["size"] = 1; }, nullptr},
        {"size past 512 MiB", [](Json& m) { m["size"] = 536870913; }, "Tamanho de atualização inválido."},
        {"size 0", [](Json& m) { m["size"] = 0; }, "Tamanho de atualização inválido."},
        {"size -1", [](Json& m) { m["size"] = -1; }, "Tamanho de atualização inválido."},
        {"size true", [](Json& m) { m["size"] = true; }, "Tamanho de atualização inválido."},
        {"size 100.0", [](Json& m) { m["size"] = Json::parse("100.0"); }, "Tamanho de atualização inválido."},
        {"size 1e3", [](Json& m) { m["size"] = Json::parse("1e3"); }, "Tamanho de atualização inválido."},
        {"size text", [](Json& m) { m["size"] = "1000"; }, "Tamanho de atualização inválido."},
        {"size huge", [](Json& m) { m["size"] = Json::parse("18446744073709551615"); },
         "Tamanho de atualização inválido."},
        {"size missing", [](Json& m) { m.erase("size"); }, "Tamanho de atualização inválido."},
        {"size before notes", [](Json& m) { m["size"] = 0; m["notes"] = 1; }, "Tamanho de atualização inválido."},
        {"no notes", [](Json& m) { m["notes"] = Json::array(); }, nullptr},
        {"30 notes", [](Json& m) { m["notes"] = Json(std::vector<std::string>(30, "n")); }, nullptr},
        {"31 notes", [](Json& m) { m["notes"] = Json(std::vector<std::string>(31, "n")); },
         "Notas de versão inválidas."},
        {"note of 2000", [&](Json& m) { m["notes"] = Json::array({two_thousand}); }, nullptr},
        {"note of 2000 accented", [&](Json& m) { m["notes"] = Json::array({two_thousand_accented}); }, nullptr},
        {"note of 2001", [&](Json& m) { m["notes"] = Json::array({two_thousand + "ç"}); },
         "Notas de versão inválidas."},
        {"note not a text", [](Json& m) { m["notes"] = Json::array({"a", 2}); }, "Notas de versão inválidas."},
        {"notes not a list", [](Json& m) { m["notes"] = "a"; }, "Notas de versão inválidas."},
        {"notes missing", [](Json& m) { m.erase("notes"); }, "Notas de versão inválidas."},
        {"system linux", [](Json& m) { m["system"] = "linux"; }, nullptr},
        {"system unknown to this program", [](Json& m) { m["system"] = "macos"; }, nullptr},
        {"system not a text", [](Json& m) { m["system"] = 1; }, "Resposta inválida do canal de atualização."},
        {"system empty", [](Json& m) { m["system"] = ""; }, "Resposta inválida do canal de atualização."},
        {"system in capitals", [](Json& m) { m["system"] = "Linux"; }, "Resposta inválida do canal de atualização."},
        {"system null", [](Json& m) { m["system"] = nullptr; }, "Resposta inválida do canal de atualização."},
        {"notes before system", [](Json& m) { m["system"] = 1; m.erase("notes"); }, "Notas de versão inválidas."},
    };
    for (const Case& c : cases) {
        Json manifest = valid_manifest();
        c.change(manifest);
        EXPECT_EQ(failure_of([&] { validate_manifest(manifest, hosts); }), c.message ? c.message : "(no failure)")
            << c.name;
    }
}

TEST(ValidateManifest, TheOfferHoldsTheFiveMembersAsWritten) {
    Json manifest = valid_manifest();
    manifest["sha256"] = std::string(64, 'C');
    manifest["download_url"] = "https://Atualizacoes.example.com/S.exe";
    const UpdateOffer offer = validate_manifest(manifest, HostSet{"atualizacoes.example.com"});
    EXPECT_EQ(offer.version, "1.2.0");
    EXPECT_EQ(offer.download_url, "https://Atualizacoes.example.com/S.exe");
    EXPECT_EQ(offer.sha256, std::string(64, 'C'));
    EXPECT_EQ(offer.size, 1000);
    EXPECT_EQ(offer.notes, std::vector<std::string>{"Uma nota"});
    // A manifest without `system` is one of those published before it existed: Windows'.
    EXPECT_EQ(offer.system, "windows");
    manifest["system"] = "linux";
    EXPECT_EQ(validate_manifest(manifest, HostSet{"atualizacoes.example.com"}).system, "linux");
}

}  // namespace
}  // namespace tolvane::updater
