// The HTTPS transport over WinHTTP (Windows): the system's certificate store and its TLS, in
// synchronous calls on the transfer's own thread, through a relay of the transport's own that holds
// the connection (below), and the user's proxy where one is set.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/windows_text.h"
#include "updater/http_transport.h"

namespace tolvane::updater {

namespace {

using platform::windows_text::narrow;
using platform::windows_text::widen;

// The most asked of WinHTTP in one read, as the body's pieces come from libcurl on Linux.
constexpr DWORD receive_buffer_size = 131072;

struct Handle {
    HINTERNET value = nullptr;
    Handle() = default;
    explicit Handle(HINTERNET handle) : value(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (value != nullptr) WinHttpCloseHandle(value);
        value = nullptr;
    }
    explicit operator bool() const { return value != nullptr; }
};

TransportFault fault_of(DWORD error) {
    switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return TransportFault::host_not_found;
    case ERROR_WINHTTP_CANNOT_CONNECT: return TransportFault::cannot_connect;
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT: return TransportFault::timed_out;  // Wine's WinHTTP passes the socket's code on
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return TransportFault::untrusted_certificate;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return TransportFault::secure_channel;
    case WSAECONNREFUSED: return TransportFault::cannot_connect;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    case WSAECONNABORTED: return TransportFault::interrupted;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW: return TransportFault::bad_response;
    case ERROR_WINHTTP_OPERATION_CANCELLED:
    case ERROR_INVALID_HANDLE: return TransportFault::stopped;
    default: return TransportFault::other;
    }
}

// Under Wine, closing a request handle from another thread ends neither a blocking nor an
// asynchronous WinHTTP call while the server keeps sending a little (a header line a second, a TLS
// handshake two bytes at a time), and nothing caps the size of a response's head. So WinHTTP never
// holds the connection to the server itself: it is told that this relay, on 127.0.0.1, is its
// proxy, and the relay makes the connection and passes the bytes on, both ways, through the TLS
// tunnel WinHTTP asks for (the certificate is still checked by WinHTTP, end to end, against the
// server's name). The relay owns both sockets: it asks the sink a few times a second whether the
// transfer must end, and when it must, or when the server has sent more than any handshake and
// head need before the head has been read, it closes them, and whatever WinHTTP was waiting for
// fails at once. A proxy of the user's own is where the relay connects then, the tunnel request
// passed on as WinHTTP wrote it.
constexpr int relay_tick_ms = 200;
// The TLS handshake (a few KiB of certificates) and a head of 64 KiB, with room to spare.
constexpr std::size_t max_bytes_before_head = 256 * 1024;
constexpr std::size_t relay_buffer_size = 65536;
constexpr std::size_t max_tunnel_request = 16384;

struct Socket {
    SOCKET value = INVALID_SOCKET;
    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { reset(); }
    void reset(SOCKET next = INVALID_SOCKET) {
        if (value != INVALID_SOCKET) closesocket(value);
        value = next;
    }
};

bool set_non_blocking(SOCKET socket) {
    u_long on = 1;
    return ioctlsocket(socket, FIONBIO, &on) == 0;
}

bool would_block() {
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

// Where the relay connects: the server itself, or the user's proxy for it.
struct Endpoint {
    std::string host;
    int port = 0;
    bool is_proxy = false;
};

class Relay {
public:
    Relay(Endpoint endpoint, TransferSink& sink) : _endpoint(std::move(endpoint)), _sink(sink) {}
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    ~Relay() { finish(); }

    // Listens on 127.0.0.1; false when it cannot.
    bool open() {
        _listener.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (_listener.value == INVALID_SOCKET) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (bind(_listener.value, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(_listener.value, 1) != 0 ||
            getsockname(_listener.value, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            !set_non_blocking(_listener.value)) {
            return false;
        }
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { run(); });
        return true;
    }
    int port() const { return _port; }

    // WinHTTP has sent the request: the server's bytes from here on are heard from it.
    void request_sent() { _request_sent = true; }
    // WinHTTP has read the head: from here on the body comes, and the cap is off.
    void head_read() { _head_read = true; }

    // Ends the relay; from then on verdict() may be read.
    void finish() {
        _done = true;
        if (_thread.joinable()) _thread.join();
    }
    // Why the relay ended the connection, when it did.
    const std::optional<TransportResult>& verdict() const { return _verdict; }

private:
    // Waits a tick for `events` on `socket`; false when the transfer must end or the relay is done.
    bool wait(SOCKET socket, SHORT events, SHORT& returned) {
        WSAPOLLFD entry{socket, events, 0};
        const int ready = WSAPoll(&entry, 1, relay_tick_ms);
        returned = ready > 0 ? entry.revents : 0;
        return !stopping();
    }

    bool stopping() {
        if (_done) return true;
        if (_sink.must_stop()) {
            _verdict = TransportResult{TransportFault::stopped, {}};
            return true;
        }
        return false;
    }

    bool accept_client() {
        for (;;) {
            SHORT events = 0;
            if (!wait(_listener.value, POLLRDNORM, events)) return false;
            if ((events & POLLRDNORM) == 0) continue;
            _client.reset(accept(_listener.value, nullptr, nullptr));
            if (_client.value != INVALID_SOCKET) break;
        }
        _listener.reset();
        return set_non_blocking(_client.value);
    }

    // WinHTTP's tunnel request, whole; `rest` gets what came after it.
    bool read_tunnel_request(std::string& request, std::string& rest) {
        char block[4096];
        for (;;) {
            const std::size_t end = request.find("\r\n\r\n");
            if (end != std::string::npos) {
                rest = request.substr(end + 4);
                request.resize(end + 4);
                return true;
            }
            if (request.size() > max_tunnel_request) return false;
            SHORT events = 0;
            if (!wait(_client.value, POLLRDNORM, events)) return false;
            if (events == 0) continue;
            const int count = recv(_client.value, block, sizeof block, 0);
            if (count > 0) request.append(block, static_cast<std::size_t>(count));
            else if (count == 0 || !would_block()) return false;
        }
    }

    bool connect_server() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(_endpoint.port);
        if (getaddrinfo(_endpoint.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
            _verdict = TransportResult{TransportFault::host_not_found, {}};
            return false;
        }
        bool connected = false;
        for (const addrinfo* candidate = found; candidate != nullptr && !connected; candidate = candidate->ai_next) {
            _server.reset(socket(candidate->ai_family, candidate->ai_socktype, candidate->ai_protocol));
            if (_server.value == INVALID_SOCKET || !set_non_blocking(_server.value)) continue;
            if (connect(_server.value, candidate->ai_addr, static_cast<int>(candidate->ai_addrlen)) == 0) {
                connected = true;
                break;
            }
            if (!would_block()) continue;
            for (;;) {
                SHORT events = 0;
                if (!wait(_server.value, POLLWRNORM, events)) {
                    freeaddrinfo(found);
                    return false;
                }
                if (events == 0) continue;
                int error = 0;
                int length = sizeof error;
                getsockopt(_server.value, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
                connected = error == 0 && (events & POLLWRNORM) != 0;
                break;
            }
        }
        freeaddrinfo(found);
        if (!connected) _verdict = TransportResult{TransportFault::cannot_connect, {}};
        return connected;
    }

    // Sends what it can of `pending` to `socket`; false when that side is gone.
    static bool flush(SOCKET socket, std::string& pending) {
        while (!pending.empty()) {
            const int count = send(socket, pending.data(), static_cast<int>(std::min<std::size_t>(pending.size(), 1 << 20)), 0);
            if (count > 0) {
                pending.erase(0, static_cast<std::size_t>(count));
            } else {
                return would_block();
            }
        }
        return true;
    }

    void run() {
        std::string tunnel_request;
        std::string to_server;
        if (!accept_client() || !read_tunnel_request(tunnel_request, to_server) || !connect_server()) {
            _client.reset();  // WinHTTP's call fails at once
            return;
        }
        std::string to_client;
        if (_endpoint.is_proxy) {
            to_server.insert(0, tunnel_request);  // the user's proxy answers the tunnel request
        } else {
            to_client = "HTTP/1.1 200 Connection established\r\n\r\n";
        }
        std::size_t from_server = 0;
        bool server_open = true;
        char block[16384];
        for (;;) {
            WSAPOLLFD entries[2] = {{_client.value, 0, 0}, {_server.value, 0, 0}};
            if (to_server.size() < relay_buffer_size) entries[0].events |= POLLRDNORM;
            if (!to_client.empty()) entries[0].events |= POLLWRNORM;
            if (server_open && to_client.size() < relay_buffer_size) entries[1].events |= POLLRDNORM;
            if (server_open && !to_server.empty()) entries[1].events |= POLLWRNORM;
            WSAPoll(entries, server_open ? 2 : 1, relay_tick_ms);
            if (stopping()) break;
            if ((entries[0].revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0) {
                const int count = recv(_client.value, block, sizeof block, 0);
                if (count > 0) to_server.append(block, static_cast<std::size_t>(count));
                else if (count == 0 || !would_block()) break;  // WinHTTP is done with it
            }
            if (server_open && (entries[1].revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0) {
                const int count = recv(_server.value, block, sizeof block, 0);
                if (count > 0) {
                    to_client.append(block, static_cast<std::size_t>(count));
                    from_server += static_cast<std::size_t>(count);
                    if (_request_sent && !_head_read) _sink.heard();
                    if (!_head_read && from_server > max_bytes_before_head) {
                        _verdict = TransportResult{TransportFault::bad_response, {}};
                        break;
                    }
                } else if (count == 0 || !would_block()) {
                    server_open = false;
                }
            }
            if (!flush(_client.value, to_client)) break;
            if (server_open && !flush(_server.value, to_server)) server_open = false;
            // The server's end passed on once all it sent has been.
            if (!server_open && to_client.empty()) shutdown(_client.value, SD_SEND);
        }
        _client.reset();
        _server.reset();
    }

    Endpoint _endpoint;
    TransferSink& _sink;
    Socket _listener;
    Socket _client;  // WinHTTP's side
    Socket _server;
    int _port = 0;
    std::atomic<bool> _done{false};
    std::atomic<bool> _request_sent{false};
    std::atomic<bool> _head_read{false};
    std::optional<TransportResult> _verdict;  // the relay thread's, read after finish()
    std::thread _thread;
};

// The certificate problems WinHTTP reports through its status callback, whatever error the failing
// call then gives (a handshake refused for an unknown authority can come back as a channel error).
constexpr DWORD certificate_flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT |
                                    WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA |
                                    WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID |
                                    WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID |
                                    WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE;

// What WinHTTP tells a request through its status callback. Synchronous calls report on the
// calling thread, so the record is the transfer's own.
struct RequestStatus {
    DWORD secure_failure = 0;
    Relay* relay = nullptr;
    TransferSink* sink = nullptr;
    bool sending = false;
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
    if (context == 0) return;
    RequestStatus& record = *reinterpret_cast<RequestStatus*>(context);
    if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST && !record.sending) {
        // The handshake is over. Wine's WinHttpSendRequest may go on to read the head, so this,
        // not its return, is when the connection counts as made and the server's bytes as heard.
        record.sending = true;
        record.sink->connected();
        record.relay->request_sent();
    } else if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && information != nullptr && length >= sizeof(DWORD)) {
        record.secure_failure |= *static_cast<const DWORD*>(information);
    }
}

TransportResult failed(DWORD error, std::string_view call, DWORD secure_failure = 0) {
    TransportResult result{fault_of(error), {}};
    if ((secure_failure & certificate_flags) != 0 &&
        (result.fault == TransportFault::secure_channel || result.fault == TransportFault::other)) {
        result.fault = TransportFault::untrusted_certificate;
    }
    if (result.fault == TransportFault::other) {
        result.detail = std::string(call) + " falhou com o erro " + std::to_string(error) + " do WinHTTP";
    }
    return result;
}

// The final response's head as the server sent it: every field in order, duplicates kept, so that
// the client reads the framing and the Location by its own rules (WinHTTP's own queries join or
// pick among duplicates).
ResponseHead response_head(HINTERNET request, DWORD status) {
    ResponseHead head;
    head.status = static_cast<long>(status);
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return head;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return head;
    }
    text.resize(size / sizeof(wchar_t));
    const std::string raw = narrow(text);
    std::size_t start = 0;
    while (start != std::string::npos) {
        const std::size_t end = raw.find("\r\n", start);
        const std::string_view line = std::string_view(raw).substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? end : end + 2;
        if (line.empty()) continue;
        if (line.starts_with("HTTP/")) {
            // Wine's WinHTTP keeps the heads of interim (1xx) responses before the final one: the
            // last head is the response's own.
            head.fields.clear();
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            head.fields.emplace_back("", std::string(line));  // no field: the client refuses it
            continue;
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        head.fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return head;
}

bool is_header(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char a = line[i] >= 'A' && line[i] <= 'Z' ? static_cast<char>(line[i] - 'A' + 'a') : line[i];
        const char b = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (a != b) return false;
    }
    return true;
}

std::string_view header_value(std::string_view line) {
    std::string_view value = line.substr(line.find(':') + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    return value;
}

// The user's proxy for https to `host`, as Windows is set up: a proxy configured by hand (the
// "https=" one, or the one for every protocol) unless the host is in its bypass list, or what a
// configured automatic script names. Automatic detection alone (WPAD) is not asked: it sends
// name queries of its own on every check.
std::wstring take(LPWSTR& text) {
    std::wstring value = text != nullptr ? text : L"";
    if (text != nullptr) GlobalFree(text);
    text = nullptr;
    return value;
}

std::vector<std::wstring> list_items(const std::wstring& list) {
    std::vector<std::wstring> items;
    std::wstring item;
    for (const wchar_t c : list + L";") {
        if (c == L';' || c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

bool bypassed(const std::string& host, const std::wstring& bypass_list) {
    std::wstring name = widen(host);
    for (wchar_t& c : name) c = static_cast<wchar_t>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
    for (std::wstring item : list_items(bypass_list)) {
        for (wchar_t& c : item) c = static_cast<wchar_t>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
        if (item == L"<local>" && name.find(L'.') == std::wstring::npos) return true;
        if (item == name) return true;
        if (item.size() > 1 && item[0] == L'*' && name.size() >= item.size() - 1 &&
            name.compare(name.size() - (item.size() - 1), item.size() - 1, item, 1, std::wstring::npos) == 0) {
            return true;
        }
    }
    return false;
}

Endpoint where_to_connect(const Uri& address, int port) {
    const Endpoint direct{address.host, port, false};
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return direct;
    const std::wstring script = take(config.lpszAutoConfigUrl);
    std::wstring proxies = take(config.lpszProxy);
    std::wstring bypass = take(config.lpszProxyBypass);
    if (!script.empty()) {
        Handle probe(WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        WINHTTP_AUTOPROXY_OPTIONS options{};
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
        options.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO info{};
        const std::wstring url = widen("https://" + address.host + ":" + std::to_string(port) + "/");
        if (probe && WinHttpGetProxyForUrl(probe.value, url.c_str(), &options, &info)) {
            const bool named = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
            proxies = take(info.lpszProxy);
            bypass = take(info.lpszProxyBypass);
            if (!named) return direct;
        }
    }
    if (proxies.empty() || bypassed(address.host, bypass)) return direct;
    std::wstring chosen;
    for (const std::wstring& item : list_items(proxies)) {
        const std::size_t equals = item.find(L'=');
        if (equals == std::wstring::npos) {
            if (chosen.empty()) chosen = item;
        } else if (item.compare(0, equals, L"https") == 0) {
            chosen = item.substr(equals + 1);
            break;
        }
    }
    if (const std::size_t scheme = chosen.find(L"://"); scheme != std::wstring::npos) chosen.erase(0, scheme + 3);
    if (chosen.empty()) return direct;
    Endpoint proxy{narrow(chosen), 80, true};
    if (const std::size_t colon = proxy.host.rfind(':'); colon != std::string::npos && proxy.host.find(']', colon) == std::string::npos) {
        proxy.port = std::atoi(proxy.host.c_str() + colon + 1);
        proxy.host.resize(colon);
    }
    if (proxy.host.size() > 2 && proxy.host.front() == '[' && proxy.host.back() == ']') {
        proxy.host = proxy.host.substr(1, proxy.host.size() - 2);
    }
    if (proxy.port <= 0 || proxy.port > 65535) return direct;
    return proxy;
}

}  // namespace

void prepare_transport(const std::string& test_authorities_pem) {
    if (!test_authorities_pem.empty()) {
        throw std::invalid_argument(
            "WinHTTP trusts the system's certificate store only: a test trusts its authority there, "
            "not through HttpOptions::test_authorities_pem");
    }
}

TransportResult run_transfer(const TransportRequest& request, TransferSink& sink) {
    const Uri& address = request.address;
    const std::optional<int> port = port_number(address);
    if (!port) return {TransportFault::cannot_connect, {}};

    // The User-Agent is the session's agent; the other headers go on the request as given.
    std::wstring agent;
    std::wstring extra_headers;
    for (const std::string& header : request.headers) {
        if (is_header(header, "user-agent")) {
            agent = widen(header_value(header));
        } else {
            extra_headers += widen(header) + L"\r\n";
        }
    }

    static const bool winsock_ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!winsock_ready) return {TransportFault::setup, "Não foi possível iniciar o cliente HTTPS."};
    Relay relay(where_to_connect(address, *port), sink);
    if (!relay.open()) return {TransportFault::setup, "Não foi possível iniciar o cliente HTTPS."};
    const std::wstring relay_address = L"127.0.0.1:" + std::to_wstring(relay.port());
    Handle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, relay_address.c_str(),
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return {TransportFault::setup, "Não foi possível iniciar o cliente HTTPS."};
    const int connect_ms = static_cast<int>(request.connect_timeout.count());
    const int wait_ms = static_cast<int>(request.timeout.count());
    if (!WinHttpSetTimeouts(session.value, connect_ms, connect_ms, wait_ms, wait_ms)) {
        return {TransportFault::setup, "Não foi possível configurar o cliente HTTPS."};
    }

    Handle connection(WinHttpConnect(session.value, widen(address.host).c_str(), static_cast<INTERNET_PORT>(*port), 0));
    if (!connection) return failed(GetLastError(), "WinHttpConnect");

    // The path and query exactly as the filter saw them: WinHTTP is told not to escape them again.
    std::string target = address.path.empty() ? "/" : address.path;
    if (address.query) target += "?" + *address.query;
    Handle request_handle(WinHttpOpenRequest(connection.value, L"GET", widen(target).c_str(), nullptr,
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE |
                                                 WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
    if (!request_handle) return failed(GetLastError(), "WinHttpOpenRequest");
    HINTERNET handle = request_handle.value;

    // Redirects are the client's: each one passes its filter before anything connects to it.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy) ||
        !WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled)) {
        return {TransportFault::setup, "Não foi possível configurar o cliente HTTPS."};
    }
    // WinHTTP's limit for the whole head stays its own (90 s): a head that trickles in is the
    // client's to end, by the deadline or the slow-server rule, as on Linux.
    RequestStatus request_status{0, &relay, &sink, false};
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&request_status);
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        WinHttpSetStatusCallback(handle, on_status, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        return {TransportFault::setup, "Não foi possível configurar o cliente HTTPS."};
    }
    if (!extra_headers.empty() &&
        !WinHttpAddRequestHeaders(handle, extra_headers.c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return {TransportFault::setup, "Não foi possível configurar o cliente HTTPS."};
    }

    // What the relay decided, when it ended the connection, is why the call failed. WinHTTP lets
    // go of the relay's connection first.
    const auto outcome = [&](TransportResult result) {
        request_handle.reset();
        connection.reset();
        session.reset();
        relay.finish();
        if (relay.verdict()) return *relay.verdict();
        return result;
    };

    // Sending connects, with its TLS handshake: the certificate is checked against the system's
    // store, its name against the host, and no check is ever switched off.
    if (!WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        return outcome(failed(GetLastError(), "WinHttpSendRequest", request_status.secure_failure));
    }
    if (!request_status.sending) {  // a WinHTTP that did not say
        request_status.sending = true;
        sink.connected();
        relay.request_sent();
    }
    if (!WinHttpReceiveResponse(handle, nullptr)) return outcome(failed(GetLastError(), "WinHttpReceiveResponse", request_status.secure_failure));
    relay.head_read();
    sink.heard();

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return outcome(failed(GetLastError(), "WinHttpQueryHeaders"));
    }
    sink.headers(response_head(handle, status));

    std::vector<char> buffer(receive_buffer_size);
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(handle, &available)) {
            return outcome(failed(GetLastError(), "WinHttpQueryDataAvailable"));
        }
        if (available == 0) break;  // the body's end
        DWORD count = 0;
        if (!WinHttpReadData(handle, buffer.data(), std::min<DWORD>(available, receive_buffer_size), &count)) {
            return outcome(failed(GetLastError(), "WinHttpReadData"));
        }
        if (count == 0) break;
        if (!sink.body(buffer.data(), count)) return outcome({TransportFault::stopped, {}});
    }
    return outcome({});
}

}  // namespace tolvane::updater
