// unicode_lower over ICU. The Windows cross-build, which has no ICU, takes the system's own
// mapping instead (platform/unicode_lower_windows.cpp); the other UTF-8 helpers are shared.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/utf8.h"

namespace tolvane {

std::string unicode_lower(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

}  // namespace tolvane
