#pragma once
// What the fuzz targets share: a failed property stops the run with a readable line (libFuzzer
// then keeps the input as a crash), and a program or data folder of the run's own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json_file.h"
#include "core/temp_folder.h"

namespace tolvane::fuzzing {

// Stops the run when `holds` is false. abort() rather than an exception: libFuzzer reports an
// abort as a crash with the input that caused it.
inline void require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A folder that lives as long as the fuzz run, with files written into it.
class Folder {
public:
    Folder() : _folder("tolvane-fuzz-") {}
    const std::filesystem::path& path() const { return _folder.path(); }
    std::filesystem::path write(std::string_view name, std::string_view bytes) const {
        const std::filesystem::path file = _folder.path() / std::filesystem::path(std::string(name));
        std::filesystem::create_directories(file.parent_path());
        write_file_directly(file, bytes);
        return file;
    }

private:
    TempFolder _folder;
};

}  // namespace tolvane::fuzzing
