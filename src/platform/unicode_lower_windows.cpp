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

std::string unicode_lower(std::string_view text) {
    const std::wstring wide = widen(text);
    if (wide.empty()) return {};
    constexpr DWORD flags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
    const int size = static_cast<int>(wide.size());
    const int length = LCMapStringEx(L"", flags, wide.data(), size, nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0) return narrow(wide);  // cannot happen for valid flags; the text stays as it is
    std::wstring lower(static_cast<std::size_t>(length), L'\0');
    LCMapStringEx(L"", flags, wide.data(), size, lower.data(), length, nullptr, nullptr, 0);
    return narrow(lower);
}

}  // namespace tolvane
