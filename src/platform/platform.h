#pragma once
// The few services of the operating system the program needs. One implementation file per OS
// (platform_windows.cpp, platform_linux.cpp); nothing here names an OS type.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::platform {

// The running executable itself (the store browser is a second copy of it).
std::filesystem::path executable_path();

// The folder that holds the running executable: every shipped file is looked up there.
std::filesystem::path program_folder();

// An environment variable of this process as UTF-8, or nullopt when it is not set. Fits the
// tolvane::Environment type.
std::optional<std::string> environment_variable(std::string_view name);

// The system whose installers this build can start, as an update manifest's `system` names it:
// "windows" or "linux".
std::string_view installer_system();

}  // namespace tolvane::platform

// ---- Installation discovery ---------------------------------------------------------------------
// The registry reader, and the Steam folders that only some systems have. The interfaces are the
// scanner's, so discovery and its tests never see an OS type.
#include <memory>
#include <vector>

#include "core/environment.h"
#include "scanner/discover.h"
#include "scanner/registry.h"

namespace tolvane::platform {

// The system's registry (read-only, 64-bit view), or null where the system has none.
std::shared_ptr<const scanner::Registry> open_registry();

// Steam folders of this system that the registry and Program Files do not name, those that exist:
// on Linux the native client's and the Flatpak client's; on Windows none.
std::vector<std::string> more_steam_roots(const Environment& environment);

// Equal for two paths that reach the same folder (device and inode on Linux, volume serial and
// file index on Windows); nullopt where the folder cannot be examined or is no folder.
std::optional<std::string> folder_identity(std::string_view path);

// Discovery as this system offers it.
inline scanner::DiscoverySources discovery_sources() {
    scanner::DiscoverySources sources;
    sources.registry = open_registry();
    sources.environment = environment_variable;
    sources.more_steam_roots = more_steam_roots;
    sources.folder_identity = folder_identity;
    return sources;
}

}  // namespace tolvane::platform

// ---- Starting a program ----------------------------------------------------------------------
// Used to hand over to a downloaded installer. Self-contained so that other sections can be added
// around it.
#include <vector>

namespace tolvane::platform {

// Starts `program` as a new process, directly (no shell reads anything), with `arguments` as its
// arguments after its own name, and returns as soon as it runs, without waiting for it to end.
// Throws std::system_error when it cannot be started.
void start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace tolvane::platform

// ---- Opening an address -------------------------------------------------------------------------
#include <string>

namespace tolvane::platform {

// Hands a web address to the user's default handler for it (the shell's default action) and
// returns without waiting. Throws a tolvane::Failure when the system refuses it.
void open_address(const std::string& address);

}  // namespace tolvane::platform

// ---- Child processes ------------------------------------------------------------------------------
#include <memory>

namespace tolvane::platform {

// A started child process that nobody waits for; it can only be asked whether it has ended.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    virtual bool has_ended() const = 0;
};

// Starts `program` with `arguments` (no shell; on Windows quoted for CommandLineToArgvW, without a
// console window), no pipes, this process's environment. Throws std::system_error on failure.
std::shared_ptr<ChildProcess> start_child(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace tolvane::platform

// ---- Entry and main window --------------------------------------------------------------------
// What the entry does to the process before the main window exists.
#include <string>

namespace tolvane::platform {

// The command line without the program path, each argument as UTF-8 (on Windows taken from the
// wide command line, which the ANSI argv would mangle).
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Lets a terminal show the program's text as written: on Windows, standard output and error that
// are a console get it as UTF-16 (pipes and files still get UTF-8); elsewhere the terminal reads
// UTF-8 already. Called once, before anything is written.
void show_text_in_console();

// Opens the named mutex, creating it when needed, and keeps it open until the process ends. The
// outcome is not looked at: a failure or an existing mutex changes nothing. Nothing on Linux.
void create_named_mutex(std::string_view name);

// Sets a variable in this process's environment, which the processes it starts inherit.
void set_environment_variable(std::string_view name, std::string_view value);

// Makes the process system DPI aware where the system has the setting (Windows); a missing
// function or a failing call is ignored.
void make_process_dpi_aware();

// The primary screen in pixels and the system's dots per inch, as Windows gives them. nullopt when
// a function is missing, and always on Linux, where the GUI toolkit is the one that knows.
struct SystemScreen {
    int width = 0;
    int height = 0;
    int dpi = 96;
};
std::optional<SystemScreen> system_screen();

}  // namespace tolvane::platform

// ---- Files ----------------------------------------------------------------------------------------
// Reading and writing the program's own files so that nothing planted in its folders can redirect
// a write, stall a read or swap the installer between its check and its start.
#include <cstddef>
#include <cstdint>

namespace tolvane::platform {

// What a bounded read found at a path.
enum class ReadOutcome {
    read,         // a regular file (a link to one counts) of at most the limit: `bytes` holds it
    not_regular,  // a folder, a FIFO, a device or anything else that is not a regular file
    too_large,    // a regular file of more than the limit
};
struct BoundedRead {
    ReadOutcome outcome = ReadOutcome::read;
    std::string bytes;
};

// The whole of a regular file of at most `limit` bytes. Never waits on a FIFO or a device and never
// holds more than `limit` + 1 bytes. Throws std::system_error when the path cannot be opened or read.
BoundedRead read_regular_file(const std::filesystem::path& path, std::uint64_t limit);

// A file this process has just made and alone writes: it was created where no entry of that name
// existed, so no link or other file planted at the name is ever written through.
class NewFile {
public:
    virtual ~NewFile() = default;  // closes the file if close() was not reached; the file stays
    // Throws std::system_error.
    virtual void write(std::string_view bytes) = 0;
    // Lets the owner alone read, write and run it (POSIX systems; nothing on Windows).
    virtual void make_owner_executable() = 0;
    // Brings the content to the disk and closes the file. Throws std::system_error.
    virtual void close() = 0;
};

// Creates `path` exclusively (O_EXCL and O_NOFOLLOW; on Windows CREATE_NEW, not through a reparse
// point). Throws std::system_error, std::errc::file_exists when anything is at that name already.
std::unique_ptr<NewFile> create_new_file(const std::filesystem::path& path);

// The system's temporary folder, as other programs find it: on Linux TMPDIR when it is set and not
// empty, else /tmp; on Windows GetTempPathW's answer.
std::filesystem::path system_temp_folder();

// A program file held for a verified start: the bytes read through it are exactly the bytes that
// start. On Windows the file stays open denying writers and deleters until the process has started,
// and the folders of its path are held against renaming while it starts; on Linux each byte read is
// copied into a sealed memory file, or where the system refuses those, into a private copy, and that
// copy is what runs.
class HeldProgram {
public:
    virtual ~HeldProgram() = default;
    // The next bytes of the program, at most `limit`; 0 at its end. Throws std::system_error.
    virtual std::size_t read(char* buffer, std::size_t limit) = 0;
    // Starts the program read so far (read it to its end first) with `arguments` after its own
    // name, directly, without waiting for it, and returns only once it runs. Throws
    // std::system_error, or a tolvane::Failure with the reason when this system cannot run such a
    // program at all.
    virtual void start(const std::vector<std::string>& arguments) = 0;
};

// Where a Linux hold keeps the bytes that run: a sealed memory file when the system allows one, or
// always the private copy (what the program falls back to, and what tests ask for). Windows runs
// the held file itself either way.
enum class ProgramImage { memory_file, private_copy };

// Holds the program at `path` when it is a regular file of this user's, reached by no link or
// reparse point; null when the path names nothing or anything else. Throws std::system_error when it
// cannot be opened, or no copy of it made, for another reason.
std::unique_ptr<HeldProgram> hold_program(const std::filesystem::path& path,
                                          ProgramImage image = ProgramImage::memory_file);

}  // namespace tolvane::platform
