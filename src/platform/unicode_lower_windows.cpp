// unicode_lower over the system's own case mapping, for the Windows build without ICU. Linguistic
// casing with the invariant locale ("") maps every letter, not only the ASCII ones, the same way
// on every user's system, whatever language it is set to.
#include <windows.h>

#include <string>

#include "core/utf8.h"
#include "platform/windows_text.h"

namespace tolvane {

using platform::windows_text::narrow;
using platform::windows_text::widen;

namespace {

constexpr wchar_t capital_dotted_i = 0x0130;
constexpr wchar_t capital_sigma = 0x03A3;
constexpr wchar_t final_sigma = 0x03C2;

WORD character_type(DWORD kind, wchar_t c) {
    WORD type = 0;
    return GetStringTypeW(kind, &c, 1, &type) ? type : 0;
}

// Unicode's "Cased": a letter with a case.
bool is_cased(wchar_t c) { return (character_type(CT_CTYPE1, c) & (C1_UPPER | C1_LOWER)) != 0; }

// Unicode's "Case_Ignorable", as far as the system tells it: marks, and the few letters' joiners.
bool is_case_ignorable(wchar_t c) {
    if (c == L'\'' || c == L'.' || c == L':' || c == 0x00B7 || c == 0x2019 || c == 0x00AD) return true;
    return (character_type(CT_CTYPE3, c) & (C3_NONSPACING | C3_DIACRITIC)) != 0;
}

// The Final_Sigma condition: a cased letter before (across ignorable ones) and none after.
bool ends_a_word(const std::wstring& text, std::size_t at) {
    std::size_t before = at;
    while (before > 0 && is_case_ignorable(text[before - 1])) --before;
    if (before == 0 || !is_cased(text[before - 1])) return false;
    std::size_t after = at + 1;
    while (after < text.size() && is_case_ignorable(text[after])) ++after;
    return after == text.size() || !is_cased(text[after]);
}

}  // namespace

// The system's mapping is the simple one; the full mapping adds what Unicode's SpecialCasing gives
// every language: the capital dotted I becomes two code points, and a capital sigma that ends a
// word becomes the final sigma.
std::string unicode_lower(std::string_view text) {
    const std::wstring wide = widen(text);
    if (wide.empty()) return {};
    constexpr DWORD flags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
    const int size = static_cast<int>(wide.size());
    const int length = LCMapStringEx(L"", flags, wide.data(), size, nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0) return narrow(wide);  // cannot happen for valid flags; the text stays as it is
    std::wstring lower(static_cast<std::size_t>(length), L'\0');
    LCMapStringEx(L"", flags, wide.data(), size, lower.data(), length, nullptr, nullptr, 0);
    if (lower.size() != wide.size()) return narrow(lower);  // not one for one: nothing to add to
    std::wstring full;
    full.reserve(lower.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] == capital_dotted_i) full += L"i\u0307";
        else if (wide[i] == capital_sigma && ends_a_word(wide, i)) full += final_sigma;
        else full += lower[i];
    }
    return narrow(full);
}

}  // namespace tolvane
