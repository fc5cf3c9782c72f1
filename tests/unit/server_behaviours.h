#pragma once
// What an update server can do wrong, byte by byte, and the one answer the HTTPS client gives to
// each, whatever the system's transport: the Linux unit tests (libcurl) and the Wine tests (WinHTTP)
// run this same table against the scripted server of https_server.h, served on loopback.
#include <chrono>
#include <string>
#include <vector>

namespace tolvane::testing_support {

// Bytes the server writes, after a pause; `forever` repeats piece and pause until the client goes.
struct ServerPiece {
    std::string bytes;
    std::chrono::milliseconds pause{0};
    bool forever = false;
};

struct ServerBehaviour {
    const char* name;                 // served at "/comportamento/" + name
    std::vector<ServerPiece> pieces;  // the response, on the TLS connection (or raw, below)
    // The pieces go on the bare TCP connection in place of the TLS handshake.
    bool instead_of_handshake = false;
    std::string body;                 // what the reader gets, when `failure` is empty
    std::string failure;              // the client's whole text
    // The whole exchange's limit the row is run with (zero: none); the silence allowed is the
    // client's own.
    std::chrono::milliseconds deadline{0};
};

inline std::string behaviour_path(const ServerBehaviour& behaviour) {
    return std::string("/comportamento/") + behaviour.name;
}

inline const std::vector<ServerBehaviour>& server_behaviours() {
    const std::string prefix = "Falha na comunicação com o servidor de atualização: ";
    const std::string interrupted = prefix + "a conexão foi interrompida.";
    const std::string invalid = prefix + "o servidor enviou uma resposta inválida.";
    const std::string late = prefix + "o servidor não respondeu a tempo.";
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::chrono::milliseconds pace{200};
    const std::chrono::milliseconds deadline{3000};
    static const std::vector<ServerBehaviour> table = {
        {"whole", {{ok + "Content-Length: 4\r\n\r\nalvo"}}, false, "alvo", ""},
        // A connection that ends early is interrupted, never a short body.
        {"length-larger-than-body", {{ok + "Content-Length: 10\r\n\r\nabc"}}, false, "", interrupted},
        {"cut-after-the-head", {{ok + "Content-Length: 4\r\n\r\n"}}, false, "", interrupted},
        {"length-smaller-than-body", {{ok + "Content-Length: 3\r\n\r\nabcdef"}}, false, "abc", ""},
        {"two-different-lengths", {{ok + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"}}, false, "", invalid},
        {"a-length-that-is-no-number", {{ok + "Content-Length: 3x\r\n\r\nabc"}}, false, "", invalid},
        {"no-length", {{ok + "\r\nabc"}}, false, "", invalid},
        // No transfer coding at all: chunked bodies, whole or cut, and every other one.
        {"chunked", {{ok + "Transfer-Encoding: chunked\r\n\r\n4\r\nalvo\r\n0\r\n\r\n"}}, false, "", invalid},
        {"chunked-without-its-last-chunk", {{ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"}}, false, "", invalid},
        {"a-bad-chunk", {{ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n"}}, false, "", invalid},
        {"gzip", {{ok + "Transfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc"}}, false, "", invalid},
        {"no-status-line", {{"alvo\r\n"}}, false, "", invalid},
        // Redirects: one Location, trimmed; two are refused.
        {"two-locations",
         {{"HTTP/1.1 302 Found\r\nLocation: /comportamento/whole\r\nLocation: /comportamento/gzip\r\n"
           "Content-Length: 0\r\n\r\n"}},
         false, "", invalid},
        {"location-with-a-trailing-space",
         {{"HTTP/1.1 302 Found\r\nLocation: /comportamento/whole \r\nContent-Length: 0\r\n\r\n"}}, false, "alvo", ""},
        // Interim responses the client never asked for (it sends no Expect): WinHTTP cannot read
        // past a 103, so both refuse them.
        {"interim-responses-first",
         {{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n" + ok +
           "Content-Length: 4\r\n\r\nalvo"}},
         false, "", invalid},
        // The slow servers: each ends within its limit, and a head that never ends is refused.
        {"endless-header-lines", {{ok}, {"X-Mais: " + std::string(1000, 'a') + "\r\n", {}, true}}, false, "", invalid},
        {"a-header-line-a-second", {{ok}, {"X-Devagar: 1\r\n", std::chrono::seconds(1), true}}, false, "", late, deadline},
        {"a-handshake-two-bytes-at-a-time", {{"\x16\x03\x03\x40\x00"}, {"\x02\x00", pace, true}}, true, "", late, deadline},
    };
    return table;
}

}  // namespace tolvane::testing_support
