#include "updater/version.h"

#include "core/failure.h"

namespace tolvane::updater {

namespace {

constexpr std::size_t min_groups = 2;
constexpr std::size_t max_groups = 4;
constexpr std::size_t max_digits = 5;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

VersionValue version(const Json& value) {
    if (!value.is_string()) throw Failure(std::string(invalid_version_message));
    const std::string& text = value.get_ref<const std::string&>();

    // Read by hand rather than with a regular expression: "$" in most dialects also matches
    // before a trailing newline, and "\d" may match digits of other scripts.
    VersionValue numbers{};
    std::size_t groups = 0;
    std::size_t position = 0;
    for (;;) {
        std::size_t digits = 0;
        std::uint32_t number = 0;
        while (position < text.size() && is_ascii_digit(text[position]) && digits < max_digits + 1) {
            number = number * 10 + static_cast<std::uint32_t>(text[position] - '0');
            ++digits;
            ++position;
        }
        if (digits == 0 || digits > max_digits || groups == max_groups) {
            throw Failure(std::string(invalid_version_message));
        }
        numbers[groups++] = number;
        if (position == text.size()) break;
        if (text[position] != '.') throw Failure(std::string(invalid_version_message));
        ++position;  // the dot; a group must follow it
    }
    if (groups < min_groups) throw Failure(std::string(invalid_version_message));
    return numbers;
}

}  // namespace tolvane::updater
