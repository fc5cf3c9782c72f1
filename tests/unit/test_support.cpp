#include "test_support.h"

#include <fstream>
#include <random>
#include <system_error>

#include "core/fs_text.h"
#include "core/path_form.h"

namespace tolvane::testing_support {

namespace fs = std::filesystem;

Environment fake_environment(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

TempDir::TempDir() {
    // A name nobody else has: create_directory makes the folder only where nothing was.
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0;; ++attempt) {
        std::string name = "tolvane-test-";
        for (int i = 0; i < 12; ++i) name += letters[pick(random)];
        const fs::path candidate = fs::temp_directory_path() / name;
        if (fs::create_directory(candidate)) {
            _path = candidate;
            break;
        }
        if (attempt == 100) throw std::system_error(std::make_error_code(std::errc::file_exists), "TempDir");
    }
    fs::permissions(_path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}

TempDir::~TempDir() {
    std::error_code error;
    // Give back the permissions a test took away, or the removal itself would be denied.
    fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(_path, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::error_code ignored;
        if (it->symlink_status(ignored).type() == fs::file_type::directory) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(_path, error);
}

std::string TempDir::text() const { return path_to_utf8(_path); }

std::string TempDir::text(std::string_view relative) const { return normal_form(text() + "/" + std::string(relative)); }

fs::path TempDir::write(std::string_view relative, std::string_view content) {
    const fs::path file = _path / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

fs::path TempDir::make_folder(std::string_view relative) {
    const fs::path folder = _path / relative;
    fs::create_directories(folder);
    return folder;
}

void make_installation(const TempDir& dir, std::string_view root) {
    const fs::path bin = dir.path() / root / "Game" / "Bin";
    fs::create_directories(bin);
    std::ofstream(bin / "TS4_x64.exe", std::ios::binary) << "MZ";
    fs::create_directories(dir.path() / root / "Data" / "Client");
}

}  // namespace tolvane::testing_support
