#pragma once
// A real HTTPS server on 127.0.0.1 for the updater's tests and benchmark (cpp-httplib over
// OpenSSL), with a certificate authority made at run time, so nothing secret is ever stored.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "server_behaviours.h"

namespace tolvane::testing_support {

struct X509Deleter {
    void operator()(X509* certificate) const;
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const;
};
using Certificate = std::unique_ptr<X509, X509Deleter>;
using PrivateKey = std::unique_ptr<EVP_PKEY, KeyDeleter>;

struct ServerIdentity {
    Certificate certificate;
    PrivateKey key;
};

// A fresh certificate authority (P-256, SHA-256) and the server certificates it signs.
class CertificateAuthority {
public:
    explicit CertificateAuthority(std::string_view name);

    // The authority's certificate in PEM, as a client is told to trust it.
    std::string pem() const;

    // A server certificate for the given subjectAltName list, e.g. "IP:127.0.0.1,DNS:localhost".
    ServerIdentity issue(std::string_view alt_names) const;

private:
    PrivateKey _key;
    Certificate _certificate;
};

// One request as the server saw it.
struct SeenRequest {
    std::string path;
    httplib::Headers headers;
};

// Waits that a test ends from outside: a handler waits on it, the test (or the server's shutdown)
// opens it.
class Event {
public:
    void set();
    // True when set, false when `limit` passed first.
    bool wait_for(std::chrono::milliseconds limit);

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _set = false;
};

// The server, bound to 127.0.0.1 on a port the system picks. Add routes to `routes()`, then
// start(); the destructor opens `shutdown` (so waiting handlers end) and stops the server.
class LoopbackServer {
public:
    enum class Scheme { https, http };

    explicit LoopbackServer(const ServerIdentity& identity);  // https
    LoopbackServer();                                          // plain http
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& routes() { return *_server; }
    // Serves until destruction.
    void start();
    // Takes a port and listens, but never accepts a connection: the TCP handshake completes in
    // the system's backlog, and the TLS handshake is never answered.
    void start_silent();

    int port() const { return _port; }
    // "https://127.0.0.1:<port>" + path, or with another host name for the same server.
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;
    std::vector<SeenRequest> requests() const;

    // Opened when the server stops; handlers that stall wait on it.
    Event shutdown;

private:
    void record(const httplib::Request& request);

    Scheme _scheme;
    std::unique_ptr<httplib::Server> _server;
    int _port = 0;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::vector<SeenRequest> _requests;
};

// A server on 127.0.0.1 that answers "/comportamento/<name>" with the bytes of that row of
// server_behaviours(), exactly as written and paced (no HTTP library in between, so it can break
// every rule), then closes the connection; anything else gets a 404. The row that goes in place of
// the TLS handshake has a port of its own (no request can name it before the handshake).
class ScriptedServer {
public:
    explicit ScriptedServer(const ServerIdentity& identity);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return _ports[0]; }
    int handshake_port() const { return _ports[1]; }
    // Where `behaviour` is served.
    std::string url(const ServerBehaviour& behaviour, std::string_view host = "127.0.0.1") const;

private:
    void serve(int connection, bool handshake_row);

    SSL_CTX* _context = nullptr;
    int _listeners[2] = {-1, -1};
    int _ports[2] = {0, 0};
    Event _stopping;
    std::thread _acceptor;
    std::mutex _mutex;
    std::vector<int> _connections;  // open ones, shut down when the server stops
    std::vector<std::thread> _workers;
};

}  // namespace tolvane::testing_support
