#include "core/iso_time.h"

#include <cstdio>
#include <optional>

namespace tolvane {

std::string format_check_time(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto micros = floor<microseconds>(time);
    const auto day = floor<days>(micros);
    const year_month_day date{day};
    const hh_mm_ss clock{micros - day};
    char text[40];
    int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                               static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                               static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                               static_cast<int>(clock.seconds().count()));
    const auto fraction = clock.subseconds().count();
    if (fraction != 0) {
        length += std::snprintf(text + length, sizeof text - length, ".%06lld", static_cast<long long>(fraction));
    }
    return std::string(text, static_cast<std::size_t>(length)) + "+00:00";
}

namespace {

// Reads the text left to right; every step either consumes what it expects or fails.
class Reader {
public:
    explicit Reader(std::string_view text) : _text(text) {}

    bool at_end() const { return _position == _text.size(); }
    bool peek(char c) const { return !at_end() && _text[_position] == c; }

    bool take(char c) {
        if (!peek(c)) return false;
        ++_position;
        return true;
    }

    // Exactly `count` ASCII digits.
    std::optional<int> number(std::size_t count) {
        if (_text.size() - _position < count) return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = _text[_position + i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        _position += count;
        return value;
    }

    // One character of any kind: a whole UTF-8 sequence.
    bool take_any_character() {
        if (at_end()) return false;
        ++_position;
        while (!at_end() && (static_cast<unsigned char>(_text[_position]) & 0xC0) == 0x80) ++_position;
        return true;
    }

private:
    std::string_view _text;
    std::size_t _position = 0;
};

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

bool read_date(Reader& in) {
    const auto year = in.number(4);
    if (!year || !in.take('-')) return false;
    const auto month = in.number(2);
    if (!month || !in.take('-')) return false;
    const auto day = in.number(2);
    if (!day) return false;
    return *year >= 1 && *month >= 1 && *month <= 12 && *day >= 1 && *day <= days_in_month(*year, *month);
}

// Two digits no greater than `highest`.
bool read_part(Reader& in, int highest) {
    const auto value = in.number(2);
    return value && *value <= highest;
}

// HH, HH:MM or HH:MM:SS, the seconds optionally followed by three or six digits of fraction.
bool read_clock(Reader& in) {
    if (!read_part(in, 23)) return false;
    if (!in.take(':')) return true;
    if (!read_part(in, 59)) return false;
    if (!in.take(':')) return true;
    if (!read_part(in, 59)) return false;
    if (!in.take('.')) return true;
    for (const std::size_t length : {std::size_t{6}, std::size_t{3}}) {
        Reader attempt = in;
        if (attempt.number(length) && (attempt.at_end() || attempt.peek('+') || attempt.peek('-'))) {
            in = attempt;
            return true;
        }
    }
    return false;
}

bool read_offset(Reader& in) {
    if (!in.take('+') && !in.take('-')) return false;
    if (!read_part(in, 23) || !in.take(':') || !read_part(in, 59)) return false;
    if (!in.take(':')) return true;
    if (!read_part(in, 59)) return false;
    if (!in.take('.')) return true;
    return in.number(6).has_value();
}

}  // namespace

bool is_valid_check_time(std::string_view text) {
    Reader in(text);
    if (!read_date(in)) return false;
    if (in.at_end()) return true;
    if (!in.take_any_character()) return false;
    if (!read_clock(in)) return false;
    if (in.at_end()) return true;
    return read_offset(in) && in.at_end();
}

}  // namespace tolvane
