#include "core/utf8.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(Utf8Validation, AcceptsWellFormedAndRefusesMalformed) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"Ação e Coração", true},
        {"\xF0\x9F\x8E\xAE", true},         // an emoji, four bytes
        {"\xC3", false},                    // cut short
        {"\xC0\xAF", false},                // overlong "/"
        {"\xED\xA0\x80", false},            // a surrogate
        {"\xF4\x90\x80\x80", false},        // past U+10FFFF
        {"abc\x80", false},                 // a lone continuation byte
        {"\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(UnicodeLower, MapsBeyondAscii) {
    EXPECT_EQ(unicode_lower("THE SIMS 4"), "the sims 4");
    EXPECT_EQ(unicode_lower("ÁGUA ÇÃO ÉPICO"), "água ção épico");
    EXPECT_EQ(unicode_lower("ΣΊΜΣ"), "σίμς");  // final sigma, by the full mapping
    EXPECT_EQ(unicode_lower("İ"), "i\xCC\x87");  // dotted capital I expands to two code points
}

TEST(CodePoints, CountAndCutNeverSplitACharacter) {
    EXPECT_EQ(code_point_count("ação"), 4u);
    EXPECT_EQ(cut_to_code_points("ação", 2), "aç");
    EXPECT_EQ(cut_to_code_points("ação", 4), "ação");
    EXPECT_EQ(cut_to_code_points("ação", 10), "ação");
    EXPECT_EQ(cut_to_code_points("ação", 0), "");
    EXPECT_EQ(cut_to_code_points("\xF0\x9F\x8E\xAE!", 1), "\xF0\x9F\x8E\xAE");
}

}  // namespace
}  // namespace tolvane
