// The HTTPS transport over libcurl (Linux). libcurl is loaded when the first transfer is prepared:
// with everything it links (TLS, HTTP/2, Kerberos, LDAP...) it would otherwise be most of the time a
// command-line check takes to start.
#include <memory>
#include <new>
#include <string_view>

#include <curl/curl.h>

#include "core/failure.h"
#include "core/utf8.h"
#include "platform/shared_library.h"
#include "updater/http_transport.h"

namespace tolvane::updater {

namespace {

// The functions used here, each as curl_<name> of curl.h; the soname has been libcurl.so.4 since
// libcurl 7.16, and its interface only ever grows.
struct Curl {
    platform::SharedLibrary library{"libcurl.so.4"};
#define TOLVANE_CURL_FUNCTION(name) decltype(&::curl_##name) name = library.function<decltype(::curl_##name)>("curl_" #name)
    TOLVANE_CURL_FUNCTION(global_init);
    TOLVANE_CURL_FUNCTION(easy_init);
    TOLVANE_CURL_FUNCTION(easy_setopt);
    TOLVANE_CURL_FUNCTION(easy_perform);
    TOLVANE_CURL_FUNCTION(easy_getinfo);
    TOLVANE_CURL_FUNCTION(easy_strerror);
    TOLVANE_CURL_FUNCTION(easy_cleanup);
    TOLVANE_CURL_FUNCTION(slist_append);
    TOLVANE_CURL_FUNCTION(slist_free_all);
    TOLVANE_CURL_FUNCTION(url);
    TOLVANE_CURL_FUNCTION(url_set);
    TOLVANE_CURL_FUNCTION(url_cleanup);
#undef TOLVANE_CURL_FUNCTION
};

// Loaded once; a load that failed is tried again by the next transfer.
const Curl& curl() {
    static const Curl loaded;
    return loaded;
}

// libcurl hands the body over in pieces of at most this size.
constexpr long receive_buffer_size = 131072;

constexpr std::string_view location_header = "location:";

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return "";
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

TransportFault fault_of(CURLcode result) {
    switch (result) {
    case CURLE_OK: return TransportFault::none;
    case CURLE_COULDNT_RESOLVE_HOST: return TransportFault::host_not_found;
    case CURLE_COULDNT_CONNECT: return TransportFault::cannot_connect;
    case CURLE_OPERATION_TIMEDOUT: return TransportFault::timed_out;
    case CURLE_PEER_FAILED_VERIFICATION: return TransportFault::untrusted_certificate;
    case CURLE_SSL_CONNECT_ERROR: return TransportFault::secure_channel;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return TransportFault::interrupted;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR: return TransportFault::stopped;
    // What libcurl refuses in a response: HTTP/0.9, a malformed or doubled Content-Length, a
    // broken chunk, a coding it cannot undo.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return TransportFault::bad_response;
    default: return TransportFault::other;
    }
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl().url_cleanup(url); }
};
struct EasyDeleter {
    void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};

// The response's head is read here only as far as libcurl needs to go on: the client reads the
// fields by its own rules (http_client.cpp), the same ones the WinHTTP transport is held to.
constexpr std::size_t max_head_bytes = 65536;

struct Exchange {
    TransferSink& sink;
    CURL* easy = nullptr;
    ResponseHead head;             // of the block being read
    std::size_t head_bytes = 0;    // of every block so far, interim ones included
    bool head_too_large = false;
    bool bad_field = false;        // a line that is no field, or an interim response

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto& exchange = *static_cast<Exchange*>(user);
        exchange.sink.heard();
        const std::size_t length = size * count;
        exchange.head_bytes += length;
        if (exchange.head_bytes > max_head_bytes) {
            exchange.head_too_large = true;
            return 0;  // any other count than `length` ends the transfer
        }
        const std::string_view line(data, length);
        if (line.starts_with("HTTP/")) {
            exchange.head = {};  // a new header block (after an interim response)
            return length;
        }
        if (line != "\r\n" && line != "\n") {
            const std::size_t colon = line.find(':');
            // A continuation line (obsolete folding) or a line without a name is no field.
            if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' || line.front() == '\t') {
                exchange.bad_field = true;
                return 0;
            }
            exchange.head.fields.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
            return length;
        }
        long code = 0;
        curl().easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &code);
        // An interim response (100, 103...) is refused: the channel asks for none (no Expect), and
        // WinHTTP cannot read past one, so neither system takes them.
        if (code >= 100 && code < 200) {
            exchange.bad_field = true;
            return 0;
        }
        exchange.head.status = code;
        exchange.sink.headers(std::move(exchange.head));  // later blank lines end trailers
        exchange.head = {};
        return length;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        const std::size_t length = size * count;
        // Any other count than `length` ends the transfer.
        return static_cast<Exchange*>(user)->sink.body(data, length) ? length : 0;
    }

    static int on_connected(void* user, char*, char*, int, int) {
        static_cast<Exchange*>(user)->sink.connected();
        return CURL_PREREQFUNC_OK;
    }

    // Called at least once a second, also while nothing arrives. libcurl's own low-speed limit
    // would average over several seconds, so a silence after a burst of data would go unnoticed
    // for longer than the time-out: the client measures the silence instead.
    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Exchange*>(user)->sink.must_stop() ? 1 : 0;
    }
};

class SetupFailed {};

template <typename Value>
void set_option(CURL* easy, CURLoption option, Value value) {
    if (curl().easy_setopt(easy, option, value) != CURLE_OK) throw SetupFailed();
}

void set_part(CURLU* url, CURLUPart part, const std::string& value) {
    if (curl().url_set(url, part, value.c_str(), 0) != CURLUE_OK) throw SetupFailed();
}

// The request's address from the parts the filter approved, so that libcurl never reads the text
// again by rules of its own. No user information: nothing is ever sent as credentials.
std::unique_ptr<CURLU, UrlDeleter> address_of(const Uri& address) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl().url());
    if (!url) throw std::bad_alloc();
    set_part(url.get(), CURLUPART_SCHEME, address.scheme);
    set_part(url.get(), CURLUPART_HOST, address.host_is_ip_literal ? "[" + address.host + "]" : address.host);
    if (!address.port.empty()) set_part(url.get(), CURLUPART_PORT, std::to_string(*port_number(address)));
    set_part(url.get(), CURLUPART_PATH, address.path.empty() ? "/" : address.path);
    if (address.query) set_part(url.get(), CURLUPART_QUERY, *address.query);
    return url;
}

}  // namespace

void prepare_transport(const std::string&) {
    static const CURLcode result = curl().global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) throw Failure("Não foi possível iniciar o cliente HTTPS.");
}

TransportResult run_transfer(const TransportRequest& request, TransferSink& sink) {
    if (!port_number(request.address)) return {TransportFault::cannot_connect, {}};
    const std::unique_ptr<CURL, EasyDeleter> handle(curl().easy_init());
    if (!handle) throw std::bad_alloc();
    CURL* easy = handle.get();
    Exchange exchange{sink, easy, {}, 0, false, false};
    char error_text[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListDeleter> header_list;
    std::unique_ptr<CURLU, UrlDeleter> url;
    try {
        for (const std::string& header : request.headers) {
            curl_slist* list = curl().slist_append(header_list.get(), header.c_str());
            if (list == nullptr) throw std::bad_alloc();
            if (!header_list) header_list.reset(list);  // later appends keep the same head
        }
        url = address_of(request.address);
        set_option(easy, CURLOPT_CURLU, url.get());
        // Only https, whatever the address says; redirects are followed by the client alone.
        set_option(easy, CURLOPT_PROTOCOLS_STR, "https");
        set_option(easy, CURLOPT_FOLLOWLOCATION, 0L);
        set_option(easy, CURLOPT_HTTPGET, 1L);
        // HTTP/1.1 alone, as WinHTTP speaks it: one set of framing rules for both systems.
        set_option(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        // Nor any coding undone on the way: the client refuses every transfer coding, and the
        // bytes it hashes must be the server's.
        set_option(easy, CURLOPT_TRANSFER_ENCODING, 0L);
        set_option(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        set_option(easy, CURLOPT_HTTPHEADER, header_list.get());
        // No CURLOPT_ACCEPT_ENCODING: no compressed transfer is asked for, so the bytes hashed are
        // the bytes the server stores.
        set_option(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        set_option(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (request.test_authorities_pem.empty()) {
            set_option(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
        } else {
            curl_blob blob{};
            blob.data = const_cast<char*>(request.test_authorities_pem.data());
            blob.len = request.test_authorities_pem.size();
            blob.flags = CURL_BLOB_COPY;
            set_option(easy, CURLOPT_CAINFO_BLOB, &blob);
            // These authorities alone: the system's bundle is neither needed nor read.
            set_option(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
            set_option(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        }
        // Connecting (the TLS handshake included) has its time-out to itself; after that the
        // client's must_stop ends the transfer once the server has been silent for too long.
        set_option(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
        set_option(easy, CURLOPT_PREREQFUNCTION, &Exchange::on_connected);
        set_option(easy, CURLOPT_PREREQDATA, &exchange);
        set_option(easy, CURLOPT_NOSIGNAL, 1L);
        set_option(easy, CURLOPT_BUFFERSIZE, receive_buffer_size);
        set_option(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        set_option(easy, CURLOPT_ERRORBUFFER, error_text);
        set_option(easy, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
        set_option(easy, CURLOPT_HEADERDATA, &exchange);
        set_option(easy, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
        set_option(easy, CURLOPT_WRITEDATA, &exchange);
        set_option(easy, CURLOPT_XFERINFOFUNCTION, &Exchange::on_progress);
        set_option(easy, CURLOPT_XFERINFODATA, &exchange);
        set_option(easy, CURLOPT_NOPROGRESS, 0L);
    } catch (const SetupFailed&) {
        return {TransportFault::setup, "Não foi possível configurar o cliente HTTPS."};
    }

    const CURLcode result = curl().easy_perform(easy);
    TransportResult outcome{fault_of(result), {}};
    if (exchange.head_too_large || exchange.bad_field) outcome.fault = TransportFault::bad_response;
    if (outcome.fault == TransportFault::other) {
        // Kept for support only: the client shows the user its own Portuguese text instead.
        outcome.detail = curl().easy_strerror(result);
        if (error_text[0] != '\0') outcome.detail += std::string(" (") + error_text + ")";
    }
    return outcome;
}

}  // namespace tolvane::updater
