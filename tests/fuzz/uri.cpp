// The one URI reader of both systems. Whatever the text: what it accepts holds only characters a
// URI may hold, with the host in lower case; writing the parts back and reading them again gives
// the same parts; and a resolved reference is a URI, whose dot segments are gone once the
// reference brought a path of its own, so that resolving it against itself then changes nothing. The input is "base\nreference" (a newline is never part of a
// URI), or a reference alone against the RFC's example base.
#include <string>
#include <string_view>

#include "core/uri.h"
#include "fuzz_support.h"

using namespace tolvane;
using fuzzing::require;

namespace {

bool is_uri_character(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f && std::string_view("\"<>\\^`{|}").find(c) == std::string_view::npos;
}

bool has_only_uri_characters(std::string_view text) {
    for (const char c : text) {
        if (!is_uri_character(c)) return false;
    }
    return true;
}

bool has_no_upper_case(std::string_view text) { return text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos; }

void check_parts(std::string_view text, const std::optional<Uri>& uri, std::optional<Uri> (*read)(std::string_view)) {
    if (!uri) return;
    require(has_only_uri_characters(text), "an accepted text holds only URI characters");
    require(has_no_upper_case(uri->scheme) && has_no_upper_case(uri->host), "scheme and host are in lower case");
    require(uri->host_is_ip_literal || uri->host.find_first_of(":@[]/?#") == std::string::npos,
            "a host that is no IP literal holds no delimiter");
    require(read(to_string(*uri)) == uri, "the parts written back read as the same parts");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzing::as_text(data, size);
    check_parts(text, parse_uri(text), parse_uri);
    check_parts(text, parse_uri_reference(text), parse_uri_reference);

    const std::size_t newline = text.find('\n');
    const std::string_view base = newline == std::string_view::npos ? "http://a/b/c/d;p?q" : text.substr(0, newline);
    const std::string_view reference = newline == std::string_view::npos ? text : text.substr(newline + 1);
    const std::optional<std::string> target = resolve_reference(base, reference);
    if (!target) return 0;
    const std::optional<Uri> parts = parse_uri(*target);
    require(parts.has_value(), "a resolved reference is a URI");
    require(to_string(*parts) == *target, "a resolved reference is written as the reader writes it");
    // A reference with no scheme, authority or path takes the base's path as it is, dots and all.
    const std::optional<Uri> read = parse_uri_reference(reference);
    if (!read->scheme.empty() || read->has_authority || !read->path.empty()) {
        require(resolve_reference(*target, *target) == target, "a resolved path has no dot segments left");
    }
    return 0;
}
