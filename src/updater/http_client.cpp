#include "updater/http_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <thread>

#include <curl/curl.h>

#include "core/failure.h"
#include "core/utf8.h"

namespace tolvane::updater {

namespace {

constexpr int max_redirects = 10;
// libcurl hands the body over in pieces of at most this size...
constexpr long receive_buffer_size = 131072;
// ...and the queue between libcurl's thread and the reader holds about this much before libcurl
// has to wait: enough to keep both sides busy, small beside an installer.
constexpr std::size_t queue_capacity = 8 * static_cast<std::size_t>(receive_buffer_size);

constexpr std::string_view location_header = "location:";

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return "";
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The address a Location header points to, resolved against the address asked for as libcurl
// itself would when it followed the redirect. Text that cannot be resolved is given back as it
// is, for the redirect filter to refuse.
std::string resolve_location(const std::string& base, const std::string& location) {
    CURLU* url = curl_url();
    if (url == nullptr) throw std::bad_alloc();
    std::string resolved = location;
    char* text = nullptr;
    if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
        resolved = text;
    }
    curl_free(text);
    curl_url_cleanup(url);
    return resolved;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void initialize_curl() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) throw Failure("Não foi possível iniciar o cliente HTTPS.");
}

std::string describe_transfer_error(CURLcode result, const char* detail) {
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST: return "o endereço do servidor não foi encontrado";
    case CURLE_COULDNT_CONNECT: return "não foi possível conectar ao servidor";
    case CURLE_OPERATION_TIMEDOUT: return "o servidor não respondeu a tempo";
    case CURLE_PEER_FAILED_VERIFICATION: return "o certificado do servidor não é confiável";
    case CURLE_SSL_CONNECT_ERROR: return "a conexão segura não pôde ser estabelecida";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return "a conexão foi interrompida";
    default: break;
    }
    // Without a Portuguese wording, libcurl's own text keeps the cause visible to support.
    std::string text = curl_easy_strerror(result);
    if (detail != nullptr && *detail != '\0') text += std::string(" (") + detail + ")";
    return text;
}

}  // namespace

struct HttpResponse::Transfer {
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    char error_text[CURL_ERROR_SIZE] = {};
    std::atomic<bool> cancelled{false};

    // Used on libcurl's thread only: the silence allowed, when the server was last heard from
    // (or the connection made), and whether the silence ran out.
    std::chrono::steady_clock::duration timeout{};
    std::chrono::steady_clock::time_point last_heard{};
    bool timed_out = false;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The slow-server rule: bytes heard since the window began.
    std::size_t slowest_rate = 0;
    std::chrono::steady_clock::duration slow_period{};
    std::chrono::steady_clock::time_point window_start{};
    std::uint64_t window_bytes = 0;
    bool too_slow = false;
    std::string location_seen;  // the Location header of the block being read

    std::mutex mutex;
    std::condition_variable changed;  // data queued, data taken, headers in, transfer ended
    std::deque<std::string> chunks;
    std::size_t front_used = 0;  // bytes of chunks.front() already read
    std::size_t queued = 0;      // bytes in `chunks` not yet read
    bool headers_done = false;
    long status = 0;
    std::string location;  // the Location header of the final header block, maybe relative
    bool finished = false;
    CURLcode result = CURLE_OK;

    std::thread worker;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    ~Transfer() {
        stop();
        curl_easy_cleanup(easy);
        curl_slist_free_all(header_list);
    }

    void stop() {
        cancelled = true;
        {
            const std::lock_guard lock(mutex);  // no wake-up lost between a waiter's check and its wait
        }
        changed.notify_all();
        if (worker.joinable()) worker.join();
    }

    Failure failure() const {
        if (too_slow) {
            return Failure("Falha na comunicação com o servidor de atualização: o servidor enviou os dados devagar demais.");
        }
        const CURLcode cause = timed_out ? CURLE_OPERATION_TIMEDOUT : result;
        return Failure("Falha na comunicação com o servidor de atualização: " +
                       describe_transfer_error(cause, error_text) + ".");
    }

    void heard_now() { last_heard = std::chrono::steady_clock::now(); }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto& transfer = *static_cast<Transfer*>(user);
        transfer.heard_now();
        const std::size_t length = size * count;
        const std::string_view line(data, length);
        if (line.starts_with("HTTP/")) {
            transfer.location_seen.clear();  // a new header block (after an interim response)
            return length;
        }
        if (line.size() > location_header.size() && ascii_iequals(line.substr(0, location_header.size()), location_header)) {
            transfer.location_seen = trim(line.substr(location_header.size()));
            return length;
        }
        if (line != "\r\n" && line != "\n") return length;
        long code = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 100 && code < 200) return length;  // an interim response: its own header block
        const std::lock_guard lock(transfer.mutex);
        if (!transfer.headers_done) {  // later blank lines end trailers
            transfer.headers_done = true;
            transfer.status = code;
            transfer.location = transfer.location_seen;
            transfer.changed.notify_all();
        }
        return length;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto& transfer = *static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        const auto wait_began = std::chrono::steady_clock::now();
        std::unique_lock lock(transfer.mutex);
        transfer.changed.wait(lock, [&] { return transfer.queued < queue_capacity || transfer.cancelled; });
        if (transfer.cancelled) return 0;  // any other count than `length` ends the transfer
        transfer.chunks.emplace_back(data, length);
        transfer.queued += length;
        transfer.changed.notify_all();
        // After any wait for room in the queue: time the reader took is no silence of the server,
        // nor slowness.
        transfer.heard_now();
        transfer.window_start += transfer.last_heard - wait_began;
        transfer.window_bytes += length;
        return length;
    }

    // The connection is made and the request about to go: the wait for the response begins.
    static int on_connected(void* user, char*, char*, int, int) {
        auto& transfer = *static_cast<Transfer*>(user);
        transfer.heard_now();
        transfer.window_start = transfer.last_heard;
        return CURL_PREREQFUNC_OK;
    }

    // Called at least once a second, also while nothing arrives. libcurl's own low-speed limit
    // would average over several seconds, so a silence after a burst of data would go unnoticed
    // for longer than the time-out; the silence is measured here instead.
    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto& transfer = *static_cast<Transfer*>(user);
        if (transfer.cancelled) return 1;
        const auto now = std::chrono::steady_clock::now();
        if (now - transfer.last_heard > transfer.timeout || (transfer.deadline && now > *transfer.deadline)) {
            transfer.timed_out = true;
            return 1;
        }
        if (transfer.slowest_rate > 0 && transfer.window_start != std::chrono::steady_clock::time_point{} &&
            now - transfer.window_start >= transfer.slow_period) {
            const double seconds = std::chrono::duration<double>(transfer.slow_period).count();
            if (static_cast<double>(transfer.window_bytes) < static_cast<double>(transfer.slowest_rate) * seconds) {
                transfer.too_slow = true;
                return 1;
            }
            transfer.window_start = now;
            transfer.window_bytes = 0;
        }
        return 0;
    }
};

namespace {

using Transfer = HttpResponse::Transfer;

template <typename Value>
void set_option(CURL* easy, CURLoption option, Value value) {
    if (curl_easy_setopt(easy, option, value) != CURLE_OK) {
        throw Failure("Não foi possível configurar o cliente HTTPS.");
    }
}

std::unique_ptr<Transfer> start_transfer(const std::string& url, const std::vector<std::string>& headers,
                                         const HttpOptions& options, const TransferLimits& limits,
                                         std::optional<std::chrono::steady_clock::time_point> deadline) {
    auto transfer = std::make_unique<Transfer>();
    transfer->easy = curl_easy_init();
    if (transfer->easy == nullptr) throw std::bad_alloc();
    CURL* easy = transfer->easy;
    for (const std::string& header : headers) {
        curl_slist* list = curl_slist_append(transfer->header_list, header.c_str());
        if (list == nullptr) throw std::bad_alloc();
        transfer->header_list = list;
    }
    set_option(easy, CURLOPT_URL, url.c_str());
    // Only https, whatever the address says; redirects are followed by HttpClient::get alone.
    set_option(easy, CURLOPT_PROTOCOLS_STR, "https");
    set_option(easy, CURLOPT_FOLLOWLOCATION, 0L);
    set_option(easy, CURLOPT_HTTPGET, 1L);
    set_option(easy, CURLOPT_HTTPHEADER, transfer->header_list);
    // No CURLOPT_ACCEPT_ENCODING: no compressed transfer is asked for, so the bytes hashed are
    // the bytes the server stores.
    set_option(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    set_option(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.test_authorities_pem.empty()) {
        // The system's roots: the CA bundle on Linux, the certificate store on Windows.
        set_option(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    } else {
        curl_blob blob{};
        blob.data = const_cast<char*>(options.test_authorities_pem.data());
        blob.len = options.test_authorities_pem.size();
        blob.flags = CURL_BLOB_COPY;
        set_option(easy, CURLOPT_CAINFO_BLOB, &blob);
        // These authorities alone: the system's bundle is neither needed nor read.
        set_option(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        set_option(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    // Connecting (the TLS handshake included) has the time-out to itself; after that, on_progress
    // ends the transfer once the server has been silent for as long.
    auto connect_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(options.timeout);
    if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        connect_timeout = std::clamp(left, std::chrono::milliseconds(1), connect_timeout);
    }
    set_option(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
    transfer->timeout = options.timeout;
    transfer->deadline = deadline;
    transfer->slowest_rate = limits.slowest_rate;
    transfer->slow_period = limits.slow_period;
    transfer->heard_now();  // until the connection is made, CURLOPT_CONNECTTIMEOUT decides
    set_option(easy, CURLOPT_PREREQFUNCTION, &Transfer::on_connected);
    set_option(easy, CURLOPT_PREREQDATA, transfer.get());
    set_option(easy, CURLOPT_NOSIGNAL, 1L);
    set_option(easy, CURLOPT_BUFFERSIZE, receive_buffer_size);
    set_option(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set_option(easy, CURLOPT_ERRORBUFFER, transfer->error_text);
    set_option(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set_option(easy, CURLOPT_HEADERDATA, transfer.get());
    set_option(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set_option(easy, CURLOPT_WRITEDATA, transfer.get());
    set_option(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    set_option(easy, CURLOPT_XFERINFODATA, transfer.get());
    set_option(easy, CURLOPT_NOPROGRESS, 0L);

    Transfer* running = transfer.get();
    running->worker = std::thread([running] {
        const CURLcode result = curl_easy_perform(running->easy);
        const std::lock_guard lock(running->mutex);
        running->result = result;
        running->finished = true;
        running->changed.notify_all();
    });
    return transfer;
}

}  // namespace

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer, long status)
    : _transfer(std::move(transfer)), _status(status) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

std::size_t HttpResponse::read(char* buffer, std::size_t limit) {
    if (!_transfer || limit == 0) return 0;
    Transfer& transfer = *_transfer;
    std::unique_lock lock(transfer.mutex);
    transfer.changed.wait(lock, [&] { return !transfer.chunks.empty() || transfer.finished; });
    if (transfer.chunks.empty()) {
        if (transfer.result != CURLE_OK) throw transfer.failure();
        return 0;
    }
    const std::string& front = transfer.chunks.front();
    const std::size_t count = std::min(limit, front.size() - transfer.front_used);
    std::memcpy(buffer, front.data() + transfer.front_used, count);
    transfer.front_used += count;
    transfer.queued -= count;
    if (transfer.front_used == front.size()) {
        transfer.chunks.pop_front();
        transfer.front_used = 0;
    }
    transfer.changed.notify_all();
    return count;
}

void HttpResponse::close() { _transfer.reset(); }

HttpClient::HttpClient(HttpOptions options) : _options(std::move(options)) { initialize_curl(); }

HttpResponse HttpClient::get(std::string url, const std::vector<std::string>& headers,
                             const TrustedRedirect& redirects, const TransferLimits& limits) const {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limits.deadline.count() > 0) deadline = std::chrono::steady_clock::now() + limits.deadline;
    for (int redirects_followed = 0;; ++redirects_followed) {
        std::unique_ptr<Transfer> transfer = start_transfer(url, headers, _options, limits, deadline);
        long status = 0;
        std::string location;
        {
            std::unique_lock lock(transfer->mutex);
            transfer->changed.wait(lock, [&] { return transfer->headers_done || transfer->finished; });
            if (!transfer->headers_done) throw transfer->failure();
            status = transfer->status;
            if (!transfer->location.empty()) location = resolve_location(url, transfer->location);
        }
        if (is_redirect(status) && !location.empty()) {
            transfer.reset();  // this response's body is of no use
            if (redirects_followed == max_redirects) {
                throw Failure("O servidor de atualização redirecionou o pedido vezes demais.");
            }
            redirects.redirect_request(location);
            url = std::move(location);
            continue;
        }
        if (status < 200 || status > 299) {
            throw Failure("O servidor de atualização respondeu com o status HTTP " + std::to_string(status) + ".");
        }
        return HttpResponse(std::move(transfer), status);
    }
}

}  // namespace tolvane::updater
