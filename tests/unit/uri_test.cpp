// The one address reader of both systems. Plain GoogleTest and the portable header only: the same
// tables run in the Windows test binary.
#include "core/uri.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

// The expected parts are written with designated initializers; GCC warns about every member one
// leaves at its default, which is the point of writing them so.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

namespace tolvane {

// Failures show the parts, not the struct's bytes.
void PrintTo(const Uri& uri, std::ostream* out) {
    const auto optional = [](const std::optional<std::string>& text) {
        return text ? "\"" + *text + "\"" : std::string("none");
    };
    *out << "{scheme \"" << uri.scheme << "\", authority " << uri.has_authority << ", user_info "
         << optional(uri.user_info) << ", host \"" << uri.host << "\"" << (uri.host_is_ip_literal ? " [literal]" : "")
         << ", port \"" << uri.port << "\", path \"" << uri.path << "\", query " << optional(uri.query)
         << ", fragment " << optional(uri.fragment) << "}";
}

namespace {

using namespace std::string_literals;

// "http://" + host + path, as read.
Uri http(std::string host, std::string path = "/") {
    return Uri{.scheme = "http", .has_authority = true, .host = std::move(host), .path = std::move(path)};
}

Uri literal(std::string host) {
    Uri uri = http(std::move(host));
    uri.host_is_ip_literal = true;
    return uri;
}

TEST(ParseUri, ReadsEachPartByTheGrammarAndRefusesEverythingElse) {
    struct Case {
        std::string text;
        std::optional<Uri> parts;  // none: refused
    };
    const Case cases[] = {
        {"http://a.example/x", http("a.example", "/x")},
        {"HTTPS://WWW.Example.COM:8443/P/Q?A=B#Frag",
         Uri{.scheme = "https", .has_authority = true, .host = "www.example.com", .port = "8443", .path = "/P/Q",
             .query = "A=B", .fragment = "Frag"}},

        // Where the host is when "@", ":" and "#" try to move it.
        {"https://ana:a:b@host.example/",
         Uri{.scheme = "https", .has_authority = true, .user_info = "ana:a:b", .host = "host.example", .path = "/"}},
        {"https://good.example@evil.test/",
         Uri{.scheme = "https", .has_authority = true, .user_info = "good.example", .host = "evil.test", .path = "/"}},
        {"https://good.example:443@evil.test/",
         Uri{.scheme = "https", .has_authority = true, .user_info = "good.example:443", .host = "evil.test", .path = "/"}},
        {"https://@host.example/", Uri{.scheme = "https", .has_authority = true, .user_info = "", .host = "host.example", .path = "/"}},
        {"https://a@b@evil.test/", std::nullopt},
        {"https://evil.test#@good.example/",
         Uri{.scheme = "https", .has_authority = true, .host = "evil.test", .fragment = "@good.example/"}},
        {"https://evil.test?@good.example/",
         Uri{.scheme = "https", .has_authority = true, .host = "evil.test", .query = "@good.example/"}},
        {"https://evil.test/@good.example", Uri{.scheme = "https", .has_authority = true, .host = "evil.test", .path = "/@good.example"}},
        {"https://evil.test/a?b#c?d@e", Uri{.scheme = "https", .has_authority = true, .host = "evil.test", .path = "/a",
                                            .query = "b", .fragment = "c?d@e"}},
        {"https://evil.test/a#b#c", std::nullopt},
        {"https://host.example?#", Uri{.scheme = "https", .has_authority = true, .host = "host.example", .query = "", .fragment = ""}},

        // IP literals: brackets off, hex in lower case; only the grammar's forms.
        {"http://[::1]:8080/", Uri{.scheme = "http", .has_authority = true, .host = "::1", .host_is_ip_literal = true,
                                    .port = "8080", .path = "/"}},
        {"http://[2001:DB8::A]/", literal("2001:db8::a")},
        {"http://[1:2:3:4:5:6:7:8]/", literal("1:2:3:4:5:6:7:8")},
        {"http://[1:2:3:4:5:6:192.0.2.1]/", literal("1:2:3:4:5:6:192.0.2.1")},
        {"http://[::ffff:192.0.2.1]/", literal("::ffff:192.0.2.1")},
        {"http://[1:2:3:4:5:6:7::]/", literal("1:2:3:4:5:6:7::")},
        {"http://[::]/", literal("::")},
        {"http://[v7.Host:1]/", literal("v7.host:1")},
        {"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
        {"http://[1:2:3:4:5:6:7]/", std::nullopt},
        {"http://[1:2:3:4:5:6:7::8]/", std::nullopt},  // "::" stands for at least one group
        {"http://[1:2:3:4:5:6::1.2.3.4]/", std::nullopt},
        {"http://[1::2::3]/", std::nullopt},
        {"http://[:1::]/", std::nullopt},
        {"http://[12345::]/", std::nullopt},
        {"http://[::1.2.3.256]/", std::nullopt},
        {"http://[::255.255.255.255]/", literal("::255.255.255.255")},  // 255 is the largest octet
        {"http://[::ffff:255.0.0.1]/", literal("::ffff:255.0.0.1")},
        {"http://[::01.2.3.4]/", std::nullopt},
        {"http://[::1.2.3.4:5]/", std::nullopt},  // an IPv4 address only last
        {"http://[::1%25eth0]/", std::nullopt},   // zone ids are not RFC 3986
        {"http://[v.x]/", std::nullopt},
        {"http://[vF.]/", std::nullopt},
        {"http://[::1/", std::nullopt},
        {"http://[::1]x/", std::nullopt},
        {"http://::1/", std::nullopt},
        {"http://a[1]/", std::nullopt},

        // IPv4 and names that look like numbers: kept as written, never rewritten as an address.
        {"http://192.0.2.1/", http("192.0.2.1")},
        {"http://0x7f000001/", http("0x7f000001")},
        {"http://127.1/", http("127.1")},

        // Ports: digits, possibly none.
        {"http://a:/", http("a")},
        {"http://a:8080", Uri{.scheme = "http", .has_authority = true, .host = "a", .port = "8080"}},
        {"http://a:80a/", std::nullopt},
        {"http://a:-1/", std::nullopt},
        {"http://a:1:2/", std::nullopt},

        // Percent-encoding: "%" and two hex digits, left encoded.
        {"http://a/%7e%2F?%41#%3a", Uri{.scheme = "http", .has_authority = true, .host = "a", .path = "/%7e%2F",
                                         .query = "%41", .fragment = "%3a"}},
        {"http://%41.example/", http("%41.example")},
        {"http://user%40x@a/", Uri{.scheme = "http", .has_authority = true, .user_info = "user%40x", .host = "a", .path = "/"}},
        {"http://a/%", std::nullopt},
        {"http://a/%4", std::nullopt},
        {"http://a/%zz", std::nullopt},
        {"http://a/?%g0", std::nullopt},
        {"http://a/#%", std::nullopt},
        {"http://a%/", std::nullopt},
        {"http://a%@b/", std::nullopt},

        // Bytes no URI holds, wherever they stand.
        {"https://evil.test\\@good.example/", std::nullopt},
        {"http://a/b\\c", std::nullopt},
        {"http://a/b c", std::nullopt},
        {"http://a b/", std::nullopt},
        {" http://a/", std::nullopt},
        {"http://a/\t", std::nullopt},
        {"http://a/\r\n", std::nullopt},
        {"http://a/\x01", std::nullopt},
        {"http://a/\x7f", std::nullopt},
        {"https://good.example\0.evil.test/"s, std::nullopt},
        {"https://good.example/\0"s, std::nullopt},
        {"https://a\0"s, std::nullopt},
        {"https://exemplo.com.br/a\xc3\xa7\xc3\xa3o", std::nullopt},
        {"https://a\xc3\xa7\xc3\xa3o.example/", std::nullopt},
        {"http://a/\xff", std::nullopt},
        {"http://a/[x]", std::nullopt},
        {"http://a/?[", std::nullopt},
        {"http://a/#]", std::nullopt},
        {"http://a/\"<>^`{|}", std::nullopt},

        // Without a host, or without an authority at all.
        {"file:///x", Uri{.scheme = "file", .has_authority = true, .path = "/x"}},
        {"https:///x", Uri{.scheme = "https", .has_authority = true, .path = "/x"}},
        {"https:host.example", Uri{.scheme = "https", .path = "host.example"}},
        {"mailto:a@b", Uri{.scheme = "mailto", .path = "a@b"}},
        {"urn:isbn:0451450523", Uri{.scheme = "urn", .path = "isbn:0451450523"}},
        {"x:", Uri{.scheme = "x"}},
        {"A1+b-c.d://h/", Uri{.scheme = "a1+b-c.d", .has_authority = true, .host = "h", .path = "/"}},

        // Relative references and texts with no scheme have no parts.
        {"//host.example/", std::nullopt},
        {"/a/b", std::nullopt},
        {"a/b", std::nullopt},
        {"?q", std::nullopt},
        {"#f", std::nullopt},
        {"", std::nullopt},
        {":x", std::nullopt},
        {"1http://a/", std::nullopt},
        {"ht tp://a/", std::nullopt},
        {"-x:y", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_uri(c.text), c.parts) << testing::PrintToString(c.text);
}

TEST(ParseUriReference, ReadsRelativeReferencesButNotAColonInTheirFirstSegment) {
    struct Case {
        std::string text;
        std::optional<Uri> parts;
    };
    const Case cases[] = {
        {"//Host.Example:1/p", Uri{.has_authority = true, .host = "host.example", .port = "1", .path = "/p"}},
        {"/a?q", Uri{.path = "/a", .query = "q"}},
        {"a/b:c", Uri{.path = "a/b:c"}},
        {"./a:b", Uri{.path = "./a:b"}},
        {"", Uri{}},
        {"HTTP://h", Uri{.scheme = "http", .has_authority = true, .host = "h"}},
        {"a:b", Uri{.scheme = "a", .path = "b"}},
        {"1a:b", std::nullopt},  // neither a scheme nor a first segment
        {":x", std::nullopt},
        {"//a b/", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_uri_reference(c.text), c.parts) << testing::PrintToString(c.text);
}

TEST(ResolveReference, GivesTheRfcExamplesAndRefusesNonUriText) {
    const std::string base = "http://a/b/c/d;p?q";
    struct Case {
        std::string base;
        std::string reference;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        // Section 5.4.1.
        {base, "g:h", "g:h"},
        {base, "g", "http://a/b/c/g"},
        {base, "./g", "http://a/b/c/g"},
        {base, "g/", "http://a/b/c/g/"},
        {base, "/g", "http://a/g"},
        {base, "//g", "http://g"},
        {base, "?y", "http://a/b/c/d;p?y"},
        {base, "g?y", "http://a/b/c/g?y"},
        {base, "#s", "http://a/b/c/d;p?q#s"},
        {base, "g#s", "http://a/b/c/g#s"},
        {base, "g?y#s", "http://a/b/c/g?y#s"},
        {base, ";x", "http://a/b/c/;x"},
        {base, "g;x", "http://a/b/c/g;x"},
        {base, "g;x?y#s", "http://a/b/c/g;x?y#s"},
        {base, "", "http://a/b/c/d;p?q"},
        {base, ".", "http://a/b/c/"},
        {base, "./", "http://a/b/c/"},
        {base, "..", "http://a/b/"},
        {base, "../", "http://a/b/"},
        {base, "../g", "http://a/b/g"},
        {base, "../..", "http://a/"},
        {base, "../../", "http://a/"},
        {base, "../../g", "http://a/g"},
        // Section 5.4.2.
        {base, "../../../g", "http://a/g"},
        {base, "../../../../g", "http://a/g"},
        {base, "/./g", "http://a/g"},
        {base, "/../g", "http://a/g"},
        {base, "g.", "http://a/b/c/g."},
        {base, ".g", "http://a/b/c/.g"},
        {base, "g..", "http://a/b/c/g.."},
        {base, "..g", "http://a/b/c/..g"},
        {base, "./../g", "http://a/b/g"},
        {base, "./g/.", "http://a/b/c/g/"},
        {base, "g/./h", "http://a/b/c/g/h"},
        {base, "g/../h", "http://a/b/c/h"},
        {base, "g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {base, "g;x=1/../y", "http://a/b/c/y"},
        {base, "g?y/./x", "http://a/b/c/g?y/./x"},
        {base, "g?y/../x", "http://a/b/c/g?y/../x"},
        {base, "g#s/./x", "http://a/b/c/g#s/./x"},
        {base, "g#s/../x", "http://a/b/c/g#s/../x"},
        {base, "http:g", "http:g"},  // the strict reading

        // What a redirect brings besides.
        {"https://U@[2001:DB8::1]:8443/a/b#f", "c?d", "https://U@[2001:db8::1]:8443/a/c?d"},
        {"https://h.example", "x", "https://h.example/x"},
        {"https://h.example/a", "//Other.Example", "https://other.example"},
        {"https://h.example/a", "//h.example/x/../y", "https://h.example/y"},
        {"https://h.example/a", "HTTPS://Other.Example/./b/../c", "https://other.example/c"},
        {"https://h.example/a", "https://evil.test#@h.example/", "https://evil.test#@h.example/"},
        {"mailto:a@b", "c", "mailto:c"},
        {"a:/b", ".//c", "a:/.//c"},  // not "a://c", which would name the host "c"

        // Not RFC 3986 text: no result.
        {"/relative/base", "g", std::nullopt},
        {"", "g", std::nullopt},
        {"http://a b/", "g", std::nullopt},
        {base, "g h", std::nullopt},
        {base, "\\\\evil.test\\x", std::nullopt},
        {base, "//evil.test\\@a/", std::nullopt},
        {base, "g\0.evil"s, std::nullopt},
        {base, "1a:b", std::nullopt},
        {base, "%zz", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_reference(c.base, c.reference), c.target)
            << testing::PrintToString(c.base) << " + " << testing::PrintToString(c.reference);
    }
}

TEST(UriToString, WritesBackWhatWasReadWithSchemeAndHostInLowerCase) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"https://user:pw@[2001:db8::1]:8443/p/a?q=1#f", "https://user:pw@[2001:db8::1]:8443/p/a?q=1#f"},
        {"HTTPS://Host.Example/Path?Q#F", "https://host.example/Path?Q#F"},
        {"https://@h/", "https://@h/"},
        {"https://h?#", "https://h?#"},
        {"http://a:/", "http://a/"},
        {"file:///x", "file:///x"},
        {"mailto:a@b", "mailto:a@b"},
        {"http://a/./b/../c", "http://a/./b/../c"},  // only resolving takes dot segments out
    };
    for (const Case& c : cases) {
        const std::optional<Uri> uri = parse_uri(c.text);
        ASSERT_TRUE(uri) << c.text;
        EXPECT_EQ(to_string(*uri), c.written) << c.text;
        EXPECT_EQ(parse_uri(to_string(*uri)), uri) << c.text;
    }
    // Parts made by hand: a path that would read as an authority.
    EXPECT_EQ(to_string(Uri{.scheme = "a", .path = "//c"}), "a:/.//c");
}

}  // namespace
}  // namespace tolvane
