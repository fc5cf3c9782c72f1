#include "purchase/url_split.h"

#include <uriparser/Uri.h>

#include "core/utf8.h"

namespace tolvane::purchase {

namespace {

std::string text_of(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) return {};
    return std::string(range.first, range.afterLast);
}

// Frees the parser's own lists however the split ends.
class ParsedUri {
public:
    ParsedUri() = default;
    ~ParsedUri() { uriFreeUriMembersA(&uri); }
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;

    UriUriA uri{};
};

}  // namespace

std::optional<UrlParts> split_url(std::string_view url) {
    ParsedUri parsed;
    const char* error_position = nullptr;
    // The explicit end keeps a NUL inside the text from cutting the address short: the parser
    // refuses it like any other character a URI cannot hold.
    if (uriParseSingleUriExA(&parsed.uri, url.data(), url.data() + url.size(), &error_position) != URI_SUCCESS) {
        return std::nullopt;
    }
    UrlParts parts;
    parts.scheme = text_of(parsed.uri.scheme);
    const std::string user_information = text_of(parsed.uri.userInfo);
    const std::size_t colon = user_information.find(':');
    parts.user_name = user_information.substr(0, colon);
    if (colon != std::string::npos) parts.password = user_information.substr(colon + 1);
    // An RFC 3986 host is ASCII (anything else is percent-encoded), so this only folds A-Z.
    parts.host = unicode_lower(text_of(parsed.uri.hostText));
    parts.port = text_of(parsed.uri.portText);
    return parts;
}

}  // namespace tolvane::purchase
