// The program's own files through the real Win32 file calls: files made only where nothing is,
// bounded reads that refuse what is no file, the atomic replace, and an installer held so that
// nobody can change it between its check and its start.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/failure.h"
#include "core/json_file.h"
#include "platform/platform.h"
#include "wine_support.h"

namespace tolvane {
namespace {

using namespace wine_testing;
namespace fs = std::filesystem;

// A folder of its own in the fixture folder, emptied first.
fs::path fresh_folder(const wchar_t* name) {
    const fs::path folder = fixture_folder() / L"arquivos" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void write_bytes(const fs::path& file, std::string_view bytes) {
    auto created = platform::create_new_file(file);
    created->write(bytes);
    created->close();
}

TEST(Files, ANewFileIsMadeOnlyWhereNothingIs) {
    const fs::path folder = fresh_folder(L"novo");
    const fs::path file = folder / L"Coleção.json";
    write_bytes(file, "primeiro");
    try {
        platform::create_new_file(file);
        FAIL() << "a second file was made over the first";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code(), std::errc::file_exists);
    }
    EXPECT_EQ(read_bytes(file), "primeiro");
    fs::create_directory(folder / L"pasta");
    EXPECT_THROW(platform::create_new_file(folder / L"pasta"), std::system_error);
}

TEST(Files, ABoundedReadTakesOnlyAFileOfAtMostTheLimit) {
    const fs::path folder = fresh_folder(L"leitura");
    write_bytes(folder / L"exato.json", std::string(1024, 'x'));
    write_bytes(folder / L"grande.json", std::string(1025, 'x'));
    fs::create_directory(folder / L"pasta.json");

    const platform::BoundedRead exact = platform::read_regular_file(folder / L"exato.json", 1024);
    EXPECT_EQ(exact.outcome, platform::ReadOutcome::read);
    EXPECT_EQ(exact.bytes, std::string(1024, 'x'));
    EXPECT_EQ(platform::read_regular_file(folder / L"grande.json", 1024).outcome, platform::ReadOutcome::too_large);
    EXPECT_EQ(platform::read_regular_file(folder / L"pasta.json", 1024).outcome, platform::ReadOutcome::not_regular);
    EXPECT_THROW(platform::read_regular_file(folder / L"ausente.json", 1024), std::system_error);
}

TEST(Files, TheAtomicReplaceLeavesTheNewFileAndNoTemporaryOne) {
    const fs::path folder = fresh_folder(L"substituir");
    const fs::path target = folder / L"ultima-verificacao.json";
    write_file_atomically(target, "antigo");
    write_file_atomically(target, "novo");
    EXPECT_EQ(read_file_bytes(target), "novo");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ultima-verificacao.json"});
}

TEST(Files, AHeldInstallerCannotBeChangedAndStartsWithItsSwitches) {
    const fs::path folder = fresh_folder(L"instalador");
    const fs::path installer = folder / L"Tolvane-Setup-1.2.0.exe";
    fs::copy_file(helper_program(), installer);
    const std::string bytes = read_bytes(installer);

    std::unique_ptr<platform::HeldProgram> held = platform::hold_program(installer);
    ASSERT_NE(held, nullptr);
    std::string read;
    char block[65536];
    while (const std::size_t count = held->read(block, sizeof block)) read.append(block, count);
    EXPECT_EQ(read, bytes);

    // Nobody can write it, delete it or move another file over it while it is held.
    HANDLE writer = CreateFileW(installer.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(installer.c_str()));
    write_bytes(folder / L"outro.exe", "MZ outro");
    EXPECT_FALSE(MoveFileExW((folder / L"outro.exe").c_str(), installer.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(read_bytes(installer), bytes);

    const Recording recording(L"instalador-seguro");
    held->start({"/SP-", "/CLOSEAPPLICATIONS"});
    EXPECT_EQ(recording.arguments(), (std::vector<std::string>{"/SP-", "/CLOSEAPPLICATIONS"}));
    held.reset();
    // Released once it has started.
    EXPECT_TRUE(wait_until([&] { return DeleteFileW(installer.c_str()) != FALSE; }));
}

// A copy of the helper that says, once it runs, that it is another program than the one held.
void write_other_program(const fs::path& file) {
    std::string bytes = read_bytes(helper_program());
    std::uint32_t header = 0;
    std::memcpy(&header, bytes.data() + 0x3C, sizeof header);  // e_lfanew
    const std::uint32_t mark = 0x7E57F00D;                    // the helper's other_program_mark
    std::memcpy(bytes.data() + header + 8, &mark, sizeof mark);  // IMAGE_FILE_HEADER::TimeDateStamp
    write_bytes(file, bytes);
}

// Another process of the same user, meanwhile: the folder that holds the installer (or one above
// it) moved away, a folder of the same name made, and another program put at the installer's path.
bool move_and_replace(const fs::path& folder, const fs::path& moved, const fs::path& installer, const fs::path& other) {
    if (!MoveFileExW(folder.c_str(), moved.c_str(), 0)) return false;
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW(installer.parent_path().c_str(), nullptr);
    CopyFileW(other.c_str(), installer.c_str(), TRUE);
    return true;
}

// Removes a folder of an earlier run, whose started program may still be running from it (Windows
// refuses to delete a running program's file) on a busy machine: tried again for up to 30 s.
void remove_once_free(const fs::path& folder) {
    std::error_code failure;
    for (int attempt = 0; attempt < 300; ++attempt) {
        fs::remove_all(folder, failure);
        if (!failure) return;
        Sleep(100);
    }
    fs::remove_all(folder);  // throws with the reason
}

// Windows starts a program by its path: only the held file may start, whatever another process
// does to the folders of that path, before the start or during it.
TEST(Files, OnlyTheHeldInstallerStartsWhenItsFoldersAreMovedAndAnotherProgramPutInItsPlace) {
    const fs::path root = fresh_folder(L"troca");
    const fs::path other = root / L"outro.exe";
    write_other_program(other);

    // What the start relies on: a folder held without FILE_SHARE_DELETE cannot be renamed.
    fs::create_directory(root / L"presa");
    HANDLE held_folder = CreateFileW((root / L"presa").c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held_folder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(MoveFileExW((root / L"presa").c_str(), (root / L"movida").c_str(), 0));
    CloseHandle(held_folder);

    struct Case {
        const wchar_t* name;
        bool during_start;  // else once the installer is held and checked, before its start
        int moved_level;    // 0: the updates folder, 1: the data folder
    };
    const Case cases[] = {
        {L"Atualizacoes, before the start", false, 0},
        {L"the data folder, before the start", false, 1},
        {L"Atualizacoes, during the start", true, 0},
        {L"the data folder, during the start", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        for (int run = 0; run < 10; ++run) {
            SCOPED_TRACE(run);
            const fs::path data = root / (L"dados" + std::to_wstring(run));
            remove_once_free(data);
            remove_once_free(root / L"movida");
            const fs::path installer = data / L"Atualizacoes" / L"Tolvane-Setup-1.2.0.exe";
            fs::create_directories(installer.parent_path());
            fs::copy_file(helper_program(), installer);
            const fs::path folder = c.moved_level == 0 ? installer.parent_path() : data;
            const fs::path moved = root / L"movida";

            std::unique_ptr<platform::HeldProgram> held = platform::hold_program(installer);
            ASSERT_NE(held, nullptr);
            char block[65536];
            while (held->read(block, sizeof block) != 0) {
            }
            const Recording recording(L"troca");
            std::atomic<bool> stop{false};
            std::atomic<bool> replaced{false};
            std::thread other_process;
            if (c.during_start) {
                other_process = std::thread([&] {
                    while (!stop && !replaced) replaced = move_and_replace(folder, moved, installer, other);
                });
            } else {
                ASSERT_TRUE(move_and_replace(folder, moved, installer, other));
                replaced = true;
            }
            bool started = true;
            try {
                held->start({"/SP-", "/CLOSEAPPLICATIONS"});
            } catch (const std::system_error&) {
                started = false;
            }
            stop = true;
            if (other_process.joinable()) other_process.join();
            if (!c.during_start) {
                EXPECT_FALSE(started) << "the start went ahead with another file at the path";
            }
            if (started) {
                EXPECT_EQ(recording.arguments(), (std::vector<std::string>{"/SP-", "/CLOSEAPPLICATIONS"}));
            }
            held.reset();
        }
    }
}

TEST(Files, OnlyAFileThatIsThereIsHeld) {
    const fs::path folder = fresh_folder(L"nada");
    EXPECT_EQ(platform::hold_program(folder / L"ausente.exe"), nullptr);
    fs::create_directory(folder / L"pasta.exe");
    EXPECT_EQ(platform::hold_program(folder / L"pasta.exe"), nullptr);
}

}  // namespace
}  // namespace tolvane
