#include "app/artwork.h"

#include <system_error>

#include "app/json_text.h"
#include "core/fs_text.h"
#include "scanner/catalog.h"

namespace tolvane::app {

namespace {

// A code is a file name here, never a way into another folder.
bool is_plain_name(const std::string& code) {
    return !code.empty() && code != "." && code != ".." && code.find_first_of("/\\:") == std::string::npos;
}

}  // namespace

std::string artwork_reference(const Json& pack, const std::filesystem::path& base) {
    const std::string& code = scanner::pack_code(pack);
    if (is_plain_name(code)) {
        const std::string reference = "artwork/" + code + ".png";
        std::error_code error;
        if (std::filesystem::exists(base / path_from_utf8(reference), error)) return reference;
    }
    return member_text(pack, "image");
}

}  // namespace tolvane::app
