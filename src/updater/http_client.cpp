#include "updater/http_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "core/failure.h"
#include "core/uri.h"
#include "updater/http_transport.h"

namespace tolvane::updater {

namespace {

constexpr int max_redirects = 10;
// The queue between the transport's thread and the reader holds about this much before the
// transport has to wait: enough to keep both sides busy, small beside an installer.
constexpr std::size_t queue_capacity = 8 * 131072;

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string describe(const TransportResult& result) {
    switch (result.fault) {
    case TransportFault::host_not_found: return "o endereço do servidor não foi encontrado";
    case TransportFault::cannot_connect: return "não foi possível conectar ao servidor";
    case TransportFault::timed_out: return "o servidor não respondeu a tempo";
    case TransportFault::untrusted_certificate: return "o certificado do servidor não é confiável";
    case TransportFault::secure_channel: return "a conexão segura não pôde ser estabelecida";
    case TransportFault::none:  // a body that ended before its headers
    case TransportFault::stopped:
    case TransportFault::interrupted: return "a conexão foi interrompida";
    case TransportFault::setup:
    case TransportFault::other: break;
    }
    return result.detail;
}

// Only https with a host ever reaches a transport.
std::optional<Uri> https_address(std::string_view text) {
    std::optional<Uri> address = parse_uri(text);
    if (!address || address->scheme != "https" || address->host.empty()) return std::nullopt;
    return address;
}

}  // namespace

// One request: the transport runs it on `worker` and reports here; the reader takes the body from
// the queue. Also the keeper of the client's time rules, which every transport asks through
// must_stop.
struct HttpResponse::Transfer final : TransferSink {
    TransportRequest request;
    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    std::condition_variable changed;  // data queued, data taken, headers in, transfer ended
    // The silence allowed, when the server was last heard from (or the connection made), and
    // whether the silence ran out.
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
    bool reader_behind = false;  // body() waits for room in the queue

    std::deque<std::string> chunks;
    std::size_t front_used = 0;  // bytes of chunks.front() already read
    std::size_t queued = 0;      // bytes in `chunks` not yet read
    bool headers_done = false;
    long status = 0;
    std::string location;  // the Location header of the final header block, maybe relative
    bool finished = false;
    TransportResult result;

    std::thread worker;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    ~Transfer() override { stop(); }

    void stop() {
        cancelled = true;
        {
            const std::lock_guard lock(mutex);  // no wake-up lost between a waiter's check and its wait
        }
        changed.notify_all();
        if (worker.joinable()) worker.join();
    }

    // Under `mutex`.
    Failure failure() const {
        if (too_slow) {
            return Failure("Falha na comunicação com o servidor de atualização: o servidor enviou os dados devagar demais.");
        }
        if (timed_out) return Failure("Falha na comunicação com o servidor de atualização: o servidor não respondeu a tempo.");
        if (result.fault == TransportFault::setup) return Failure(result.detail);
        return Failure("Falha na comunicação com o servidor de atualização: " + describe(result) + ".");
    }

    void connected() override {
        const std::lock_guard lock(mutex);
        last_heard = std::chrono::steady_clock::now();
        window_start = last_heard;
    }

    void heard() override {
        const std::lock_guard lock(mutex);
        last_heard = std::chrono::steady_clock::now();
    }

    void headers(long code, std::string location_header) override {
        const std::lock_guard lock(mutex);
        last_heard = std::chrono::steady_clock::now();
        if (headers_done) return;  // trailers
        headers_done = true;
        status = code;
        location = std::move(location_header);
        changed.notify_all();
    }

    bool body(const char* data, std::size_t length) override {
        const auto wait_began = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex);
        reader_behind = true;
        changed.wait(lock, [&] { return queued < queue_capacity || cancelled; });
        reader_behind = false;
        if (cancelled) return false;
        chunks.emplace_back(data, length);
        queued += length;
        changed.notify_all();
        // After any wait for room in the queue: time the reader took is no silence of the server,
        // nor slowness.
        last_heard = std::chrono::steady_clock::now();
        window_start += last_heard - wait_began;
        window_bytes += length;
        return true;
    }

    bool must_stop() override {
        if (cancelled) return true;
        const std::lock_guard lock(mutex);
        // Time the reader takes is no silence of the server, nor slowness (a transport that asks
        // from another thread can ask while body() waits for room).
        if (reader_behind) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_heard > timeout || (deadline && now > *deadline)) {
            timed_out = true;
            return true;
        }
        if (slowest_rate > 0 && window_start != std::chrono::steady_clock::time_point{} &&
            now - window_start >= slow_period) {
            const double seconds = std::chrono::duration<double>(slow_period).count();
            if (static_cast<double>(window_bytes) < static_cast<double>(slowest_rate) * seconds) {
                too_slow = true;
                return true;
            }
            window_start = now;
            window_bytes = 0;
        }
        return false;
    }
};

namespace {

using Transfer = HttpResponse::Transfer;

std::unique_ptr<Transfer> start_transfer(const Uri& address, const std::vector<std::string>& headers,
                                         const HttpOptions& options, const TransferLimits& limits,
                                         std::optional<std::chrono::steady_clock::time_point> deadline) {
    auto transfer = std::make_unique<Transfer>();
    TransportRequest& request = transfer->request;
    request.address = address;
    request.headers = headers;
    request.test_authorities_pem = options.test_authorities_pem;
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(options.timeout);
    request.connect_timeout = request.timeout;
    if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        request.connect_timeout = std::clamp(left, std::chrono::milliseconds(1), request.connect_timeout);
    }
    transfer->timeout = options.timeout;
    transfer->deadline = deadline;
    transfer->slowest_rate = limits.slowest_rate;
    transfer->slow_period = limits.slow_period;
    // Until the connection is made, the connect time-out decides.
    transfer->last_heard = std::chrono::steady_clock::now();

    Transfer* running = transfer.get();
    running->worker = std::thread([running] {
        TransportResult result;
        try {
            result = run_transfer(running->request, *running);
        } catch (const Failure& failure) {
            result = {TransportFault::setup, failure.what()};
        } catch (const std::exception& failure) {
            result = {TransportFault::other, failure.what()};
        }
        const std::lock_guard lock(running->mutex);
        running->result = std::move(result);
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
        if (transfer.result.fault != TransportFault::none) throw transfer.failure();
        return 0;
    }
    // Everything queued, up to `limit`: a transport hands the body over in pieces as small as one
    // TLS record (16 KiB), and a reader that wrote and hashed each piece on its own would pay a
    // system call and a wake-up per record.
    std::size_t count = 0;
    while (count < limit && !transfer.chunks.empty()) {
        const std::string& front = transfer.chunks.front();
        const std::size_t taken = std::min(limit - count, front.size() - transfer.front_used);
        std::memcpy(buffer + count, front.data() + transfer.front_used, taken);
        count += taken;
        transfer.front_used += taken;
        if (transfer.front_used == front.size()) {
            transfer.chunks.pop_front();
            transfer.front_used = 0;
        }
    }
    transfer.queued -= count;
    transfer.changed.notify_all();
    return count;
}

void HttpResponse::close() { _transfer.reset(); }

HttpClient::HttpClient(HttpOptions options) : _options(std::move(options)) {
    prepare_transport(_options.test_authorities_pem);
}

HttpResponse HttpClient::get(std::string url, const std::vector<std::string>& headers,
                             const TrustedRedirect& redirects, const TransferLimits& limits) const {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limits.deadline.count() > 0) deadline = std::chrono::steady_clock::now() + limits.deadline;
    std::optional<Uri> address = https_address(url);
    if (!address) throw Failure(std::string(unauthorized_address_message));
    for (int redirects_followed = 0;; ++redirects_followed) {
        std::unique_ptr<Transfer> transfer = start_transfer(*address, headers, _options, limits, deadline);
        long status = 0;
        std::string location;
        {
            std::unique_lock lock(transfer->mutex);
            transfer->changed.wait(lock, [&] { return transfer->headers_done || transfer->finished; });
            if (!transfer->headers_done) throw transfer->failure();
            status = transfer->status;
            location = transfer->location;
        }
        if (is_redirect(status) && !location.empty()) {
            transfer.reset();  // this response's body is of no use
            if (redirects_followed == max_redirects) {
                throw Failure("O servidor de atualização redirecionou o pedido vezes demais.");
            }
            // The new address is read by the same rules as every other, and the parts the filter
            // approved are the parts the next request goes to.
            const std::optional<std::string> next = resolve_reference(url, location);
            if (!next) throw Failure(std::string(redirect_refused_message));
            redirects.redirect_request(*next);
            address = https_address(*next);
            if (!address) throw Failure(std::string(redirect_refused_message));
            url = *next;
            continue;
        }
        if (status < 200 || status > 299) {
            throw Failure("O servidor de atualização respondeu com o status HTTP " + std::to_string(status) + ".");
        }
        return HttpResponse(std::move(transfer), status);
    }
}

}  // namespace tolvane::updater
