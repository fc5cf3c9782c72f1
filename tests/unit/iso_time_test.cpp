#include "core/iso_time.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using namespace std::chrono;

TEST(CheckTime, FormatsUtcWithMicrosecondsOnlyWhenThereAreAny) {
    const sys_days day = year{2024} / March / 5;
    EXPECT_EQ(format_check_time(day + 14h + 7min + 9s + 120500us), "2024-03-05T14:07:09.120500+00:00");
    EXPECT_EQ(format_check_time(day + 14h + 7min + 9s), "2024-03-05T14:07:09+00:00");
    EXPECT_EQ(format_check_time(day + 1us), "2024-03-05T00:00:00.000001+00:00");
    EXPECT_EQ(format_check_time(day + 999ns), "2024-03-05T00:00:00+00:00");  // below a microsecond
    EXPECT_TRUE(is_valid_check_time(format_check_time(system_clock::now())));
}

TEST(CheckTime, AcceptsExactlyTheStoredForms) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"2024-03-05T14:07:09.120500+00:00", true},
        {"2024-03-05T14:07:09+00:00", true},
        {"2024-03-05", true},
        {"2024-03-05 14", true},
        {"2024-03-05x14:07", true},            // any one separator character
        {"2024-03-05é14:07", true},            // also one outside ASCII
        {"2024-03-05T14:07:09.120", true},
        {"2024-03-05T14:07:09-03:00", true},
        {"2024-03-05T14:07:09+05:30:15", true},
        {"2024-03-05T14:07:09+05:30:15.000001", true},
        {"2024-03-05T14+01:00", true},
        {"2024-02-29T00:00:00", true},         // a leap year
        {"0999-03-05T14:07:09+00:00", true},   // any year from 0001
        {"0004-02-29", true},                  // a leap year read as written, not as 1904
        {"0100-02-29", false},                 // a century that is not a leap year
        {"1900-02-29", false},
        {"2000-02-29T00:00:00", true},         // every 400th year is one again
        {"0400-02-29", true},
        {"2024-03-05T14:07:09Z", false},
        {"2024-03-05T14:07:09.1205+00:00", false},  // four digits of fraction
        {"2024-03-05T14:07:09.+00:00", false},
        {"2024-03-05T14:07:09+00", false},
        {"2024-03-05T14:07:09+24:00", false},  // an offset of a whole day
        {"2024-03-05T14:07:09+05:30.000001", false},
        {"2023-02-29T00:00:00", false},
        {"2024-13-01", false},
        {"2024-04-31", false},
        {"0000-01-01", false},
        {"2024-03-05T24:00:00", false},
        {"2024-03-05T14:60", false},
        {"2024-03-05T14:07:60", false},
        {"2024-3-5", false},
        {"2024-03-05T", false},
        {"2024-03-05TT14", false},
        {"2024-03-05T14:07:09+00:00 ", false},
        {" 2024-03-05", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_check_time(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace tolvane
