#pragma once
// The read-only file-system calls an installation check makes. A check lists one root and a
// hundred-odd pack folders holding thousands of entries; std::filesystem builds and parses a path
// object per entry, which costs more than the system calls themselves, so the platform layer
// implements this with the OS's own listing (getdents64, FindFirstFileExW).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tolvane::scanner {

enum class EntryType { regular, directory, symlink, other, unknown };

struct ListedEntry {
    std::string_view name;              // as the file system lists it: UTF-8 on Windows, any bytes elsewhere
    EntryType type;                     // from the listing itself; unknown when it does not tell
    std::optional<std::uint64_t> size;  // for a regular file, when the listing tells it
    // The listing's own handle to the folder, valid while `visit` runs (a descriptor on POSIX),
    // for examine_listed and list_listed; -1 when the file system has none.
    int folder_handle = -1;
};

struct Examined {
    EntryType type;  // of what the path names, links followed: regular, directory or other
    std::uint64_t size;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Calls `visit` for each entry of `folder` except "." and "..", in the file system's order.
    virtual std::error_code list(const std::string& folder,
                                 const std::function<void(const ListedEntry&)>& visit) const = 0;
    // Type and size of what `path` names, following links.
    virtual std::error_code examine(const std::string& path, Examined& result) const = 0;
    // The same for an entry that carries its listing's folder_handle, while `visit` runs: looked up
    // in the folder the listing holds open, which spares the kernel the walk down the whole path
    // again, most of what a stat costs in a deep installation. Only a file system that hands out
    // handles is asked.
    virtual std::error_code examine_listed(const ListedEntry&, Examined&) const {
        return std::make_error_code(std::errc::operation_not_supported);
    }
    // Lists, in the same way, the folder such an entry names, while its listing's `visit` runs.
    virtual std::error_code list_listed(const ListedEntry&, const std::function<void(const ListedEntry&)>&) const {
        return std::make_error_code(std::errc::operation_not_supported);
    }
};

// The machine's own file system (implemented by the platform layer).
const FileSystem& native_file_system();

}  // namespace tolvane::scanner
