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
#include "core/utf8.h"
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
    case TransportFault::bad_response: return "o servidor enviou uma resposta inválida";
    case TransportFault::setup:
    case TransportFault::other: break;
    }
    // The stack's own words are English and mean nothing to the user: they stay out of the text.
    return "ocorreu uma falha inesperada na conexão";
}

bool is_field(const std::pair<std::string, std::string>& field, std::string_view name) {
    return ascii_iequals(field.first, name);
}

// A Content-Length value: digits only, or a list of equal ones ("42, 42"), which a proxy may
// leave after joining two copies of the field.
std::optional<std::uint64_t> content_length_value(std::string_view text) {
    std::optional<std::uint64_t> value;
    for (;;) {
        const std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (item.empty() || item.size() > 15) return std::nullopt;  // 15 digits: far past any installer
        std::uint64_t number = 0;
        for (const char digit : item) {
            if (digit < '0' || digit > '9') return std::nullopt;
            number = number * 10 + static_cast<std::uint64_t>(digit - '0');
        }
        if (value && *value != number) return std::nullopt;
        value = number;
        if (comma == std::string_view::npos) return value;
        text.remove_prefix(comma + 1);
    }
}

// How the body of `head` ends, by rules both transports are held to. Every body the channel takes
// announces its length, so that a body cut short is told from a whole one by counting, on every
// system: WinHTTP takes a chunked body cut off before its last chunk, or one with a broken chunk,
// for a whole one, and a body that runs to the close cannot be told from a cut one at all. So a
// transfer coding of any kind is refused (chunked included: the update server serves two static
// files, and any other coding would hand over bytes that are not the ones the digest was made
// of), as are two lengths that differ and two Locations, which leave it open which one counts.
struct Framing {
    bool valid = true;
    std::optional<std::uint64_t> length;  // Content-Length
    std::string location;                 // "" when there is none
};

Framing framing_of(const ResponseHead& head) {
    Framing framing;
    bool has_length = false;
    int locations = 0;
    for (const auto& field : head.fields) {
        if (field.first.empty()) {
            framing.valid = false;  // a line that is no field
        } else if (is_field(field, "content-length")) {
            const std::optional<std::uint64_t> value = content_length_value(field.second);
            if (!value || (has_length && framing.length != value)) framing.valid = false;
            framing.length = value;
            has_length = true;
        } else if (is_field(field, "transfer-encoding")) {
            framing.valid = false;
        } else if (is_field(field, "location")) {
            ++locations;
            framing.location = field.second;
        }
    }
    if (locations > 1) framing.valid = false;
    // A response with a body must say how long it is; one that never has a body need not.
    const bool bodiless = head.status == 204 || head.status == 304;
    if (bodiless) framing.length = 0;
    else if (!has_length && head.status >= 200 && head.status <= 299) framing.valid = false;
    return framing;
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
    bool bad_response = false;                 // the head broke the framing rules
    std::optional<std::uint64_t> body_length;  // from Content-Length
    std::uint64_t body_received = 0;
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
        if (bad_response) return Failure("Falha na comunicação com o servidor de atualização: o servidor enviou uma resposta inválida.");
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

    void headers(ResponseHead head) override {
        const std::lock_guard lock(mutex);
        last_heard = std::chrono::steady_clock::now();
        if (headers_done || bad_response) return;  // trailers
        const Framing framing = framing_of(head);
        if (!framing.valid) {
            // The transfer ends here; the waiting get() sees it finished without headers.
            bad_response = true;
            cancelled = true;
            changed.notify_all();
            return;
        }
        headers_done = true;
        status = head.status;
        location = framing.location;
        body_length = framing.length;
        changed.notify_all();
    }

    // Under `mutex`, once the transport has ended: what the transfer came to, by the client's
    // rules. A body that stopped short of its Content-Length was cut off, whatever the stack made
    // of it; one that reached it is whole, even when the transfer was ended right after.
    TransportResult outcome(TransportResult reported) const {
        if (bad_response) return {TransportFault::bad_response, {}};
        if (headers_done && body_length) {
            if (body_received == *body_length && !timed_out && !too_slow) return {};
            if (reported.fault == TransportFault::none) return {TransportFault::interrupted, {}};
        }
        return reported;
    }

    bool body(const char* data, std::size_t length) override {
        const auto wait_began = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex);
        reader_behind = true;
        changed.wait(lock, [&] { return queued < queue_capacity || cancelled; });
        reader_behind = false;
        if (cancelled) return false;
        // Past its Content-Length the body is over: the rest is no part of it.
        bool complete = false;
        if (body_length) {
            const std::uint64_t room = *body_length - body_received;
            if (length >= room) {
                length = static_cast<std::size_t>(room);
                complete = true;
            }
        }
        body_received += length;
        if (length > 0) chunks.emplace_back(data, length);
        queued += length;
        changed.notify_all();
        // After any wait for room in the queue: time the reader took is no silence of the server,
        // nor slowness.
        last_heard = std::chrono::steady_clock::now();
        window_start += last_heard - wait_began;
        window_bytes += length;
        return !complete;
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
        running->result = running->outcome(std::move(result));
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
