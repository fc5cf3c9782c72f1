#pragma once
// The HTTPS client of the update channel, over the system's transport (http_transport.h: libcurl
// on Linux, WinHTTP on Windows). It follows redirects itself, so that every new address passes the
// redirect filter before anything connects to it, and it hands the body out piece by piece, so
// that neither it nor its caller ever holds a whole installer.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "updater/address.h"

namespace tolvane::updater {

// What one request may take, besides the time-out for each wait.
struct TransferLimits {
    // For the whole exchange, from the first connection to the body's end, redirects included;
    // zero for no such limit.
    std::chrono::milliseconds deadline{0};
    // The server must send at least this many bytes a second, counted over each `slow_period`
    // (time the reader takes does not count); zero for no such rule.
    std::size_t slowest_rate = 0;
    std::chrono::milliseconds slow_period{60000};
};

struct HttpOptions {
    // PEM certificates of the authorities to trust instead of the system's roots. Only tests set
    // it, to trust the authority of their loopback server; the program leaves it empty, and
    // nothing fills it from the environment or a file. WinHTTP has no such option: there the
    // client refuses it (std::invalid_argument), and tests trust their authority through the
    // system's store.
    std::string test_authorities_pem;
    // For connecting, and for each wait for data; it does not limit the whole transfer.
    std::chrono::seconds timeout{20};
    // A server that trickles bytes, each within the time-out, must not hold the check for ever...
    TransferLimits manifest{std::chrono::seconds(30)};
    // ...nor a download: under 1 KiB a second for a minute, and it fails.
    TransferLimits download{std::chrono::milliseconds(0), 1024, std::chrono::seconds(60)};
};

// A response with a status from 200 to 299, whose body is still arriving. The body is received on
// a worker thread into a small bounded queue that `read` empties.
class HttpResponse {
public:
    HttpResponse(HttpResponse&&) noexcept;
    HttpResponse& operator=(HttpResponse&&) noexcept;
    ~HttpResponse();

    long status() const { return _status; }

    // Copies up to `limit` bytes of the body into `buffer` and returns how many; 0 once the body
    // has ended. Fails with a Portuguese Failure when the transfer breaks off or stalls.
    std::size_t read(char* buffer, std::size_t limit);

    // Abandons the rest of the body and ends the connection (also done on destruction).
    void close();

    struct Transfer;

private:
    friend class HttpClient;
    HttpResponse(std::unique_ptr<Transfer> transfer, long status);

    std::unique_ptr<Transfer> _transfer;
    long _status = 0;
};

class HttpClient {
public:
    explicit HttpClient(HttpOptions options = {});

    // GET `url`, sending `headers` ("Name: value" lines) on it and on every redirect. Redirects
    // (301, 302, 303, 307 and 308, at most 10 in a row) are resolved by core/uri.h and followed
    // only once `redirects` has approved the new address. Fails with "Endereço de atualização não
    // autorizado." for a `url` that is not https with a host, with the filter's message, or with a
    // Portuguese Failure for a connection, certificate, time-out or status failure.
    HttpResponse get(std::string url, const std::vector<std::string>& headers, const TrustedRedirect& redirects,
                     const TransferLimits& limits = {}) const;

private:
    HttpOptions _options;
};

}  // namespace tolvane::updater
