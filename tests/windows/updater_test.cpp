// The update channel as the Windows program runs it: HTTPS through WinHTTP against the loopback
// server scripts/test-windows.sh starts on Linux (its authority trusted in the system's store for
// the run; the server is named "localhost", which Wine's WinHTTP matches, unlike an IP address),
// and SHA-256 through BCrypt.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/failure.h"
#include "core/fs_text.h"
#include "core/json_file.h"
#include "platform/platform.h"
#include "updater/sha256.h"
#include "updater/updater.h"
#include "server_behaviours.h"
#include "wine_support.h"

namespace tolvane {
namespace {

using namespace wine_testing;
namespace fs = std::filesystem;

// The ports of the run's servers: the one the store trusts, one whose authority it does not, and
// the scripted one of server_behaviours() (its handshake row on a port of its own).
struct ServerPorts {
    std::string trusted;
    std::string untrusted;
    std::string scripted;
    std::string scripted_handshake;
};

ServerPorts server_ports() {
    const std::optional<std::string> text = platform::environment_variable("TOLVANE_WINE_HTTPS_PORTS");
    if (!text) throw std::runtime_error("TOLVANE_WINE_HTTPS_PORTS is not set: run scripts/test-windows.sh");
    ServerPorts ports;
    std::istringstream(*text) >> ports.trusted >> ports.untrusted >> ports.scripted >> ports.scripted_handshake;
    return ports;
}

std::string address(std::string_view path, const std::string& port = server_ports().trusted) {
    return "https://localhost:" + port + std::string(path);
}

fs::path fresh_folder(const std::wstring& name) {
    const fs::path folder = fixture_folder() / L"atualizador" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string read_body(updater::HttpResponse& response) {
    std::string body;
    char block[8192];
    while (const std::size_t count = response.read(block, sizeof block)) body.append(block, count);
    return body;
}

std::string failure_of(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "(no failure)";
}

// An Updater of version 1.0.0 over real folders, whose manifest is `manifest_path` on the trusted
// server and whose installers come from "localhost"; the installer's start is only recorded.
struct Channel {
    // `manifest` is a path on the trusted server, or a whole address.
    explicit Channel(const std::wstring& name, std::string_view manifest, updater::HttpOptions options = {})
        : program_folder(fresh_folder(name + L"-programa")), data_folder(fresh_folder(name + L"-dados")) {
        write_file_directly(program_folder / L"version.json", R"({"version": "1.0.0"})");
        const std::string manifest_url = manifest.starts_with("https:") ? std::string(manifest) : address(manifest);
        const Json settings{{"manifest_url", manifest_url}, {"download_hosts", {"localhost"}}};
        write_file_directly(program_folder / L"updates.json", settings.dump());
        updater::UpdaterServices services;
        services.data_folder = data_folder;
        services.http = std::move(options);
        services.start_program = [this](platform::HeldProgram&, const fs::path& installer,
                                        const std::vector<std::string>& arguments) {
            started.push_back(installer);
            started_arguments = arguments;
        };
        channel = std::make_unique<updater::Updater>(program_folder, std::move(services));
    }

    fs::path installer() const { return data_folder / L"Atualizacoes" / L"Tolvane-Setup-9.9.9.exe"; }
    fs::path part() const { return data_folder / L"Atualizacoes" / L"Tolvane-Setup-9.9.9.part"; }

    fs::path program_folder;
    fs::path data_folder;
    std::vector<fs::path> started;
    std::vector<std::string> started_arguments;
    std::unique_ptr<updater::Updater> channel;
};

TEST(WindowsUpdater, FindsTheOfferThroughARedirectThenDownloadsVerifiesAndStartsTheInstaller) {
    Channel site(L"oferta", "/manifest");  // 302 to /manifest.json on the same host
    updater::Updater& updater = *site.channel;

    const Json offer = updater.check();
    ASSERT_FALSE(offer.contains("error")) << offer.dump();
    EXPECT_EQ(offer["available"], true);
    EXPECT_EQ(offer["latest"], "9.9.9");
    EXPECT_EQ(offer["notes"], Json::array({"Correções para o Windows"}));

    const Json downloaded = updater.download();
    ASSERT_EQ(downloaded, (Json{{"ok", true}, {"version", "9.9.9"}}));
    EXPECT_EQ(updater.state.load()->to_json(), (Json{{"phase", "ready"}, {"percent", 100}}));
    ASSERT_TRUE(fs::is_regular_file(site.installer()));
    EXPECT_FALSE(fs::exists(site.part()));
    EXPECT_EQ(fs::file_size(site.installer()), 300001U);
    // BCrypt's digest of the file on disk is the one the manifest gave.
    EXPECT_EQ(updater::sha256_of_file(site.installer()), updater.offer.load()->sha256);

    EXPECT_EQ(updater.install(), (Json{{"ok", true}}));
    ASSERT_EQ(site.started.size(), 1U);
    EXPECT_EQ(site.started[0], site.installer());
    EXPECT_EQ(site.started_arguments, (std::vector<std::string>{"/SP-", "/CLOSEAPPLICATIONS"}));
}

TEST(WindowsUpdater, ADownloadThatFailsItsCheckLeavesNoInstaller) {
    struct Case {
        const wchar_t* name;
        const char* manifest_path;
        std::string_view failure;
    };
    const Case cases[] = {
        {L"digest", "/manifest-wrong-digest.json", updater::integrity_message},
        // The installer's address redirects to the same server named 127.0.0.1: another host.
        {L"outro-host", "/manifest-away.json", updater::redirect_refused_message},
    };
    for (const Case& c : cases) {
        Channel site(c.name, c.manifest_path);
        updater::Updater& updater = *site.channel;
        ASSERT_EQ(updater.check()["available"], true) << c.manifest_path;
        EXPECT_EQ(updater.download(), (Json{{"error", c.failure}})) << c.manifest_path;
        EXPECT_EQ(updater.state.load()->to_json(), (Json{{"phase", "error"}, {"percent", 0}, {"error", c.failure}}))
            << c.manifest_path;
        EXPECT_FALSE(fs::exists(site.installer())) << c.manifest_path;
        EXPECT_EQ(updater.install(), (Json{{"error", updater::not_downloaded_message}})) << c.manifest_path;
        EXPECT_TRUE(site.started.empty()) << c.manifest_path;
    }
}

TEST(WindowsUpdater, SendsTheProgramsHeadersAndAsksForNoCompression) {
    Channel site(L"cabecalhos", "/manifest.json");
    updater::HttpResponse response = site.channel->_open(address("/headers"), updater::HostSet{"localhost"});
    const Json seen = Json::parse(read_body(response));
    EXPECT_EQ(seen["user-agent"], Json::array({"ORLIM-Tolvane/1.0.0"})) << seen.dump();
    EXPECT_EQ(seen["cache-control"], Json::array({"no-cache"})) << seen.dump();
    EXPECT_FALSE(seen.contains("accept-encoding")) << seen.dump();
}

TEST(WindowsUpdater, TheClientsFailuresHaveTheProgramsTexts) {
    // A time-out of two seconds stands for the program's twenty.
    updater::HttpOptions options;
    options.timeout = std::chrono::seconds(2);
    const updater::HttpClient client(options);
    const updater::TrustedRedirect localhost(updater::HostSet{"localhost"});
    struct Case {
        std::string url;
        std::vector<std::string> failures;  // the texts that may come
        updater::TransferLimits limits{};
    };
    const std::string prefix = "Falha na comunicação com o servidor de atualização: ";
    const Case cases[] = {
        {address("/missing"), {"O servidor de atualização respondeu com o status HTTP 404."}},
        // Wine's Schannel refuses an unknown authority within the handshake itself (error 12157,
        // without WinHTTP's certificate flags); a certificate failure proper has the other text.
        {address("/manifest.json", server_ports().untrusted),
         {prefix + "o certificado do servidor não é confiável.", prefix + "a conexão segura não pôde ser estabelecida."}},
        {address("/silent"), {prefix + "o servidor não respondeu a tempo."}},
        // Never silent, but the whole exchange has a second: the request is ended from outside.
        {address("/trickle"), {prefix + "o servidor não respondeu a tempo."}, {std::chrono::seconds(1)}},
        {"http://localhost:" + server_ports().trusted + "/manifest.json", {"Endereço de atualização não autorizado."}},
    };
    for (const Case& c : cases) {
        const std::string failure = failure_of([&] {
            updater::HttpResponse response = client.get(c.url, {}, localhost, c.limits);
            read_body(response);
        });
        EXPECT_NE(std::find(c.failures.begin(), c.failures.end(), failure), c.failures.end()) << c.url << ": " << failure;
    }
    // WinHTTP trusts the system's store alone: a test authority given to the client is refused.
    updater::HttpOptions with_authority;
    with_authority.test_authorities_pem = "-----BEGIN CERTIFICATE-----";
    EXPECT_THROW(updater::HttpClient{with_authority}, std::invalid_argument);
}

// The table the Linux unit tests run too (tests/unit/server_behaviours.h): WinHTTP gives each
// server the answer libcurl gives, and the slow ones end within their limit.
TEST(WindowsUpdater, GivesEachServerBehaviourItsOneAnswer) {
    const updater::HttpClient client;
    const updater::TrustedRedirect localhost(updater::HostSet{"localhost"});
    const ServerPorts ports = server_ports();
    for (const testing_support::ServerBehaviour& row : testing_support::server_behaviours()) {
        const std::string url = address(testing_support::behaviour_path(row),
                                        row.instead_of_handshake ? ports.scripted_handshake : ports.scripted);
        const auto started = std::chrono::steady_clock::now();
        std::string body;
        const std::string failure = failure_of([&] {
            updater::HttpResponse response = client.get(url, {}, localhost, {row.deadline});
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

// The three servers that held WinHTTP for ever: the check and the download end by the program's
// rules (here 2 s of silence, a 3 s manifest deadline and 1 KiB/s over 3 s, for its 20 s, 30 s and
// 60 s), and a download that ended so frees the way for the next.
TEST(WindowsUpdater, SlowServersEndTheCheckAndTheDownloadWithinTheirLimits) {
    updater::HttpOptions options;
    options.timeout = std::chrono::seconds(2);
    options.manifest.deadline = std::chrono::seconds(3);
    options.download = {std::chrono::milliseconds(0), 1024, std::chrono::seconds(3)};
    const std::string prefix = "Falha na comunicação com o servidor de atualização: ";
    struct Case {
        const char* row;
        std::string download_failure;
    };
    const Case cases[] = {
        {"endless-header-lines", prefix + "o servidor enviou uma resposta inválida."},
        {"a-header-line-a-second", prefix + "o servidor enviou os dados devagar demais."},
        {"a-handshake-two-bytes-at-a-time", prefix + "o servidor não respondeu a tempo."},
    };
    const ServerPorts ports = server_ports();
    const auto& table = testing_support::server_behaviours();
    for (const Case& c : cases) {
        const auto row = std::find_if(table.begin(), table.end(), [&](const auto& b) { return b.name == std::string(c.row); });
        ASSERT_NE(row, table.end()) << c.row;
        const std::string slow_manifest = address(testing_support::behaviour_path(*row),
                                                  row->instead_of_handshake ? ports.scripted_handshake : ports.scripted);
        Channel checking(L"lento-consulta", slow_manifest, options);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(checking.channel->check(),
                  (Json{{"current", "1.0.0"},
                        {"error", "Não foi possível consultar o canal de atualizações. Verifique a conexão ou tente mais tarde."}}))
            << c.row;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12)) << c.row;

        Channel site(L"lento-download", "/manifest-slow/" + std::string(c.row), options);
        ASSERT_EQ(site.channel->check()["available"], true) << c.row;
        for (int attempt = 0; attempt < 2; ++attempt) {  // the second finds the lock free
            started = std::chrono::steady_clock::now();
            EXPECT_EQ(site.channel->download(), (Json{{"error", c.download_failure}})) << c.row << " " << attempt;
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12)) << c.row;
        }
        EXPECT_FALSE(fs::exists(site.installer())) << c.row;
    }
}

TEST(WindowsUpdater, AReaderThatFallsBehindIsNoSilentServer) {
    updater::HttpOptions options;
    options.timeout = std::chrono::seconds(2);  // Wine's first TLS connection of a process can take a second
    const updater::HttpClient client(options);
    updater::HttpResponse response =
        client.get(address("/large"), {}, updater::TrustedRedirect(updater::HostSet{"localhost"}));
    char first = 0;
    ASSERT_EQ(response.read(&first, 1), 1U);
    // The queue fills and the transfer waits for the reader longer than twice the time-out.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::string rest;
    EXPECT_EQ(failure_of([&] { rest = read_body(response); }), "(no failure)");
    EXPECT_EQ(rest.size() + 1, 4U << 20);
}

TEST(WindowsSha256, KnownAnswersWholeAndInPieces) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        const char* digest;
    };
    const std::string quarter_million(250000, 'a');
    const Case cases[] = {
        {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", {"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks in uneven pieces",
         {"abcdbcdecdefdefgefghfghighij", "", "h", "ijkijkljklmklmnlmnomnopnopq"},
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a's in four pieces",
         {quarter_million, quarter_million, quarter_million, quarter_million},
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        updater::Sha256 digest;
        for (const std::string& piece : c.pieces) digest.update(piece);
        EXPECT_EQ(digest.hex_digest(), c.digest) << c.name;
    }
}

}  // namespace
}  // namespace tolvane
