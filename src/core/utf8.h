#pragma once
// UTF-8 text helpers. Texts are std::string holding UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

bool is_valid_utf8(std::string_view text);

// Unicode full lower-case mapping (not only ASCII): "AÇÃO" gives "ação". Invalid UTF-8 sequences
// become U+FFFD.
std::string unicode_lower(std::string_view text);

// Number of code points in valid UTF-8 text.
std::size_t code_point_count(std::string_view text);

// The first `limit` code points of valid UTF-8 text (the whole text when it is shorter).
std::string cut_to_code_points(std::string_view text, std::size_t limit);

// ASCII-only helpers for names made of Latin letters, digits and punctuation.
char ascii_upper(char c);
std::string ascii_upper(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
// Position of `needle` in `haystack` ignoring ASCII letter case, or npos.
std::size_t ascii_ifind(std::string_view haystack, std::string_view needle);

}  // namespace tolvane
