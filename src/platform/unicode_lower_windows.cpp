// unicode_lower over the system's own case mapping, for the Windows build without ICU. Linguistic
// casing with the invariant locale ("") maps every letter, not only the ASCII ones, the same way
// on every user's system, whatever language it is set to.
#include <windows.h>

#include <string>

#include "core/utf8.h"

namespace tolvane {

namespace {

// Invalid UTF-8 becomes U+FFFD, as the flag-less conversion does.
std::wstring wide_of(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string utf8_of(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    const std::wstring wide = wide_of(text);
    if (wide.empty()) return {};
    constexpr DWORD flags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
    const int size = static_cast<int>(wide.size());
    const int length = LCMapStringEx(L"", flags, wide.data(), size, nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0) return utf8_of(wide);  // cannot happen for valid flags; the text stays as it is
    std::wstring lower(static_cast<std::size_t>(length), L'\0');
    LCMapStringEx(L"", flags, wide.data(), size, lower.data(), length, nullptr, nullptr, 0);
    return utf8_of(lower);
}

}  // namespace tolvane
