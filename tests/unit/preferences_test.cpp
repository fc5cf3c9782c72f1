#include "app/preferences.h"

#include <gtest/gtest.h>

namespace tolvane::app {
namespace {

TEST(Preferences, ReadsTheSoundPreferenceByTruthValue) {
    struct Case {
        const char* text;
        bool muted;
    };
    const Case cases[] = {
        {R"({"audio_muted": true})", true},     {R"({"audio_muted": false})", false},
        {R"({"audio_muted": 1})", true},        {R"({"audio_muted": 0})", false},
        {R"({"audio_muted": 0.5})", true},      {R"({"audio_muted": 0.0})", false},
        {R"({"audio_muted": "no"})", true},     {R"({"audio_muted": ""})", false},
        {R"({"audio_muted": [0]})", true},      {R"({"audio_muted": []})", false},
        {R"({"audio_muted": {"a": 1}})", true}, {R"({"audio_muted": {}})", false},
        {R"({"audio_muted": null})", false},    {R"({})", false},
        {R"([true])", false},                   {"\xEF\xBB\xBF{\"audio_muted\": true}", false},
        {R"({"audio_muted": tru)", false},      {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(read_audio_muted(c.text), c.muted) << c.text;
}

TEST(Preferences, WritesOneLineWithoutFinalLineBreak) {
    EXPECT_EQ(preferences_text(true), R"({"audio_muted":true})");
    EXPECT_EQ(preferences_text(false), R"({"audio_muted":false})");
    EXPECT_TRUE(read_audio_muted(preferences_text(true)));
}

}  // namespace
}  // namespace tolvane::app
