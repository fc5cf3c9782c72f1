#include "https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace tolvane::testing_support {

namespace {

// Every program that runs this server talks to it on loopback only: a proxy named in the
// environment (the program itself honours these, for users behind one) would carry the test's
// requests off the machine, and the programs these tests start inherit the environment. Cleared
// before main, while only one thread runs.
const bool proxies_cleared = [] {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        unsetenv(name);
    }
    // The last argument makes these replace a value that is already set. Both spellings are
    // written because programs differ in which one they read.
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);
    return true;
}();

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

PrivateKey new_key() {
    PrivateKey key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EVP_EC_gen");
    return key;
}

// Builds the extension from OpenSSL's textual syntax, with both certificates as context: "hash"
// reads the subject's public key and "keyid" the issuer's key identifier, so those must be in
// place before the call. X509_add_ext stores a copy, so ours is freed before the result is checked
// and a throw does not leak it.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "X509V3_EXT_conf_nid");
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    check(added == 1, "X509_add_ext");
}

// A certificate for `key`'s public half named `common_name`, signed by `issuer_key`; the issuer's
// own certificate is `issuer`, or none for a self-signed one.
Certificate make_certificate(std::string_view common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "X509_new");
    X509* cert = certificate.get();
    // Versions count from zero, so 2 means X.509 v3, the first version that allows extensions.
    check(X509_set_version(cert, 2) == 1, "X509_set_version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "RAND_bytes");
    serial[0] &= 0x7F;  // positive
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    check(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr, "serial");
    BN_free(number);
    // Valid from an hour ago until a day ahead, so a client whose clock runs slightly behind still
    // accepts it.
    check(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "notBefore");
    check(X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600) != nullptr, "notAfter");
    X509_NAME* name = X509_get_subject_name(cert);
    // The string copy supplies the terminating zero that a string_view lacks and that the length
    // of -1 relies on; it lives until the call is over.
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(std::string(common_name).c_str()), -1, -1,
                                     0) == 1,
          "CN");
    // With no issuer the subject name is copied, so the CN must already be in it.
    check(X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1, "issuer");
    check(X509_set_pubkey(cert, key) == 1, "X509_set_pubkey");
    X509* signer = issuer != nullptr ? issuer : cert;
    // The subject key identifier goes first: a self-signed certificate is its own signer, and the
    // authority key identifier is taken from the signer's.
    add_extension(cert, signer, NID_subject_key_identifier, "hash");
    add_extension(cert, signer, NID_authority_key_identifier, "keyid:always");
    // Only a self-signed certificate becomes a CA here. issue() adds CA:FALSE itself, and setting
    // basic constraints here for both would give its certificates that extension twice.
    if (issuer == nullptr) {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    check(X509_sign(cert, issuer_key, EVP_sha256()) > 0, "X509_sign");
    return certificate;
}

}  // namespace

void X509Deleter::operator()(X509* certificate) const { X509_free(certificate); }
void KeyDeleter::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

CertificateAuthority::CertificateAuthority(std::string_view name) : _key(new_key()) {
    _certificate = make_certificate(name, _key.get(), nullptr, _key.get());
}

// BIO_get_mem_data hands out a pointer into the BIO's own buffer, so the text is copied before the
// BIO is freed.
std::string CertificateAuthority::pem() const {
    BIO* memory = BIO_new(BIO_s_mem());
    check(memory != nullptr && PEM_write_bio_X509(memory, _certificate.get()) == 1, "PEM_write_bio_X509");
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(memory);
    return text;
}

ServerIdentity CertificateAuthority::issue(std::string_view alt_names) const {
    ServerIdentity identity;
    identity.key = new_key();
    identity.certificate = make_certificate("Tolvane test server", identity.key.get(), _certificate.get(), _key.get());
    X509* cert = identity.certificate.get();
    // Extensions change the signed part: sign again once they are all in.
    add_extension(cert, _certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, _certificate.get(), NID_ext_key_usage, "serverAuth");
    add_extension(cert, _certificate.get(), NID_subject_alt_name, std::string(alt_names).c_str());
    check(X509_sign(cert, _key.get(), EVP_sha256()) > 0, "X509_sign");
    return identity;
}

// The flag changes under the mutex, so a waiter cannot test it, miss the change and then sleep
// through the notification.
void Event::set() {
    {
        const std::lock_guard lock(_mutex);
        _set = true;
    }
    _changed.notify_all();
}

// Returns true as soon as the event is set, also when that happened before the call, and false
// once the limit passes. A limit of zero just reads the flag, and a spurious wake-up goes back to
// waiting.
bool Event::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, limit, [this] { return _set; });
}

LoopbackServer::LoopbackServer(const ServerIdentity& identity)
    : _scheme(Scheme::https),
      _server(std::make_unique<httplib::SSLServer>(identity.certificate.get(), identity.key.get())) {
    if (!_server->is_valid()) throw std::runtime_error("cpp-httplib: the TLS server could not be set up");
}

LoopbackServer::LoopbackServer() : _scheme(Scheme::http), _server(std::make_unique<httplib::Server>()) {}

void LoopbackServer::start() {
    // cpp-httplib writes headers and body apart; without this, Nagle's rule and the client's
    // delayed acknowledgement hold every small response back by 40 ms.
    _server->set_tcp_nodelay(true);
    // Runs ahead of routing, so requests that match no route are recorded too; Unhandled passes
    // the request on to the routes.
    _server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        record(request);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("cpp-httplib: no port on 127.0.0.1");
    // The socket listens from here on: connections wait in its backlog until the loop takes them.
    _thread = std::thread([this] { _server->listen_after_bind(); });
    // stop() does nothing to a server whose loop has not begun yet, so wait for it.
    while (!_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Binds without running the accept loop: a client can connect, through the backlog, but gets no
// answer. No thread is started, hence the joinable() test in the destructor.
void LoopbackServer::start_silent() {
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("cpp-httplib: no port on 127.0.0.1");
}

// The event comes first: a handler still waiting on it would keep the loop from finishing, and the
// join would wait with it.
LoopbackServer::~LoopbackServer() {
    shutdown.set();
    _server->stop();
    if (_thread.joinable()) _thread.join();
}

std::string LoopbackServer::url(std::string_view path, std::string_view host) const {
    return std::string(_scheme == Scheme::https ? "https://" : "http://") + std::string(host) + ":" +
           std::to_string(_port) + std::string(path);
}

void LoopbackServer::record(const httplib::Request& request) {
    const std::lock_guard lock(_mutex);
    _requests.push_back(SeenRequest{request.path, request.headers});
}

// Hands back a copy made under the lock, so the caller can walk it while further requests are
// being recorded.
std::vector<SeenRequest> LoopbackServer::requests() const {
    const std::lock_guard lock(_mutex);
    return _requests;
}

ScriptedServer::ScriptedServer(const ServerIdentity& identity) {
    // A client that leaves mid-write must end that write, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    _context = SSL_CTX_new(TLS_server_method());
    check(_context != nullptr, "SSL_CTX_new");
    check(SSL_CTX_use_certificate(_context, identity.certificate.get()) == 1, "SSL_CTX_use_certificate");
    check(SSL_CTX_use_PrivateKey(_context, identity.key.get()) == 1, "SSL_CTX_use_PrivateKey");
    // Listener 0 speaks TLS and listener 1 serves the row that replaces the handshake. The zeroed
    // port lets the kernel choose one, which getsockname then reads back for url().
    for (int i = 0; i < 2; ++i) {
        _listeners[i] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        check(_listeners[i] >= 0, "socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        check(bind(_listeners[i], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  listen(_listeners[i], 16) == 0 &&
                  getsockname(_listeners[i], reinterpret_cast<sockaddr*>(&address), &length) == 0,
              "bind on 127.0.0.1");
        _ports[i] = ntohs(address.sin_port);
    }
    _acceptor = std::thread([this] {
        // The zero wait reads the stop flag without blocking; the 100 ms poll bounds how long a
        // stop can go unnoticed while no client connects.
        while (!_stopping.wait_for(std::chrono::milliseconds(0))) {
            pollfd waiting[2] = {{_listeners[0], POLLIN, 0}, {_listeners[1], POLLIN, 0}};
            if (poll(waiting, 2, 100) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if ((waiting[i].revents & POLLIN) == 0) continue;
                const int connection = accept4(_listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) continue;
                const int on = 1;
                // Sends each piece at once rather than holding a small one until earlier data is
                // acknowledged, so the scripted pauses reach the client.
                setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                const std::lock_guard lock(_mutex);
                _connections.push_back(connection);
                _workers.emplace_back([this, connection, i] { serve(connection, i == 1); });
            }
        }
    });
}

ScriptedServer::~ScriptedServer() {
    _stopping.set();
    // Once the acceptor has ended, no connection or worker can be added, so the loops below see
    // complete lists and the later ones need no lock.
    if (_acceptor.joinable()) _acceptor.join();
    {
        // Ends every write and read that still waits on a client.
        const std::lock_guard lock(_mutex);
        for (const int connection : _connections) ::shutdown(connection, SHUT_RDWR);
    }
    for (std::thread& worker : _workers) worker.join();
    // Descriptors are closed only after every worker has ended; closed earlier, a number could be
    // reused while a worker still writes to it.
    for (const int connection : _connections) close(connection);
    for (const int listener : _listeners) close(listener);
    SSL_CTX_free(_context);
}

// A row that replaces the handshake is chosen by port, because no request is ever read there that
// could carry its path.
std::string ScriptedServer::url(const ServerBehaviour& behaviour, std::string_view host) const {
    return "https://" + std::string(host) + ":" + std::to_string(_ports[behaviour.instead_of_handshake ? 1 : 0]) +
           behaviour_path(behaviour);
}

// Runs on the connection's own thread and leaves the descriptor open, since the destructor still
// holds it in its list and closes it there.
void ScriptedServer::serve(int connection, bool handshake_row) {
    const auto& table = server_behaviours();
    if (handshake_row) {
        // The client's hello is never read: the row's bytes stand in for the server's answer.
        const auto row = std::find_if(table.begin(), table.end(),
                                      [](const ServerBehaviour& behaviour) { return behaviour.instead_of_handshake; });
        // The pause comes before each piece and doubles as the stop check, since wait_for returns
        // true once the destructor sets the event. A `forever` piece repeats until then or until a
        // send fails, and either one also skips the pieces after it.
        for (const ServerPiece& piece : row->pieces) {
            bool going = true;
            do {
                if (_stopping.wait_for(piece.pause)) going = false;
                if (going) going = send(connection, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) ==
                                   static_cast<ssize_t>(piece.bytes.size());
            } while (going && piece.forever);
            if (!going) break;
        }
        ::shutdown(connection, SHUT_RDWR);
        return;
    }
    // Which row's bytes to send: the request's path says, once the request has come.
    SSL* tls = SSL_new(_context);
    if (tls == nullptr) return;
    SSL_set_fd(tls, connection);
    // Returns false when the client has gone or the destructor has shut the socket down. Empty
    // bytes count as sent without a call, so a piece without bytes is a plain pause.
    const auto write_all = [&](const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const int count = SSL_write(tls, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
            if (count <= 0) return false;
            sent += static_cast<std::size_t>(count);
        }
        return true;
    };
    std::string request;
    if (SSL_accept(tls) == 1) {
        char block[4096];
        // Searches the whole text each time, so a blank line split between two reads is still
        // found. The size limit ends a request whose headers never do.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const int count = SSL_read(tls, block, sizeof block);
            if (count <= 0) break;
            request.append(block, static_cast<std::size_t>(count));
        }
    }
    // Takes what lies between the first two spaces: in "GET /x HTTP/1.1" they are at 3 and 6, so
    // two characters from 4 give "/x". A failed handshake or a cut-off request line leaves the
    // path empty.
    const std::size_t path_start = request.find(' ');
    const std::size_t path_end = path_start == std::string::npos ? path_start : request.find(' ', path_start + 1);
    std::string path = path_end == std::string::npos ? "" : request.substr(path_start + 1, path_end - path_start - 1);
    // The absolute form, which every server must take (WinHTTP sends it when it has a proxy).
    if (path.starts_with("https://")) {
        const std::size_t slash = path.find('/', 8);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    const auto row = std::find_if(table.begin(), table.end(), [&](const ServerBehaviour& behaviour) {
        return !behaviour.instead_of_handshake && behaviour_path(behaviour) == path;
    });
    if (row == table.end()) {
        // An empty path means no usable request line arrived, so the connection ends without an
        // answer.
        if (!path.empty()) write_all("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    } else {
        for (const ServerPiece& piece : row->pieces) {
            bool going = true;
            do {
                if (_stopping.wait_for(piece.pause)) going = false;
                if (going) going = write_all(piece.bytes);
            } while (going && piece.forever);
            if (!going) break;
        }
    }
    // Sends the TLS closing alert before the socket goes down, so after a completed handshake the
    // client sees an orderly end even where the scripted bytes stop short.
    SSL_shutdown(tls);
    SSL_free(tls);
    ::shutdown(connection, SHUT_RDWR);
}

}  // namespace tolvane::testing_support
