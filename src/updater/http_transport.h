#pragma once
// What the HTTPS client needs from a system's HTTP stack: one GET on one connection, reported piece
// by piece into the client's sink. The client (http_client.cpp) keeps every rule of its own: the
// redirects and their filter, the silence, deadline and slow-server rules, the body queue and the
// Portuguese texts, and the reading of the response's head (its framing and Location). A transport
// speaks HTTP/1.1, follows no redirect, and asks for no compressed body.
//
// libcurl on Linux (http_transport_curl.cpp); WinHTTP on Windows (platform/http_transport_windows.cpp).
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/uri.h"

namespace tolvane::updater {

// Why a transfer ended before its body did, in the client's terms: each has its Portuguese text.
enum class TransportFault {
    none,                   // the body ended normally
    host_not_found,
    cannot_connect,
    timed_out,              // the stack's own time-out (connecting or a wait for data)
    untrusted_certificate,  // the chain, the host name or the dates
    secure_channel,         // the TLS handshake failed otherwise
    interrupted,            // the connection broke off, or the body ended before its announced end
    bad_response,           // not HTTP/1.1 as the client reads it (framing, duplicate or malformed fields)
    stopped,                // the sink asked for the end (must_stop, or body returned false)
    setup,                  // the stack could not be set up; `detail` is the whole Portuguese text
    other,                  // anything else; `detail` is the stack's own words, for support only
};

// The final response's head: its status and every header field in the order received, names as
// sent, values without the white space around them.
struct ResponseHead {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> fields;
};

struct TransportResult {
    TransportFault fault = TransportFault::none;
    std::string detail;
};

// Where a transport reports. Its calls come from the thread that runs the transfer, except
// must_stop, which may come from any thread.
class TransferSink {
public:
    virtual ~TransferSink() = default;
    // The connection is made (TLS included) and the request is about to go or has gone.
    virtual void connected() = 0;
    // Something arrived from the server before the body (a header line, the response's start).
    virtual void heard() = 0;
    // The final response's head. Interim (1xx) responses are not reported. The client reads the
    // framing from it (Content-Length, Transfer-Encoding) and the redirect's Location, by the same
    // rules whatever the transport, and may end the transfer on what it finds.
    virtual void headers(ResponseHead head) = 0;
    // A piece of the body; may wait while the reader is behind. False: end the transfer.
    virtual bool body(const char* data, std::size_t size) = 0;
    // Asked at least once a second while the transfer runs, also while nothing arrives: true when
    // it is to end now (a silence, the deadline, a slow server, or nobody reading any more).
    virtual bool must_stop() = 0;
};

struct TransportRequest {
    Uri address;                                // https; what the redirect filter approved
    std::vector<std::string> headers;           // "Name: value", sent as given
    std::chrono::milliseconds connect_timeout;  // connecting, the TLS handshake included
    std::chrono::milliseconds timeout;          // each wait for data
    // PEM authorities to trust instead of the system's roots (tests only). The WinHTTP transport
    // has no per-request trust: there the HttpClient refuses it, and tests trust their authority
    // through the system's store.
    std::string test_authorities_pem;
};

// The port to connect to: the one written (1 to 65535, leading zeros allowed), else 443; no value
// for a port no connection can have.
inline std::optional<int> port_number(const Uri& address) {
    if (address.port.empty()) return 443;
    int port = 0;
    for (const char digit : address.port) {
        port = port * 10 + (digit - '0');
        if (port > 65535) return std::nullopt;
    }
    if (port == 0) return std::nullopt;
    return port;
}

// Fails (std::invalid_argument, a Failure when the stack cannot start) for options this system's
// transport cannot honour. Called once per HttpClient.
void prepare_transport(const std::string& test_authorities_pem);

// Runs the exchange on the calling thread until the body has ended or the transfer broke off.
TransportResult run_transfer(const TransportRequest& request, TransferSink& sink);

}  // namespace tolvane::updater
