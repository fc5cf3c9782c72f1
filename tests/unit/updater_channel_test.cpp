// The update channel against a real HTTPS server on 127.0.0.1: reading its files, the manifest
// check, and the client's address, redirect, certificate, status and time-out rules.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/failure.h"
#include "core/seller.h"
#include "updater/version.h"
#include "loopback_pki.h"
#include "updater_harness.h"

namespace tolvane::testing_support {
namespace {

using updater::HostSet;
using updater::Updater;

constexpr const char* fixed_error =
    "Não foi possível consultar o canal de atualizações. Verifique a conexão ou tente mais tarde.";

std::string read_body(updater::HttpResponse& response) {
    std::string body;
    char block[4096];
    while (const std::size_t count = response.read(block, sizeof block)) body.append(block, count);
    return body;
}

// The manifest the server gives, changeable while it runs.
class ManifestSite {
public:
    ManifestSite() : server(test_pki().server) {
        server.routes().Get("/manifest.json", [this](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard lock(_mutex);
            if (_status != 200) {
                response.status = _status;
                return;
            }
            response.set_content(_body, "application/json");
        });
        // A manifest that takes 30 seconds: a space every 100 ms, each well within the time-out.
        server.routes().Get("/trickle.json", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(300, "application/json",
                                          [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                if (server.shutdown.wait_for(std::chrono::milliseconds(100))) return false;
                return sink.write(" ", 1);
            });
        });
        server.start();
    }
    void serve(std::string body, int status = 200) {
        const std::lock_guard lock(_mutex);
        _body = std::move(body);
        _status = status;
    }
    std::string url() const { return server.url("/manifest.json"); }
    std::string manifest_text(std::string_view version) const {
        return compact_json(manifest_for("installer", server.url("/setup.exe"), version));
    }

    LoopbackServer server;

private:
    std::mutex _mutex;
    std::string _body;
    int _status = 200;
};

TEST(UpdaterFiles, ReadsTheVersionFileAndTheSettings) {
    UpdaterHarness harness("https://127.0.0.1/manifest.json", "1.2.3");
    Updater& updater = harness.build(trusting_options());
    EXPECT_EQ(updater.base, harness.program_folder.path());
    EXPECT_EQ(updater.current, "1.2.3");
    EXPECT_EQ(updater.config["manifest_url"], "https://127.0.0.1/manifest.json");
    EXPECT_EQ(updater.offer.load(), nullptr);
    EXPECT_EQ(updater.state.load()->to_json(), Json::parse(R"({"phase":"idle","percent":0})"));
    EXPECT_EQ(updater.ready.load(), nullptr);
}

TEST(UpdaterFiles, RefusesMissingOrMalformedFiles) {
    struct Case {
        const char* name;
        std::string version_json;  // empty: the file is missing
        std::string updates_json;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"version missing", "", "{}"},
        {"settings missing", R"({"version":"1.0.0"})", ""},
        {"version with BOM", bom + R"({"version":"1.0.0"})", "{}"},
        {"settings with BOM", R"({"version":"1.0.0"})", bom + "{}"},
        {"version not JSON", "version 1.0.0", "{}"},
        {"settings not JSON", R"({"version":"1.0.0"})", "{"},
        {"version not UTF-8", "{\"version\":\"1.0\xE9\"}", "{}"},
        {"version not an object", R"(["1.0.0"])", "{}"},
        {"no version member", R"({"versao":"1.0.0"})", "{}"},
    };
    for (const Case& c : cases) {
        UpdaterHarness harness("https://127.0.0.1/manifest.json");
        std::filesystem::remove(harness.program_folder.path() / "version.json");
        std::filesystem::remove(harness.program_folder.path() / "updates.json");
        if (!c.version_json.empty()) harness.program_folder.write("version.json", c.version_json);
        if (!c.updates_json.empty()) harness.program_folder.write("updates.json", c.updates_json);
        EXPECT_THROW(harness.build(trusting_options()), Failure) << c.name;
    }
}

TEST(UpdaterFiles, TheShippedFilesPointAtTheSellersUpdateHost) {
    const std::filesystem::path bin = TOLVANE_BIN_DIR;
    updater::UpdaterServices services;
    const Updater channel(bin, services);
    EXPECT_NO_THROW(updater::version(channel.current));
    const auto manifest = updater::parse_address(channel.config["manifest_url"].get<std::string>());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->scheme, "https");
    EXPECT_EQ(manifest->host, seller::update_host);
    EXPECT_EQ(channel.config["download_hosts"], Json::array({seller::update_host}));
}

TEST(UpdaterCheck, ComparesTheManifestsVersionWithTheCurrentOne) {
    ManifestSite site;
    UpdaterHarness harness(site.url(), "1.9");
    Updater& updater = harness.build(trusting_options());
    struct Case {
        const char* latest;
        bool available;
    };
    // Each check follows one that found an update, so a not-newer manifest must clear the offer.
    const Case cases[] = {{"1.10", true}, {"1.9.0.0", false}, {"1.8.99999", false}, {"01.9", false}};
    for (const Case& c : cases) {
        site.serve(site.manifest_text("2.0"));
        ASSERT_TRUE(updater.check()["available"]);
        site.serve(site.manifest_text(c.latest));
        const Json result = updater.check();
        EXPECT_EQ(result, (Json{{"current", "1.9"},
                                {"available", c.available},
                                {"latest", c.latest},
                                {"notes", Json::array({"Correções", "Novidades"})},
                                {"interval_seconds", 900}}))
            << c.latest;
        const auto offer = updater.offer.load();
        if (c.available) {
            ASSERT_NE(offer, nullptr);
            EXPECT_EQ(offer->version, c.latest);
            EXPECT_EQ(offer->download_url, site.server.url("/setup.exe"));
            EXPECT_EQ(offer->size, 9);
        } else {
            EXPECT_EQ(offer, nullptr) << c.latest;
        }
    }
}

// One channel may serve the programs of several systems: only a manifest for the program's own
// system is an offer, whatever its version; for another, the check says updates come from
// elsewhere, and a manifest without `system` is Windows'.
TEST(UpdaterCheck, OffersOnlyAnInstallerForTheProgramsOwnSystem) {
    ManifestSite site;
    struct Case {
        const char* program;
        std::optional<std::string> manifest;  // its `system`; nullopt: absent
        bool available;
    };
    const Case cases[] = {
        {"linux", "linux", true},     {"linux", "windows", false}, {"linux", std::nullopt, false},
        {"linux", "macos", false},    {"windows", std::nullopt, true}, {"windows", "windows", true},
        {"windows", "linux", false},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.program) + " program, manifest " + c.manifest.value_or("without system");
        UpdaterHarness harness(site.url(), "1.0.0");
        harness.system = c.program;
        Updater& updater = harness.build(trusting_options());
        Json manifest = manifest_for("installer", site.server.url("/setup.exe"), "2.0.0");
        manifest.erase("system");
        if (c.manifest) manifest["system"] = *c.manifest;
        site.serve(compact_json(manifest));
        Json expected{{"current", "1.0.0"},
                      {"available", c.available},
                      {"latest", "2.0.0"},
                      {"notes", Json::array({"Correções", "Novidades"})},
                      {"interval_seconds", 900}};
        if (!c.available) expected["updates_elsewhere"] = true;
        EXPECT_EQ(updater.check(), expected) << name;
        EXPECT_EQ(updater.offer.load() != nullptr, c.available) << name;
        // Nothing to download either: the Linux program never fetches a Windows installer.
        if (!c.available) {
            EXPECT_EQ(updater.download(), (Json{{"error", "Consulte uma atualização disponível primeiro."}})) << name;
        }
    }
}

// The manifest text padded with spaces (still the same JSON) to exactly `bytes` bytes.
std::string padded(std::string text, std::size_t bytes) {
    text.resize(bytes, ' ');
    return text;
}

TEST(UpdaterCheck, ReadsAManifestOfUpTo131072BytesWithOrWithoutAByteOrderMark) {
    ManifestSite site;
    UpdaterHarness harness(site.url());
    Updater& updater = harness.build(trusting_options());
    const std::string manifest = site.manifest_text("1.2.0");
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string body;
        bool accepted;
    };
    const Case cases[] = {
        {"plain", manifest, true},
        {"131072 bytes", padded(manifest, 131072), true},
        {"131073 bytes", padded(manifest, 131073), false},
        {"far more than the limit", padded(manifest, 4 << 20), false},
        {"with a byte-order mark", bom + manifest, true},
        {"131072 bytes with the mark", bom + padded(manifest, 131072 - bom.size()), true},
        {"131073 bytes with the mark", bom + padded(manifest, 131073 - bom.size()), false},
        {"two byte-order marks", bom + bom + manifest, false},
        {"not UTF-8", padded(manifest, manifest.size() + 1).replace(manifest.size(), 1, "\xFF"), false},
        {"not JSON", manifest.substr(0, manifest.size() - 1), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        site.serve(c.body);
        const Json result = updater.check();
        if (c.accepted) {
            EXPECT_EQ(result["latest"], "1.2.0") << c.name;
        } else {
            EXPECT_EQ(result, (Json{{"current", "1.0.0"}, {"error", fixed_error}})) << c.name;
        }
    }
}

TEST(UpdaterCheck, EveryFailureGivesTheOneFixedMessageAndKeepsTheEarlierOffer) {
    ManifestSite site;
    UpdaterHarness harness(site.url());
    Updater& updater = harness.build(trusting_options());
    site.serve(site.manifest_text("1.2.0"));
    ASSERT_TRUE(updater.check()["available"]);
    const auto found = updater.offer.load();

    Json bad_size = manifest_for("x", site.server.url("/setup.exe"));
    bad_size["size"] = 0;
    Json foreign = manifest_for("x", "https://elsewhere.test/setup.exe");
    struct Case {
        const char* name;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"not found", "", 404},
        {"server error", "", 500},
        {"size 0", compact_json(bad_size), 200},
        {"download elsewhere", compact_json(foreign), 200},
        {"not an object", "[]", 200},
    };
    for (const Case& c : cases) {
        site.serve(c.body, c.status);
        EXPECT_EQ(updater.check(), (Json{{"current", "1.0.0"}, {"error", fixed_error}})) << c.name;
        EXPECT_EQ(updater.offer.load(), found) << c.name;
    }
}

// A server that keeps the manifest coming a byte at a time cannot hold the check past its deadline.
TEST(UpdaterCheck, AManifestThatTricklesEndsAtTheDeadline) {
    ManifestSite site;
    UpdaterHarness harness(site.server.url("/trickle.json"));
    updater::HttpOptions options = trusting_options();
    options.manifest.deadline = std::chrono::seconds(1);
    Updater& updater = harness.build(options);
    auto done = std::make_shared<std::promise<Json>>();
    std::future<Json> checked = done->get_future();
    std::thread([done, &updater] { done->set_value(updater.check()); }).detach();
    const bool in_time = checked.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(in_time) << "the check was still reading after 20 seconds";
    EXPECT_EQ(checked.get(), (Json{{"current", "1.0.0"}, {"error", fixed_error}}));
    EXPECT_EQ(failure_of([&] {
                  updater::HttpResponse response =
                      updater._open(site.server.url("/trickle.json"), {"127.0.0.1"}, options.manifest);
                  read_body(response);
              }),
              "Falha na comunicação com o servidor de atualização: o servidor não respondeu a tempo.");
}

TEST(UpdaterCheck, FailsWithTheFixedMessageForBadSettingsOrABadCurrentVersion) {
    ManifestSite site;
    site.serve(site.manifest_text("1.2.0"));
    const std::string hosts = R"("download_hosts":["127.0.0.1"])";
    struct Case {
        const char* name;
        std::string version_json;
        std::string updates_json;
    };
    const std::string port = std::to_string(site.server.port());
    const Case cases[] = {
        {"settings not an object", R"({"version":"1.0.0"})", "[\"" + site.url() + "\"]"},
        {"no manifest address", R"({"version":"1.0.0"})", "{" + hosts + "}"},
        {"empty manifest address", R"({"version":"1.0.0"})", R"({"manifest_url":"",)" + hosts + "}"},
        {"manifest address not a text", R"({"version":"1.0.0"})", R"({"manifest_url":1,)" + hosts + "}"},
        {"manifest over http", R"({"version":"1.0.0"})",
         R"({"manifest_url":"http://127.0.0.1:)" + port + R"(/manifest.json",)" + hosts + "}"},
        {"manifest with a user", R"({"version":"1.0.0"})",
         R"({"manifest_url":"https://u@127.0.0.1:)" + port + R"(/manifest.json",)" + hosts + "}"},
        {"current not a version text", R"({"version":"1.0.0-beta"})",
         R"({"manifest_url":")" + site.url() + "\"," + hosts + "}"},
        {"current not a text", R"({"version":1})", R"({"manifest_url":")" + site.url() + "\"," + hosts + "}"},
    };
    for (const Case& c : cases) {
        UpdaterHarness harness(site.url());
        harness.write_files(c.version_json, c.updates_json);
        Updater& updater = harness.build(trusting_options());
        const Json result = updater.check();
        EXPECT_EQ(result, (Json{{"current", updater.current}, {"error", fixed_error}})) << c.name;
        EXPECT_EQ(updater.offer.load(), nullptr) << c.name;
    }
    // The addresses refused above were refused before any request reached the server.
    EXPECT_TRUE(site.server.requests().size() == 2) << site.server.requests().size();
}

// A server with a redirect at "/go?to=<address>&status=<n>" and a chain "/hop/<n>" that redirects
// n times before it lands on "/target".
class RedirectSite {
public:
    RedirectSite() : server(test_pki().server) {
        server.routes().Get("/go", [](const httplib::Request& request, httplib::Response& response) {
            response.set_redirect(request.get_param_value("to"), std::stoi(request.get_param_value("status")));
        });
        server.routes().Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            const int left = std::stoi(request.matches[1]);
            response.set_redirect(left == 0 ? "/target" : "/hop/" + std::to_string(left - 1), 302);
        });
        server.routes().Get("/target", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("alvo", "text/plain");
        });
        server.routes().Get("/elsewhere", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("nunca", "text/plain");
        });
        server.start();
        plain.routes().Get("/target", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("alvo", "text/plain");
        });
        plain.start();
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> seen;
        for (const SeenRequest& request : server.requests()) seen.push_back(request.path);
        return seen;
    }

    LoopbackServer server;
    LoopbackServer plain;
};

TEST(UpdaterOpen, FollowsRedirectsOnTheSameHostAndRefusesOthersBeforeConnecting) {
    RedirectSite site;
    UpdaterHarness harness(site.server.url("/manifest.json"));
    const Updater& updater = harness.build(trusting_options());
    const HostSet hosts{"127.0.0.1"};
    struct Case {
        const char* name;
        std::string path;
        const char* failure;  // nullptr: the body "alvo" arrives
    };
    const std::string port = std::to_string(site.server.port());
    const char* refused = "Redirecionamento fora do canal de atualização.";
    const Case cases[] = {
        {"301", "/go?status=301&to=/target", nullptr},
        {"302", "/go?status=302&to=/target", nullptr},
        {"303", "/go?status=303&to=/target", nullptr},
        {"307", "/go?status=307&to=/target", nullptr},
        {"308", "/go?status=308&to=/target", nullptr},
        {"absolute, same host", "/go?status=302&to=https://127.0.0.1:" + port + "/target", nullptr},
        {"ten in a row", "/hop/9", nullptr},
        {"eleven in a row", "/hop/10", "O servidor de atualização redirecionou o pedido vezes demais."},
        {"another host", "/go?status=302&to=https://localhost:" + port + "/elsewhere", refused},
        {"http", "/go?status=301&to=" + site.plain.url("/target"), refused},
        {"not an address", "/go?status=302&to=https%3A%2F%2F%2F%2F", refused},
    };
    for (const Case& c : cases) {
        const std::string url = site.server.url(c.path);
        if (c.failure == nullptr) {
            updater::HttpResponse response = updater._open(url, hosts);
            EXPECT_EQ(read_body(response), "alvo") << c.name;
        } else {
            EXPECT_EQ(failure_of([&] { updater._open(url, hosts); }), c.failure) << c.name;
        }
    }
    const std::vector<std::string> paths = site.paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/elsewhere"), 0);
    EXPECT_TRUE(site.plain.requests().empty());
}

TEST(UpdaterOpen, RefusesAddressesOutsideTheHostsWithoutConnecting) {
    RedirectSite site;
    UpdaterHarness harness(site.server.url("/manifest.json"));
    const Updater& updater = harness.build(trusting_options());
    const std::string port = std::to_string(site.server.port());
    const std::string refused[] = {
        site.plain.url("/target"),
        "https://user@127.0.0.1:" + port + "/target",
        "https://user:senha@127.0.0.1:" + port + "/target",
        site.server.url("/target", "localhost"),
        "ftp://127.0.0.1:" + port + "/target",
    };
    for (const std::string& url : refused) {
        EXPECT_EQ(failure_of([&] { updater._open(url, HostSet{"127.0.0.1"}); }),
                  "Endereço de atualização não autorizado.")
            << url;
    }
    EXPECT_TRUE(site.server.requests().empty());
    EXPECT_TRUE(site.plain.requests().empty());
}

TEST(UpdaterOpen, RefusesCertificatesItCannotTrustAndStatusesOutside2xx) {
    const TestPki& pki = test_pki();
    struct Case {
        const char* name;
        const ServerIdentity& identity;
        int status;
        const char* failure;
    };
    const char* untrusted = "Falha na comunicação com o servidor de atualização: o certificado do servidor não é confiável.";
    const Case cases[] = {
        {"unknown authority", pki.untrusted_server, 200, untrusted},
        {"another name", pki.misnamed_server, 200, untrusted},
        {"not found", pki.server, 404, "O servidor de atualização respondeu com o status HTTP 404."},
        {"server error", pki.server, 503, "O servidor de atualização respondeu com o status HTTP 503."},
        {"not modified", pki.server, 304, "O servidor de atualização respondeu com o status HTTP 304."},
        {"multiple choices", pki.server, 300, "O servidor de atualização respondeu com o status HTTP 300."},
        {"no content", pki.server, 204, nullptr},
    };
    for (const Case& c : cases) {
        LoopbackServer server(c.identity);
        server.routes().Get("/m", [&](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            if (c.status == 300) response.set_header("Location", "/m");
        });
        server.start();
        UpdaterHarness harness(server.url("/m"));
        const Updater& updater = harness.build(trusting_options());
        if (c.failure == nullptr) {
            updater::HttpResponse response = updater._open(server.url("/m"), HostSet{"127.0.0.1"});
            EXPECT_EQ(response.status(), c.status);
            EXPECT_EQ(read_body(response), "");
        } else {
            EXPECT_EQ(failure_of([&] { updater._open(server.url("/m"), HostSet{"127.0.0.1"}); }), c.failure)
                << c.name;
        }
        if (&c.identity != &pki.server) {
            EXPECT_TRUE(server.requests().empty()) << c.name;
        }
    }
}

TEST(UpdaterOpen, GivesUpOnASilentServerButNotOnASlowOne) {
    // A time-out of one second stands for the program's twenty.
    enum class Silence { handshake, headers, body, none };
    struct Case {
        const char* name;
        Silence silence;
    };
    const Case cases[] = {
        {"never answers the TLS handshake", Silence::handshake},
        {"never sends the headers", Silence::headers},
        {"stops halfway through the body", Silence::body},
        {"sends a byte every 400 ms for 2.4 s", Silence::none},
    };
    for (const Case& c : cases) {
        LoopbackServer server(test_pki().server);
        server.routes().Get("/m", [&](const httplib::Request&, httplib::Response& response) {
            if (c.silence == Silence::headers) server.shutdown.wait_for(std::chrono::seconds(60));
            response.set_content_provider(6, "application/octet-stream",
                                          [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (c.silence == Silence::body && offset == 3) server.shutdown.wait_for(std::chrono::seconds(60));
                if (c.silence == Silence::none) server.shutdown.wait_for(std::chrono::milliseconds(400));
                static constexpr char body[] = "abcdef";
                sink.write(body + offset, c.silence == Silence::none ? 1 : 3);
                return true;
            });
        });
        if (c.silence == Silence::handshake) server.start_silent();
        else server.start();
        UpdaterHarness harness(server.url("/m"));
        const Updater& updater = harness.build(trusting_options(std::chrono::seconds(1)));

        const auto started = std::chrono::steady_clock::now();
        const std::string failure = failure_of([&] {
            updater::HttpResponse response = updater._open(server.url("/m"), HostSet{"127.0.0.1"});
            EXPECT_EQ(read_body(response), "abcdef");
        });
        const auto took = std::chrono::steady_clock::now() - started;
        if (c.silence == Silence::none) {
            EXPECT_EQ(failure, "(no failure)") << c.name;
        } else {
            EXPECT_EQ(failure, "Falha na comunicação com o servidor de atualização: o servidor não respondeu a tempo.")
                << c.name;
            // Well under the server's own 60 s: the one-second time-out ended it, not the server.
            EXPECT_LT(took, std::chrono::seconds(15)) << c.name;
        }
    }
}

// The table both systems run (server_behaviours.h): the same answer to every server, the slow ones
// ended within their limit.
TEST(UpdaterOpen, GivesEachServerBehaviourItsOneAnswer) {
    const ScriptedServer server(test_pki().server);
    const updater::HttpClient client(trusting_options());
    const updater::TrustedRedirect loopback(HostSet{"127.0.0.1"});
    for (const ServerBehaviour& row : server_behaviours()) {
        const auto started = std::chrono::steady_clock::now();
        std::string body;
        const std::string failure = failure_of([&] {
            updater::HttpResponse response = client.get(server.url(row), {}, loopback, {row.deadline});
            body = read_body(response);
        });
        const auto took = std::chrono::steady_clock::now() - started;
        if (row.failure.empty()) {
            EXPECT_EQ(failure, "(no failure)") << row.name;
            EXPECT_EQ(body, row.body) << row.name;
        } else {
            EXPECT_EQ(failure, row.failure) << row.name;
        }
        // Ended by the rule, not by the server: every slow row would go on for ever.
        EXPECT_LT(took, row.deadline + std::chrono::seconds(10)) << row.name;
    }
}

TEST(UpdaterOpen, SendsExactlyTheProgramsHeadersOnEveryRequestIncludingRedirects) {
    RedirectSite site;
    UpdaterHarness harness(site.server.url("/go?status=302&to=/target"), "1.4.2");
    Updater& updater = harness.build(trusting_options());
    updater.check();  // the body is no manifest: only the requests matter here
    const std::vector<SeenRequest> requests = site.server.requests();
    ASSERT_EQ(requests.size(), 2U);
    for (const SeenRequest& request : requests) {
        EXPECT_EQ(request.headers.count("User-Agent"), 1U) << request.path;
        EXPECT_EQ(request.headers.find("User-Agent")->second, "ORLIM-Tolvane/1.4.2") << request.path;
        EXPECT_EQ(request.headers.count("Cache-Control"), 1U) << request.path;
        EXPECT_EQ(request.headers.find("Cache-Control")->second, "no-cache") << request.path;
        EXPECT_EQ(request.headers.count("Accept-Encoding"), 0U) << request.path;
        EXPECT_EQ(request.headers.count("TE"), 0U) << request.path;
    }
}

}  // namespace
}  // namespace tolvane::testing_support
