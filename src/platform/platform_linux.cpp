#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/failure.h"
#include "core/system_error_text.h"
#include "scanner/file_system.h"

namespace tolvane::platform {

// Only /proc tells a program reliably where its own file is (argv[0] is whatever the caller
// wrote); without it there is no program folder to read the shipped files from.
std::filesystem::path executable_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw Failure("Não foi possível localizar o arquivo do próprio programa (/proc/self/exe): " +
                      describe_system_error(error) + ". O sistema de arquivos /proc precisa estar montado.");
    }
    return path;
}

std::filesystem::path program_folder() { return executable_path().parent_path(); }

std::string_view installer_system() { return "linux"; }

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace tolvane::platform

namespace tolvane::scanner {

namespace {

EntryType type_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::regular;
    if (S_ISDIR(mode)) return EntryType::directory;
    return EntryType::other;
}

EntryType type_of_listing(unsigned char d_type) {
    switch (d_type) {
        case DT_REG: return EntryType::regular;
        case DT_DIR: return EntryType::directory;
        case DT_LNK: return EntryType::symlink;
        case DT_UNKNOWN: return EntryType::unknown;
        default: return EntryType::other;
    }
}

// As large as readdir's own buffer, so a listing makes as many getdents64 calls as readdir would.
constexpr std::size_t listing_buffer_size = 32768;

class PosixFileSystem final : public FileSystem {
public:
    // getdents64 on a descriptor of our own rather than opendir, which adds an fstat and an
    // allocation per folder to a check that lists a hundred-odd of them.
    std::error_code list(const std::string& folder, const std::function<void(const ListedEntry&)>& visit) const override {
        return list_at(AT_FDCWD, folder.c_str(), visit);
    }

    std::error_code list_listed(const ListedEntry& entry, const std::function<void(const ListedEntry&)>& visit) const override {
        return list_at(entry.folder_handle, entry.name.data(), visit);
    }

    std::error_code examine(const std::string& path, Examined& result) const override {
        return examine_at(AT_FDCWD, path.c_str(), result);
    }

    // Only entries of this file system's own listing carry a handle, and their name is getdents64's
    // d_name, which ends in a NUL.
    std::error_code examine_listed(const ListedEntry& entry, Examined& result) const override {
        return examine_at(entry.folder_handle, entry.name.data(), result);
    }

private:
    // `name` relative to the folder `parent` (AT_FDCWD: as a path).
    static std::error_code list_at(int parent, const char* name, const std::function<void(const ListedEntry&)>& visit) {
        const int handle = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (handle < 0) return std::error_code(errno, std::generic_category());
        const struct Closer {
            int fd;
            ~Closer() { close(fd); }
        } closer{handle};
        // The thread's last buffer is taken again; a listing made inside a visit finds none and
        // makes its own. Never cleared: getdents64 says how much of it it filled.
        thread_local std::unique_ptr<char[]> spare;
        std::unique_ptr<char[]> buffer = spare ? std::move(spare) : std::make_unique_for_overwrite<char[]>(listing_buffer_size);
        std::error_code error;
        for (;;) {
            const ssize_t count = getdents64(handle, buffer.get(), listing_buffer_size);
            if (count < 0) error.assign(errno, std::generic_category());
            if (count <= 0) break;
            for (ssize_t at = 0; at < count;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
                at += entry->d_reclen;
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..") continue;
                visit(ListedEntry{name, type_of_listing(entry->d_type), std::nullopt, handle});
            }
        }
        spare = std::move(buffer);
        return error;
    }

    static std::error_code examine_at(int folder, const char* name, Examined& result) {
        struct stat info;
        if (fstatat(folder, name, &info, 0) != 0) return std::error_code(errno, std::generic_category());
        result = Examined{type_of_mode(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
        return {};
    }
};

}  // namespace

const FileSystem& native_file_system() {
    static const PosixFileSystem file_system;
    return file_system;
}

}  // namespace tolvane::scanner

// ---- Installation discovery ---------------------------------------------------------------------

#include <sys/stat.h>

#include <system_error>

#include "core/fs_text.h"

namespace tolvane::platform {

std::shared_ptr<const scanner::Registry> open_registry() { return nullptr; }  // no registry here

std::vector<std::string> more_steam_roots(const Environment& environment) {
    const auto set = [&environment](std::string_view name) -> std::optional<std::string> {
        std::optional<std::string> value = environment(name);
        if (value && value->empty()) return std::nullopt;
        return value;
    };
    const std::optional<std::string> home = set("HOME");
    const std::optional<std::string> data_home = set("XDG_DATA_HOME");

    std::vector<std::string> places;
    if (home) places.push_back(*home + "/.steam/steam");
    if (data_home) places.push_back(*data_home + "/Steam");
    else if (home) places.push_back(*home + "/.local/share/Steam");
    // The Flatpak client keeps its own data folder inside its sandbox's home.
    if (home) places.push_back(*home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam");

    std::vector<std::string> roots;
    for (const std::string& place : places) {
        std::error_code error;
        if (std::filesystem::is_directory(path_from_utf8(place), error)) roots.push_back(place);
    }
    return roots;
}

std::optional<std::string> folder_identity(std::string_view path) {
    struct stat status {};
    if (stat(std::string(path).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

}  // namespace tolvane::platform

// ---- Starting a program ----------------------------------------------------------------------

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace tolvane::platform {

namespace {

// posix_spawn, not a shell: no argument is ever read as a command. glibc reports a failed exec (a
// missing file, no permission) here, as the result.
pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = posix_spawn(&child, texts.front().c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn");
    return child;
}

// Nobody waits for the program, but its exit status must still be collected, or it would stay
// behind as a zombie for as long as this process lives.
void reap_when_it_ends(pid_t child) {
    std::thread([child] {
        while (waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

void start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    reap_when_it_ends(spawn(program, arguments));
}

}  // namespace tolvane::platform

// ---- Opening an address -------------------------------------------------------------------------

#include <unistd.h>

#include "core/failure.h"

namespace tolvane::platform {

namespace {

// The first executable `name` among the folders of PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    const std::optional<std::string> search = environment_variable("PATH");
    std::string_view folders = search ? std::string_view(*search) : std::string_view("/usr/bin:/bin");
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace

void open_address(const std::string& address) {
    // xdg-open is the desktop's "open with the default application"; the address is one argument,
    // never read by a shell.
    const std::optional<std::filesystem::path> opener = find_on_path("xdg-open");
    if (!opener) throw Failure("Não há um programa para abrir endereços da web neste sistema (xdg-open).");
    try {
        start_program(*opener, {address});
    } catch (const std::system_error& failure) {
        throw Failure("Não foi possível abrir o endereço " + address + ": " + failure.code().message() + ".");
    }
}

}  // namespace tolvane::platform

// ---- Child processes ------------------------------------------------------------------------------

#include <mutex>

namespace tolvane::platform {

namespace {

class PosixChild final : public ChildProcess {
public:
    explicit PosixChild(pid_t pid) : _pid(pid) {}

    ~PosixChild() override {
        if (!has_ended()) reap_when_it_ends(_pid);
    }

    bool has_ended() const override {
        const std::lock_guard lock(_mutex);
        if (!_ended) {
            const pid_t result = waitpid(_pid, nullptr, WNOHANG);
            _ended = result == _pid || (result == -1 && errno == ECHILD);
        }
        return _ended;
    }

private:
    mutable std::mutex _mutex;
    pid_t _pid;
    mutable bool _ended = false;
};

}  // namespace

std::shared_ptr<ChildProcess> start_child(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    return std::make_shared<PosixChild>(spawn(program, arguments));
}

}  // namespace tolvane::platform

// ---- Entry and main window --------------------------------------------------------------------

namespace tolvane::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

// A second instance starts like the first, so a lock file would change nothing either.
void show_text_in_console() {}

void create_named_mutex(std::string_view) {}

void set_environment_variable(std::string_view name, std::string_view value) {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

// GTK scales by itself; there is nothing to ask for.
void make_process_dpi_aware() {}

std::optional<SystemScreen> system_screen() { return std::nullopt; }

}  // namespace tolvane::platform

// ---- Files ----------------------------------------------------------------------------------------

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/bounded_read.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U  // kernels from 6.3 on ask that an executable memory file say so
#endif

namespace tolvane::platform {

namespace {

std::system_error errno_error(const char* what) { return std::system_error(errno, std::generic_category(), what); }

// A descriptor closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : _fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }
    void reset() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }
    int release() { return std::exchange(_fd, -1); }
    void take(int fd) {
        reset();
        _fd = fd;
    }

private:
    int _fd;
};

std::size_t read_some(int fd, char* buffer, std::size_t limit) {
    for (;;) {
        const ssize_t count = ::read(fd, buffer, limit);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) throw errno_error("read");
    }
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw errno_error("write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// Opening never waits: O_NONBLOCK makes a FIFO without a writer open at once, and it is then
// refused by its type before anything reads it.
void set_blocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) throw errno_error("fcntl");
}

class PosixNewFile final : public NewFile {
public:
    explicit PosixNewFile(int fd) : _fd(fd) {}
    void write(std::string_view bytes) override { write_all(_fd.get(), bytes); }
    void make_owner_executable() override {
        if (fchmod(_fd.get(), S_IRWXU) != 0) throw errno_error("fchmod");
    }
    void close() override {
        // On the disk before it replaces anything: a crash of the machine must not leave an empty
        // record where a whole one was.
        if (fsync(_fd.get()) != 0 && errno != EINVAL) throw errno_error("fsync");
        if (::close(_fd.release()) != 0) throw errno_error("close");
    }

private:
    Descriptor _fd;
};

// Starts `image` (a descriptor of the program's bytes, open for reading only) with `argv`, and
// returns once the exec has succeeded; throws when it did not. The image stays open across the exec,
// since a script's interpreter opens it as /dev/fd/N.
void start_image(int image, const std::string& name, std::vector<std::string> texts) {
    // A script is started by its interpreter with the path /dev/fd/N, which only /proc provides:
    // without it the exec would succeed and the interpreter fail at once, with nothing run.
    char head[2] = {};
    if (pread(image, head, sizeof head, 0) == 2 && head[0] == '#' && head[1] == '!') {
        struct stat held {}, seen {};
        const std::string through = "/dev/fd/" + std::to_string(image);
        if (fstat(image, &held) != 0 || stat(through.c_str(), &seen) != 0 || held.st_dev != seen.st_dev ||
            held.st_ino != seen.st_ino) {
            throw Failure("Não foi possível iniciar o instalador \"" + name +
                          "\": ele é um script, e um script só pode ser iniciado com o /proc montado (" + through +
                          ").");
        }
    }
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    // The child tells why its exec failed through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw errno_error("pipe2");
    Descriptor report_read(report[0]), report_write(report[1]);
    const pid_t child = fork();
    if (child < 0) throw errno_error("fork");
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (fcntl(image, F_SETFD, 0) == 0) fexecve(image, argv.data(), environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t ignored = ::write(report[1], &error, sizeof error);
        _exit(127);
    }
    report_write.reset();
    int error = 0;
    ssize_t count;
    while ((count = ::read(report_read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (count == static_cast<ssize_t>(sizeof error)) {
        while (waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
        }
        throw std::system_error(error, std::generic_category(), "fexecve");
    }
    reap_when_it_ends(child);
}

std::vector<std::string> argv_of(const std::string& name, const std::vector<std::string>& arguments) {
    std::vector<std::string> texts{name};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    return texts;
}

// Each byte read is copied into a sealed memory file, and that copy is what runs: no one can
// change it, this process included.
class MemoryHeldProgram final : public HeldProgram {
public:
    MemoryHeldProgram(int file, int image, std::string name) : _file(file), _image(image), _name(std::move(name)) {}

    std::size_t read(char* buffer, std::size_t limit) override {
        const std::size_t count = read_some(_file.get(), buffer, limit);
        write_all(_image.get(), std::string_view(buffer, count));
        return count;
    }

    void start(const std::vector<std::string>& arguments) override {
        if (fcntl(_image.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
            throw errno_error("F_ADD_SEALS");
        }
        start_image(_image.get(), _name, argv_of(_name, arguments));
    }

private:
    Descriptor _file;
    Descriptor _image;
    std::string _name;
};

// Where memory files are refused (a seccomp policy, an old kernel, vm.memfd_noexec=2): a private
// copy in a folder of this process's own (mode 0700, beside the installer, where programs may run),
// made exclusively and never through a link. What read() gives is read back from the copy through
// the read-only handle that later starts it, so the bytes the caller checks are the bytes that run.
// The copy is made read-only before the start, and the folder goes when the program has started.
class CopyHeldProgram final : public HeldProgram {
public:
    CopyHeldProgram(int file, std::string name, const std::filesystem::path& beside) : _file(file), _name(std::move(name)) {
        std::string pattern = (beside / ".Tolvane-instalador-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw errno_error("mkdtemp");
        _folder = pattern;
        _copy = _folder / "instalador";
        try {
            _writer.take(open(_copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRWXU));
            if (_writer.get() < 0) throw errno_error("open");
            _reader.take(open(_copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (_reader.get() < 0) throw errno_error("open");
            // Both handles must reach the file just made, not one put at its name in between.
            struct stat written {}, reading {};
            if (fstat(_writer.get(), &written) != 0 || fstat(_reader.get(), &reading) != 0) throw errno_error("fstat");
            if (written.st_dev != reading.st_dev || written.st_ino != reading.st_ino) {
                throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy), "open");
            }
        } catch (...) {
            remove_copy();
            throw;
        }
    }

    ~CopyHeldProgram() override { remove_copy(); }

    std::size_t read(char* buffer, std::size_t limit) override {
        const std::size_t count = read_some(_file.get(), buffer, limit);
        write_all(_writer.get(), std::string_view(buffer, count));
        std::size_t got = 0;
        while (got < count) {
            const ssize_t back = pread(_reader.get(), buffer + got, count - got, static_cast<off_t>(_offset + got));
            if (back < 0 && errno == EINTR) continue;
            if (back <= 0) throw back < 0 ? errno_error("pread") : std::system_error(EIO, std::generic_category(), "pread");
            got += static_cast<std::size_t>(back);
        }
        _offset += count;
        return count;
    }

    void start(const std::vector<std::string>& arguments) override {
        // No handle may write the copy when it runs (the exec would be refused), and the mode keeps
        // others of this user from opening it for writing again.
        if (fchmod(_writer.get(), S_IRUSR | S_IXUSR) != 0) throw errno_error("fchmod");
        if (::close(_writer.release()) != 0) throw errno_error("close");
        start_image(_reader.get(), _name, argv_of(_name, arguments));
        // Started: the running program keeps its file, whose name and folder are needed no more.
        remove_copy();
    }

private:
    void remove_copy() {
        if (_folder.empty()) return;
        ::unlink(_copy.c_str());
        ::rmdir(_folder.c_str());
        _folder.clear();
    }

    Descriptor _file;
    std::string _name;
    std::filesystem::path _folder;
    std::filesystem::path _copy;
    Descriptor _writer;
    Descriptor _reader;
    std::uint64_t _offset = 0;
};

// A memory file for the program's bytes, or -1 with errno set when the system refuses one.
int create_program_image() {
    int fd = memfd_create("tolvane-installer", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) fd = memfd_create("tolvane-installer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    return fd;
}

}  // namespace

BoundedRead read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
    Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throw errno_error("open");
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) throw errno_error("fstat");
    if (!S_ISREG(info.st_mode)) return {ReadOutcome::not_regular, {}};
    set_blocking(fd.get());
    return read_within_limit(static_cast<std::uint64_t>(info.st_size), limit, [&](char* buffer, std::size_t wanted) {
        return read_some(fd.get(), buffer, wanted);
    });
}

std::unique_ptr<NewFile> create_new_file(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw errno_error("open");
    return std::make_unique<PosixNewFile>(fd);
}

std::filesystem::path system_temp_folder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder != nullptr && *folder != '\0') return folder;
    return "/tmp";
}

std::unique_ptr<HeldProgram> hold_program(const std::filesystem::path& path, ProgramImage kind) {
    Descriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        // Nothing there, or a link (O_NOFOLLOW answers ELOOP): not a program of ours.
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return nullptr;
        throw errno_error("open");
    }
    struct stat info {};
    if (fstat(file.get(), &info) != 0) throw errno_error("fstat");
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) return nullptr;
    set_blocking(file.get());
    if (kind == ProgramImage::memory_file) {
        Descriptor image(create_program_image());
        // Refused (EPERM, EACCES, ENOSYS...): the private copy keeps the same promise.
        if (image.get() >= 0) return std::make_unique<MemoryHeldProgram>(file.release(), image.release(), path.string());
    }
    return std::make_unique<CopyHeldProgram>(file.release(), path.string(), path.parent_path());
}

}  // namespace tolvane::platform
