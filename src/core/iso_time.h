#pragma once
// The check time: UTC in the ISO-8601 extended form, and the grammar a stored check time must
// follow to be trusted again.
#include <chrono>
#include <string>
#include <string_view>

namespace tolvane {

// "2024-03-05T14:07:09.120500+00:00"; the point and the microseconds are left out when those are
// zero ("2024-03-05T14:07:09+00:00").
std::string format_check_time(std::chrono::system_clock::time_point time);

// A date YYYY-MM-DD; optionally one separator character (any) and a time HH, HH:MM, HH:MM:SS,
// HH:MM:SS.fff or HH:MM:SS.ffffff; optionally, after a time, an offset +HH:MM or -HH:MM, which may
// go on with :SS and then .ffffff. Values must form a real calendar date, a time of day and an
// offset under 24 hours. A final "Z" is not accepted.
bool is_valid_check_time(std::string_view text);

}  // namespace tolvane
