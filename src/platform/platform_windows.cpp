#include "platform/platform.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows_text.h"
#include "scanner/file_system.h"

namespace {

using tolvane::platform::windows_text::narrow;
using tolvane::platform::windows_text::narrow_name;
using tolvane::platform::windows_text::widen;
using tolvane::platform::windows_text::widen_name;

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

std::filesystem::path executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) throw std::filesystem::filesystem_error("GetModuleFileNameW", windows_error(GetLastError()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path program_folder() { return executable_path().parent_path(); }

std::string_view installer_system() { return "windows"; }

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
        std::wstring pattern = widen_name(folder);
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
            const std::string name = narrow_name(wide_name);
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
        HANDLE file = CreateFileW(widen_name(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

// ---- Installation discovery ---------------------------------------------------------------------

namespace tolvane::platform {

namespace {

using scanner::Hive;
using scanner::RegistryOutcome;
using scanner::RegistryResult;

RegistryOutcome outcome_of(LSTATUS status) {
    switch (status) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_NO_MORE_ITEMS:
            return RegistryOutcome::missing;
        case ERROR_ACCESS_DENIED:
            return RegistryOutcome::denied;
        default:
            return RegistryOutcome::failed;
    }
}

// UTF-16 from the registry as UTF-8; nullopt for a text that is not valid UTF-16 (a lone
// surrogate), which no UTF-8 path could name.
std::optional<std::string> narrow_exactly(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

bool is_text_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

class WindowsRegistryKey final : public scanner::RegistryKey {
public:
    explicit WindowsRegistryKey(HKEY key) : _key(key) {}
    ~WindowsRegistryKey() override { RegCloseKey(_key); }
    WindowsRegistryKey(const WindowsRegistryKey&) = delete;
    WindowsRegistryKey& operator=(const WindowsRegistryKey&) = delete;

    RegistryResult<std::string> text(std::string_view name) const override {
        const std::wstring wide_name = widen(name);
        DWORD type = 0;
        DWORD size = 0;
        LSTATUS status = RegQueryValueExW(_key, wide_name.c_str(), nullptr, &type, nullptr, &size);
        std::wstring buffer;
        for (;;) {
            if (status != ERROR_SUCCESS) return outcome_of(status);
            // A number or binary data where a folder is expected is not a text, not an empty one.
            if (!is_text_type(type)) return RegistryOutcome::not_text;
            // One spare character, so that a value stored without its terminator still fits.
            buffer.assign(size / sizeof(wchar_t) + 1, L'\0');
            DWORD filled = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
            status = RegQueryValueExW(_key, wide_name.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(buffer.data()), &filled);
            if (status == ERROR_MORE_DATA) {  // the value grew between the two reads
                size = filled;
                continue;
            }
            if (status != ERROR_SUCCESS) return outcome_of(status);
            if (!is_text_type(type)) return RegistryOutcome::not_text;
            buffer.resize(filled / sizeof(wchar_t));
            break;
        }
        // The text ends at its terminator; REG_EXPAND_SZ stays as written, unexpanded.
        if (const std::size_t end = buffer.find(L'\0'); end != std::wstring::npos) buffer.resize(end);
        std::optional<std::string> utf8 = narrow_exactly(buffer);
        if (!utf8) return RegistryOutcome::not_text;
        return std::move(*utf8);
    }

    RegistryResult<std::size_t> subkey_count() const override {
        DWORD count = 0;
        const LSTATUS status = RegQueryInfoKeyW(_key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) return outcome_of(status);
        return static_cast<std::size_t>(count);
    }

    RegistryResult<std::string> subkey_name(std::size_t index) const override {
        if (index > MAXDWORD) return RegistryOutcome::missing;
        // A key name has at most 255 characters.
        wchar_t name[256];
        DWORD length = 256;
        const LSTATUS status = RegEnumKeyExW(_key, static_cast<DWORD>(index), name, &length, nullptr, nullptr,
                                             nullptr, nullptr);
        if (status != ERROR_SUCCESS) return outcome_of(status);
        std::optional<std::string> utf8 = narrow_exactly(std::wstring_view(name, length));
        if (!utf8) return RegistryOutcome::failed;  // a name this program could not open again
        return std::move(*utf8);
    }

private:
    HKEY _key;
};

class WindowsRegistry final : public scanner::Registry {
public:
    RegistryResult<std::unique_ptr<scanner::RegistryKey>> open(Hive hive, std::string_view path) const override {
        const HKEY root = hive == Hive::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        HKEY key = nullptr;
        // Always the 64-bit view, also in a 32-bit build: the 32-bit programs' entries are reached
        // through the explicit "WOW6432Node" paths.
        const LSTATUS status = RegOpenKeyExW(root, widen(path).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key);
        if (status != ERROR_SUCCESS) return outcome_of(status);
        return std::unique_ptr<scanner::RegistryKey>(std::make_unique<WindowsRegistryKey>(key));
    }
};

}  // namespace

std::shared_ptr<const scanner::Registry> open_registry() { return std::make_shared<WindowsRegistry>(); }

std::vector<std::string> more_steam_roots(const Environment&) { return {}; }

std::optional<std::string> folder_identity(std::string_view path) {
    // The volume and the file's index on it, as the folder's own handle gives them: the same for
    // every path that reaches the folder (another letter case, a junction, a link, a mapped
    // drive), different for any other folder. Links are followed, and only attributes are read.
    HANDLE folder = CreateFileW(widen_name(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(folder, &info);
    CloseHandle(folder);
    if (!ok || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return std::to_string(info.dwVolumeSerialNumber) + ":" +
           std::to_string((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
}

}  // namespace tolvane::platform

// ---- Starting a program ----------------------------------------------------------------------

#include <system_error>

#include "platform/windows_command_line.h"

namespace tolvane::platform {

namespace {

std::wstring widen_for_process(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "MultiByteToWideChar");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

// The application name is given separately, so Windows never searches for the program or guesses
// where its name ends; the command line only carries the arguments, quoted for CommandLineToArgvW.
PROCESS_INFORMATION create_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   DWORD flags) {
    const std::u8string program_utf8 = program.u8string();
    const std::string program_text(program_utf8.begin(), program_utf8.end());
    const std::wstring application = program.wstring();
    std::wstring command_line = widen_for_process(windows_command_line(program_text, arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                        &startup, &process)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateProcessW");
    }
    CloseHandle(process.hThread);
    return process;
}

}  // namespace

void start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    // Not waited for: the handle is only closed.
    CloseHandle(create_process(program, arguments, 0).hProcess);
}

}  // namespace tolvane::platform

// ---- Opening an address -------------------------------------------------------------------------

#include <objbase.h>
#include <shellapi.h>

#include "core/failure.h"

namespace tolvane::platform {

void open_address(const std::string& address) {
    // ShellExecute may hand the address to a handler that is a COM object, so the shell asks for
    // COM on the calling thread, which here is a worker thread of the page bridge. A thread that
    // already has COM, in either model, keeps it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // No verb: the shell's default action for the address, as a click on a link would do.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, nullptr, widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) CoUninitialize();
    if (result <= 32) {
        throw Failure("O Windows não abriu o endereço " + address + " (código " + std::to_string(result) + ").");
    }
}

}  // namespace tolvane::platform

// ---- Child processes ------------------------------------------------------------------------------

namespace tolvane::platform {

namespace {

class WindowsChild final : public ChildProcess {
public:
    explicit WindowsChild(HANDLE process) : _process(process) {}
    ~WindowsChild() override { CloseHandle(_process); }
    bool has_ended() const override { return WaitForSingleObject(_process, 0) == WAIT_OBJECT_0; }

private:
    HANDLE _process;
};

}  // namespace

std::shared_ptr<ChildProcess> start_child(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    return std::make_shared<WindowsChild>(create_process(program, arguments, CREATE_NO_WINDOW).hProcess);
}

}  // namespace tolvane::platform

// ---- Entry and main window --------------------------------------------------------------------
#include <shellapi.h>

namespace tolvane::platform {

std::vector<std::string> command_line_arguments(int, char**) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

void create_named_mutex(std::string_view name) {
    // The handle is never closed: the mutex is held until the process ends.
    CreateMutexW(nullptr, FALSE, widen(name).c_str());
}

void set_environment_variable(std::string_view name, std::string_view value) {
    SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
}

void make_process_dpi_aware() {
    // shcore.dll exists from Windows 8.1 on; looked up at run time so that older systems start too.
    using SetAwareness = HRESULT(WINAPI*)(int);
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (shcore == nullptr) return;
    const auto set_awareness =
        reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
    if (set_awareness != nullptr) set_awareness(1);  // PROCESS_SYSTEM_DPI_AWARE; the result is ignored
}

std::optional<SystemScreen> system_screen() {
    // GetDpiForSystem exists from Windows 10 1607 on.
    using GetDpi = UINT(WINAPI*)();
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return std::nullopt;
    const auto get_dpi = reinterpret_cast<GetDpi>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")));
    if (get_dpi == nullptr) return std::nullopt;
    return SystemScreen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), static_cast<int>(get_dpi())};
}

}  // namespace tolvane::platform

// ---- Files ----------------------------------------------------------------------------------------

#include <algorithm>
#include <cstdint>
#include <list>
#include <utility>

#include "platform/bounded_read.h"

namespace tolvane::platform {

namespace {

std::system_error last_windows_error(const char* what) {
    const std::error_code code = windows_error(GetLastError());
    return std::system_error(code, what);
}

// A handle closed with its owner.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : _handle(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return _handle; }
    bool valid() const { return _handle != INVALID_HANDLE_VALUE; }
    void reset() {
        if (valid()) CloseHandle(_handle);
        _handle = INVALID_HANDLE_VALUE;
    }
    HANDLE release() { return std::exchange(_handle, INVALID_HANDLE_VALUE); }

private:
    HANDLE _handle;
};

std::size_t read_some(HANDLE file, char* buffer, std::size_t limit) {
    DWORD count = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(limit, 1u << 30));
    if (!ReadFile(file, buffer, wanted, &count, nullptr)) throw last_windows_error("ReadFile");
    return count;
}

// A file on a disk, not a folder and not a reparse point (a link or a junction).
bool is_plain_disk_file(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
    if (GetFileType(file) != FILE_TYPE_DISK) return false;
    if (!GetFileInformationByHandle(file, &info)) throw last_windows_error("GetFileInformationByHandle");
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

class WindowsNewFile final : public NewFile {
public:
    explicit WindowsNewFile(HANDLE file) : _file(file) {}
    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            if (!WriteFile(_file.get(), bytes.data(), wanted, &written, nullptr)) throw last_windows_error("WriteFile");
            bytes.remove_prefix(written);
        }
    }
    void make_owner_executable() override {}  // Windows runs a program by its name, not a mode
    void close() override {
        if (!FlushFileBuffers(_file.get())) throw last_windows_error("FlushFileBuffers");
        if (!CloseHandle(_file.release())) throw last_windows_error("CloseHandle");
    }

private:
    Handle _file;
};

// Which file a handle reaches: its volume and its index on that volume.
struct FileIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) throw last_windows_error("GetFileInformationByHandle");
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The folders that lead to `file`, each opened without FILE_SHARE_DELETE: while the handles are
// open nobody can rename or delete any of them (renaming asks for DELETE access, which they deny),
// so the path names the same file from one moment to the next. The root of a drive or share is
// left out: it cannot be renamed.
std::list<Handle> hold_folders_of(const std::filesystem::path& file) {
    std::vector<std::filesystem::path> folders;
    for (std::filesystem::path folder = file.parent_path();
         folder.has_relative_path() && folder != folder.parent_path(); folder = folder.parent_path()) {
        folders.push_back(folder);
    }
    std::list<Handle> held;  // a Handle is neither copied nor moved
    // From the top down, so that each folder is held before the one inside it is looked up.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        HANDLE handle = CreateFileW(folder->c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) throw last_windows_error("CreateFileW");
        held.emplace_back(handle);
    }
    return held;
}

class WindowsHeldProgram final : public HeldProgram {
public:
    WindowsHeldProgram(HANDLE file, std::filesystem::path path) : _file(file), _path(std::move(path)) {}

    std::size_t read(char* buffer, std::size_t limit) override { return read_some(_file.get(), buffer, limit); }

    // Windows starts a program by its path, not by a handle. The held handle denies writing,
    // renaming and deleting the file itself, but a folder on its way could be renamed and another
    // program put at the same path: so every folder of the path is held against renaming for the
    // time of the start, and the path must then still reach the held file.
    void start(const std::vector<std::string>& arguments) override {
        const std::list<Handle> folders = hold_folders_of(_path);
        Handle at_path(CreateFileW(_path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!at_path.valid()) throw last_windows_error("CreateFileW");
        if (!(identity_of(at_path.get()) == identity_of(_file.get()))) {
            // The held file is no longer at its path: what is there now is not the program checked.
            throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "CreateProcessW");
        }
        CloseHandle(create_process(_path, arguments, 0).hProcess);
    }

private:
    Handle _file;
    std::filesystem::path _path;
};

}  // namespace

BoundedRead read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        // A folder cannot be opened without backup semantics; it is no file to read either way.
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {ReadOutcome::not_regular, {}};
        }
        throw std::system_error(windows_error(error), "CreateFileW");
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return {ReadOutcome::not_regular, {}};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) throw last_windows_error("GetFileSizeEx");
    return read_within_limit(static_cast<std::uint64_t>(size.QuadPart), limit, [&](char* buffer, std::size_t wanted) {
        return read_some(file.get(), buffer, wanted);
    });
}

std::unique_ptr<NewFile> create_new_file(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            throw std::system_error(std::make_error_code(std::errc::file_exists), "CreateFileW");
        }
        throw std::system_error(windows_error(error), "CreateFileW");
    }
    return std::make_unique<WindowsNewFile>(file);
}

std::filesystem::path system_temp_folder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1) return std::filesystem::path(L"C:\\Windows\\Temp");
    return std::filesystem::path(std::wstring(buffer, length));
}

std::unique_ptr<HeldProgram> hold_program(const std::filesystem::path& path, ProgramImage) {
    // Readers may share it; nobody may write, rename or delete it while it is held.
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        // Missing, or open for writing by someone else right now: not a program to start.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_SHARING_VIOLATION ||
            error == ERROR_ACCESS_DENIED) {
            return nullptr;
        }
        throw std::system_error(windows_error(error), "CreateFileW");
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!is_plain_disk_file(file.get(), info)) return nullptr;
    return std::make_unique<WindowsHeldProgram>(file.release(), path);
}

}  // namespace tolvane::platform
