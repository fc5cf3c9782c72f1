#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "toolkit/app_files.h"

namespace tolvane::toolkit {
namespace {

namespace fs = std::filesystem;

TEST(AppFiles, OnlyTheAppPagesMessagesAreHeard) {
    const struct {
        const char* shown;
        bool heard;
    } cases[] = {
        {"app://local/index.html", true},
        {"app://local/index.html#resultado", true},
        {"APP://local/index.html?x=1", true},
        {"app://local", true},
        // Any other document the view may show while a message arrives.
        {nullptr, false},
        {"", false},
        {"about:blank", false},
        {"https://www.orlimgames.com.br/loja", false},
        {"app://localhost/index.html", false},
        {"app://local@evil.example/index.html", false},
        {"app://local:8080/index.html", false},
        {"file:///opt/tolvane/index.html", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_is_from_app_page(c.shown), c.heard) << (c.shown != nullptr ? c.shown : "(nothing)");
    }
}

TEST(AppFiles, StayInsideTheProgramFolder) {
    const fs::path base = "/opt/tolvane";
    struct Case {
        std::string address;
        std::optional<fs::path> expected;
    };
    const std::vector<Case> cases = {
        {"app://local/index.html", base / "index.html"},
        {"app://local/js/app.js?v=2#top", base / "js" / "app.js"},
        {"app://local/artwork/EP01.png", base / "artwork" / "EP01.png"},
        {"app://local/sons/a%C3%A7%C3%A3o%201.wav", base / "sons" / fs::path(u8"ação 1.wav")},  // UTF-8, encoded
        // Dot segments, plain or encoded, in any case.
        {"app://local/../etc/passwd", std::nullopt},
        {"app://local/js/../../etc/passwd", std::nullopt},
        {"app://local/%2e%2e/etc/passwd", std::nullopt},
        {"app://local/%2E%2E/etc/passwd", std::nullopt},
        {"app://local/.%2e/etc/passwd", std::nullopt},
        {"app://local/./index.html", std::nullopt},
        // An encoded separator would hide a segment from the split.
        {"app://local/js%2F..%2F..%2Fetc%2Fpasswd", std::nullopt},
        {"app://local/..%5C..%5Cwindows%5Cwin.ini", std::nullopt},
        {"app://local/js\\..\\..\\secret", std::nullopt},
        // Absolute paths: an empty segment would make the rest absolute.
        {"app://local//etc/passwd", std::nullopt},
        {"app://local/%2Fetc/passwd", std::nullopt},
        {"app://local/C:/Windows/win.ini", std::nullopt},
        {"app://local/C%3A%5CWindows%5Cwin.ini", std::nullopt},
        {"app://local/index.html:stream", std::nullopt},  // an NTFS stream
        // Broken or odd bytes.
        {"app://local/index.html%00.png", std::nullopt},
        {"app://local/%zzindex.html", std::nullopt},
        {"app://local/index.html%2", std::nullopt},
        {"app://local/%FF.html", std::nullopt},
        // Not a file of the app origin.
        {"app://local/", std::nullopt},
        {"app://local/js/", std::nullopt},
        {"app://local", std::nullopt},
        {"app://localhost/index.html", std::nullopt},
        {"app://outro/index.html", std::nullopt},
        {"file:///opt/tolvane/index.html", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app_file(base, app_origin, c.address), c.expected) << c.address;
    }
}

// The payload goes between the slot's tags and nowhere else, and no text in it can end the block
// or open markup: the parser sees no '<' in it at all, and JSON reads it back as it was.
TEST(AppFiles, TheStartPayloadIsPlacedInItsSlotAndCannotLeaveIt) {
    const std::string slot(start_payload_slot);
    const std::string page = "<head>\n" + slot + "\n<script>read()</script>\n</head>";
    const struct {
        std::string document;
        std::string payload;
        std::string served;
    } cases[] = {
        {page, R"({"a":1})", R"(<head>
<script type="application/json" id="tolvane-start">{"a":1}</script>
<script>read()</script>
</head>)"},
        {page, R"({"e":"</script><!-- <script>alert(1)</script>"})",
         "<head>\n<script type=\"application/json\" id=\"tolvane-start\">"
         R"({"e":"\u003c/script>\u003c!-- \u003cscript>alert(1)\u003c/script>"})"
         "</script>\n<script>read()</script>\n</head>"},
        // Nothing to place, or no place for it: the document as it was.
        {page, "", page},
        {"<head><script>read()</script></head>", R"({"a":1})", "<head><script>read()</script></head>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(with_start_payload(c.document, c.payload), c.served) << c.payload;
    }
}

TEST(AppFiles, MediaTypesLetTheEngineRunModulesAndShowFiles) {
    EXPECT_EQ(media_type("index.html"), "text/html");
    EXPECT_EQ(media_type("js/app.js"), "text/javascript");
    EXPECT_EQ(media_type("js/app.mjs"), "text/javascript");
    EXPECT_EQ(media_type("css/app.CSS"), "text/css");
    EXPECT_EQ(media_type("catalogo.json"), "application/json");
    EXPECT_EQ(media_type("artwork/EP01.png"), "image/png");
    EXPECT_EQ(media_type("icone.svg"), "image/svg+xml");
    EXPECT_EQ(media_type("LEIAME"), "application/octet-stream");
}

}  // namespace
}  // namespace tolvane::toolkit
