#include "core/temp_folder.h"

#include <random>
#include <string>
#include <system_error>

#include "core/fs_text.h"
#include "core/system_error_text.h"
#include "platform/platform.h"

namespace tolvane {

TempFolder::TempFolder(std::string_view prefix) {
    std::error_code error;
    // Not std::filesystem::temp_directory_path: it fails outright on a TMPDIR set to the empty
    // text, where every other program falls back to the system's folder.
    const std::filesystem::path parent = platform::system_temp_folder();
    std::random_device seed;
    std::mt19937_64 random(seed());
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 10; ++i) name += letters[random() % letters.size()];
        const std::filesystem::path candidate = parent / path_from_utf8(name);
        // create_directory is false, without error, when the name is taken: then try another.
        if (std::filesystem::create_directory(candidate, error)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
            _path = candidate;
            return;
        }
        if (error) throw system_failure("criar a pasta temporária", path_to_utf8(candidate), error);
    }
    throw system_failure("criar a pasta temporária", path_to_utf8(parent), std::make_error_code(std::errc::file_exists));
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

}  // namespace tolvane
