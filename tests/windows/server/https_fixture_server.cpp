// The update server of the Windows tests, run natively on Linux beside Wine: HTTPS on 127.0.0.1
// with a certificate for "localhost" (Wine's WinHTTP matches no IP address) from an authority made
// for the run, plus a second server whose authority nobody trusts.
//
// tolvane-https-fixture-server FOLDER: writes FOLDER/authority.pem (for the run's trust store),
// then FOLDER/ports ("<trusted> <untrusted> <scripted> <scripted handshake>\n", written whole once
// all listen; the last two are the scripted server of https_server.h), and serves until
// SIGTERM or SIGINT, or until its parent ends. Besides its fixed answers it serves the files a test
// puts into FOLDER/release/ (a release made by scripts/release.sh) as /release/<name>.
#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "https_server.h"

namespace {

using tolvane::testing_support::CertificateAuthority;
using tolvane::testing_support::LoopbackServer;
using tolvane::testing_support::ServerIdentity;
namespace fs = std::filesystem;

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

// More than two of the updater's blocks of 131072 bytes, and not a whole number of them.
std::string installer_bytes() {
    std::string bytes(300001, '\0');
    std::uint32_t state = 2166136261U;
    for (char& byte : bytes) {
        state = state * 1664525U + 1013904223U;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

void write_whole(const fs::path& file, const std::string& text) {
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tolvane-https-fixture-server FOLDER\n";
        return 2;
    }
    // A test run that dies leaves no server behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // before any thread: they all inherit it

    const fs::path folder = argv[1];
    const CertificateAuthority trusted("Tolvane Wine test authority");
    const CertificateAuthority stranger("Unknown authority");
    const ServerIdentity identity = trusted.issue("DNS:localhost");
    const ServerIdentity stranger_identity = stranger.issue("DNS:localhost");
    write_whole(folder / "authority.pem", trusted.pem());

    const std::string installer = installer_bytes();
    // The rows of server_behaviours() that the Linux tests run too.
    const tolvane::testing_support::ScriptedServer scripted(identity);
    LoopbackServer server(identity);
    const auto manifest = [&](const std::string& download_path, const std::string& digest) {
        return nlohmann::json{{"version", "9.9.9"},
                              {"download_url", server.url(download_path, "localhost")},
                              {"sha256", digest},
                              {"size", installer.size()},
                              {"notes", {"Correções para o Windows"}}}
            .dump();
    };
    auto& routes = server.routes();
    // A path, or the same in the absolute form, which every server must take: Wine's WinHTTP sends
    // it inside a proxy's tunnel, and the transport is its own proxy.
    const auto at = [](const std::string& path) { return "(?:https://[^/]+)?" + path; };
    routes.Get(at("/manifest"), [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/manifest.json", 302);
    });
    routes.Get(at("/manifest.json"), [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(manifest("/Tolvane-Setup-9.9.9.exe", sha256_hex(installer)), "application/json");
    });
    routes.Get(at("/manifest-wrong-digest.json"), [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(manifest("/Tolvane-Setup-9.9.9.exe", sha256_hex(installer + "x")), "application/json");
    });
    routes.Get(at("/manifest-away.json"), [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(manifest("/away", sha256_hex(installer)), "application/json");
    });
    routes.Get(at("/Tolvane-Setup-9.9.9.exe"), [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(installer, "application/octet-stream");
    });
    // The same server under another name: another host to the update channel.
    routes.Get(at("/away"), [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.url("/Tolvane-Setup-9.9.9.exe", "127.0.0.1"), 302);
    });
    // What the client sent, as {"name in lower case": [values]}.
    routes.Get(at("/headers"), [](const httplib::Request& request, httplib::Response& response) {
        nlohmann::json seen = nlohmann::json::object();
        for (const auto& [name, value] : request.headers) {
            std::string key = name;
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            seen[key].push_back(value);
        }
        response.set_content(seen.dump(), "application/json");
    });
    // Read when asked: the release is made once the server's port is known.
    routes.Get(at(R"(/release/([A-Za-z0-9][A-Za-z0-9._-]*))"), [&](const httplib::Request& request, httplib::Response& response) {
        std::ifstream in(folder / "release" / request.matches[1].str(), std::ios::binary);
        if (!in) {
            response.status = 404;
            return;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        response.set_content(bytes.str(), "application/octet-stream");
    });
    routes.Get(at("/missing"), [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    // Headers that never come, until the server stops.
    routes.Get(at("/silent"), [&](const httplib::Request&, httplib::Response& response) {
        server.shutdown.wait_for(std::chrono::seconds(120));
        response.set_content("tarde", "text/plain");
    });
    // More than the client's queue holds, so that its transport waits while the reader is behind.
    const std::string large(4 << 20, 'L');
    routes.Get(at("/large"), [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(large, "application/octet-stream");
    });
    // A byte every 300 ms for a minute: never silent, never done.
    routes.Get(at("/trickle"), [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(200, "application/octet-stream",
                                      [&](std::size_t, std::size_t, httplib::DataSink& sink) {
            if (server.shutdown.wait_for(std::chrono::milliseconds(300))) return false;
            sink.write("x", 1);
            return true;
        });
    });
    // An update whose installer comes from a slow row of the scripted server.
    routes.Get(at(R"(/manifest-slow/([a-z0-9-]+))"), [&](const httplib::Request& request, httplib::Response& response) {
        const auto& table = tolvane::testing_support::server_behaviours();
        const auto row = std::find_if(table.begin(), table.end(), [&](const auto& behaviour) {
            return behaviour.name == request.matches[1].str();
        });
        if (row == table.end()) {
            response.status = 404;
            return;
        }
        const nlohmann::json manifest{{"version", "9.9.9"},
                                      {"download_url", scripted.url(*row, "localhost")},
                                      {"sha256", sha256_hex(installer)},
                                      {"size", installer.size()},
                                      {"notes", nlohmann::json::array()}};
        response.set_content(manifest.dump(), "application/json");
    });

    server.start();

    LoopbackServer untrusted(stranger_identity);
    untrusted.routes().Get(at("/manifest.json"), [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    untrusted.start();

    write_whole(folder / "ports", std::to_string(server.port()) + " " + std::to_string(untrusted.port()) + " " +
                                      std::to_string(scripted.port()) + " " + std::to_string(scripted.handshake_port()) +
                                      "\n");
    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
