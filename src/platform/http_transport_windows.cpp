// The HTTPS transport over WinHTTP (Windows): the system's proxy settings, its certificate store
// and its TLS, in synchronous calls on the transfer's own thread.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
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
constexpr std::chrono::milliseconds watch_interval{200};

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
    case WSAECONNABORTED:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return TransportFault::interrupted;
    case ERROR_WINHTTP_OPERATION_CANCELLED:
    case ERROR_INVALID_HANDLE: return TransportFault::stopped;
    default: return TransportFault::other;
    }
}

// Asks the sink a few times a second whether the transfer must end and, when it must, closes the
// request, which ends the WinHTTP call that waits (the only way to end a synchronous one early).
class Watchdog {
public:
    Watchdog(TransferSink& sink, HINTERNET request) : _sink(sink), _request(request), _thread([this] { watch(); }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() { finish(); }

    // Ends the watch; true when the watchdog closed the request (it must not be closed again).
    bool finish() {
        {
            const std::lock_guard lock(_mutex);
            _done = true;
        }
        _changed.notify_all();
        if (_thread.joinable()) _thread.join();
        return _fired;
    }

private:
    void watch() {
        std::unique_lock lock(_mutex);
        while (!_done) {
            _changed.wait_for(lock, watch_interval, [this] { return _done; });
            if (_done) break;
            lock.unlock();
            const bool stop = _sink.must_stop();
            lock.lock();
            if (stop && !_done) {
                _fired = true;
                WinHttpCloseHandle(_request);
                break;
            }
        }
    }

    TransferSink& _sink;
    HINTERNET _request;
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _done = false;
    bool _fired = false;
    std::thread _thread;
};

// The certificate problems WinHTTP reports through its status callback, whatever error the failing
// call then gives (a handshake refused for an unknown authority can come back as a channel error).
constexpr DWORD certificate_flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT |
                                    WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA |
                                    WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID |
                                    WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID |
                                    WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE;

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
    if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || context == 0 || information == nullptr ||
        length < sizeof(DWORD)) {
        return;
    }
    *reinterpret_cast<DWORD*>(context) |= *static_cast<const DWORD*>(information);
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

// A header of the response, or "" when it has none.
std::string response_header(HINTERNET request, DWORD query) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return "";
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return "";
    }
    text.resize(size / sizeof(wchar_t));
    return narrow(text);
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

    // The system's proxy settings: automatic ones where Windows has them (8.1 and later), else the
    // configured ones.
    Handle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        session.value = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    }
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
    // Headers that never come end the request too (WinHTTP's own limit for them is 90 s).
    DWORD response_ms = static_cast<DWORD>(wait_ms);
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms)) {
        return {TransportFault::setup, "Não foi possível configurar o cliente HTTPS."};
    }
    // Synchronous calls report on the calling thread, so the flags are this function's own.
    DWORD secure_failure = 0;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secure_failure);
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        WinHttpSetStatusCallback(handle, on_status, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK) {
        return {TransportFault::setup, "Não foi possível configurar o cliente HTTPS."};
    }
    if (!extra_headers.empty() &&
        !WinHttpAddRequestHeaders(handle, extra_headers.c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return {TransportFault::setup, "Não foi possível configurar o cliente HTTPS."};
    }

    Watchdog watchdog(sink, handle);
    const auto outcome = [&](TransportResult result) {
        if (watchdog.finish()) {
            request_handle.value = nullptr;  // the watchdog closed it
            return TransportResult{TransportFault::stopped, {}};
        }
        return result;
    };

    // Sending connects, with its TLS handshake: the certificate is checked against the system's
    // store, its name against the host, and no check is ever switched off.
    if (!WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        return outcome(failed(GetLastError(), "WinHttpSendRequest", secure_failure));
    }
    sink.connected();
    if (!WinHttpReceiveResponse(handle, nullptr)) return outcome(failed(GetLastError(), "WinHttpReceiveResponse", secure_failure));
    sink.heard();

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return outcome(failed(GetLastError(), "WinHttpQueryHeaders"));
    }
    sink.headers(static_cast<long>(status), response_header(handle, WINHTTP_QUERY_LOCATION));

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
