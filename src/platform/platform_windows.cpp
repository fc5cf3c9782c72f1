#include "platform/platform.h"

#include <windows.h>

#include <string>

#include "scanner/file_system.h"

namespace {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// Windows error codes as the portable conditions the rest of the program tests for; an error
// without such a condition keeps its Windows code and the system's own text.
std::error_code windows_error(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_ACCESS_DENIED: return std::make_error_code(std::errc::permission_denied);
        case ERROR_DIRECTORY: return std::make_error_code(std::errc::not_a_directory);
        case ERROR_INVALID_NAME: return std::make_error_code(std::errc::invalid_argument);
        case ERROR_NOT_READY: return std::make_error_code(std::errc::no_such_device);
        case ERROR_FILENAME_EXCED_RANGE: return std::make_error_code(std::errc::filename_too_long);
        case ERROR_CANT_RESOLVE_FILENAME: return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        case ERROR_SHARING_VIOLATION: return std::make_error_code(std::errc::device_or_resource_busy);
        default: return std::error_code(static_cast<int>(code), std::system_category());
    }
}

}  // namespace

namespace tolvane::platform {

std::filesystem::path program_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) throw std::filesystem::filesystem_error("GetModuleFileNameW", windows_error(GetLastError()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> environment_variable(std::string_view name) {
    const std::wstring wide_name = widen(name);
    SetLastError(ERROR_SUCCESS);
    const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();  // set, but empty
    }
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    value.resize(length);
    return narrow(value);
}

}  // namespace tolvane::platform

namespace tolvane::scanner {

namespace {

std::uint64_t size_of(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// FindFirstFileExW tells type and size with the name, so a plain file needs no second call.
class WindowsFileSystem final : public FileSystem {
public:
    std::error_code list(const std::string& folder, const std::function<void(const ListedEntry&)>& visit) const override {
        std::wstring pattern = widen(folder);
        if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L':') pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND ? std::error_code() : windows_error(error);  // an empty drive root
        }
        do {
            const std::wstring_view wide_name = data.cFileName;
            if (wide_name == L"." || wide_name == L"..") continue;
            const std::string name = narrow(wide_name);
            ListedEntry entry{name, EntryType::regular, std::nullopt};
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                entry.type = EntryType::symlink;  // what it points at is examined separately
            } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                entry.type = EntryType::directory;
            } else {
                entry.size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
            }
            visit(entry);
        } while (FindNextFileW(find, &data));
        const DWORD error = GetLastError();
        FindClose(find);
        return error == ERROR_NO_MORE_FILES ? std::error_code() : windows_error(error);
    }

    std::error_code examine(const std::string& path, Examined& result) const override {
        // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows links; no access right is asked for,
        // only the attributes are read.
        HANDLE file = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return windows_error(GetLastError());
        BY_HANDLE_FILE_INFORMATION info;
        const BOOL ok = GetFileInformationByHandle(file, &info);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        CloseHandle(file);
        if (!ok) return windows_error(error);
        const bool directory = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        result = Examined{directory ? EntryType::directory : EntryType::regular,
                          size_of(info.nFileSizeHigh, info.nFileSizeLow)};
        return {};
    }
};

}  // namespace

const FileSystem& native_file_system() {
    static const WindowsFileSystem file_system;
    return file_system;
}

}  // namespace tolvane::scanner
