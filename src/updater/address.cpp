#include "updater/address.h"

#include <memory>

#include <curl/curl.h>

#include "core/failure.h"
#include "core/utf8.h"

namespace tolvane::updater {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A part of the URL, or nullopt when the URL has none.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

}  // namespace

std::optional<AddressParts> parse_address(std::string_view url) {
    const std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) throw std::bad_alloc();
    // A NUL inside the text would cut it short for libcurl, and then the checked address would
    // not be the one given.
    if (url.find('\0') != std::string_view::npos) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    const auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
    const auto host = url_part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    const auto user = url_part(handle.get(), CURLUPART_USER);
    const auto password = url_part(handle.get(), CURLUPART_PASSWORD);
    AddressParts parts;
    parts.scheme = unicode_lower(*scheme);
    parts.host = unicode_lower(*host);
    parts.has_credentials = (user && !user->empty()) || (password && !password->empty());
    return parts;
}

bool is_allowed_address(std::string_view url, const HostSet& hosts) {
    const auto parts = parse_address(url);
    return parts && parts->scheme == "https" && hosts.contains(parts->host) && !parts->has_credentials;
}

void TrustedRedirect::redirect_request(std::string_view address) const {
    const auto parts = parse_address(address);
    if (!parts || parts->scheme != "https" || !hosts.contains(parts->host)) {
        throw Failure(std::string(redirect_refused_message));
    }
}

}  // namespace tolvane::updater
