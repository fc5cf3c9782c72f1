// Starting a program directly, with a shell script as the program, as only POSIX systems run one:
// the child gets exactly the arguments given, with no shell reading them.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <system_error>
#include <thread>

#include "core/failure.h"
#include "core/system_error_text.h"
#include "platform/platform.h"
#include "test_support.h"
#include "updater_harness.h"

namespace tolvane::testing_support {
namespace {

namespace fs = std::filesystem;

TEST(StartProgram, PassesEachArgumentUnchangedWithoutAShell) {
    TempDir dir;
    const fs::path out = dir.path() / "argumentos";
    // The child writes its arguments one per line to a sibling file, then moves it into place, so
    // the test never reads half of it.
    const fs::path script = dir.write("mostra.sh",
                                      "#!/bin/sh\n"
                                      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                                      "mv \"$0.tmp\" \"" + out.string() + "\"\n");
    fs::permissions(script, fs::perms::owner_all);
    const std::vector<std::string> arguments{"/SP-", "/CLOSEAPPLICATIONS", "com espaço", "$HOME", "; rm -rf x",
                                             "\"aspas\"", "*", ""};
    platform::start_program(script, arguments);

    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string expected;
    for (const std::string& argument : arguments) expected += argument + "\n";
    EXPECT_EQ(read_text(out), expected);
}

// This process from now on answers memfd_create with `error`, as a seccomp policy does.
bool refuse_memory_files(int error) {
    sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_memfd_create, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof rules / sizeof rules[0]), rules};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// This process from now on sees no /proc (a mount namespace of its own, where it is unmounted).
bool lose_proc() { return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && umount2("/proc", MNT_DETACH) == 0; }

// The installer's hand-over where the system takes away what it relies on: memory files refused
// (a seccomp policy's EPERM, a kernel's ENOSYS) are replaced by the private copy and the installer
// runs; without /proc a script cannot run at all, and that is a failure to start with the reason
// in Portuguese, never a start that "succeeded" with nothing run.
TEST(HeldProgram, StartsWhereMemoryFilesAreRefusedAndFailsToStartAScriptWithoutProc) {
    enum Outcome { started = 0, failed_with_text = 10, failed_otherwise = 11, not_held = 12, no_restriction = 13 };
    struct Case {
        const char* name;
        int memory_file_error;  // 0: allowed
        bool without_proc;
        Outcome expected;
    };
    const Case cases[] = {
        {"memory files refused with EPERM", EPERM, false, started},
        {"memory files missing (ENOSYS)", ENOSYS, false, started},
        {"no /proc", 0, true, failed_with_text},
        {"no /proc and memory files refused", EPERM, true, failed_with_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path out = dir.path() / "argumentos";
        const fs::path said = dir.path() / "mensagem";
        const fs::path installer = dir.write("Atualizacoes/Tolvane-Setup-1.2.0.exe",
                                             "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + out.string() + ".tmp\"\n"
                                             "mv \"" + out.string() + ".tmp\" \"" + out.string() + "\"\n");
        fs::permissions(installer, fs::perms::owner_all);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.without_proc && !lose_proc()) _exit(no_restriction);
            if (c.memory_file_error != 0 && !refuse_memory_files(c.memory_file_error)) _exit(no_restriction);
            try {
                const auto held = platform::hold_program(installer);
                if (!held) _exit(not_held);
                char block[4096];
                while (held->read(block, sizeof block) != 0) {
                }
                held->start({"/SP-", "/CLOSEAPPLICATIONS"});
                _exit(started);
            } catch (const Failure& failure) {
                std::ofstream(said) << failure.what();
                _exit(failed_with_text);
            } catch (const std::exception& failure) {
                std::ofstream(said) << failure.what();
                _exit(failed_otherwise);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), no_restriction) << "the test could not take away what the case needs";
        EXPECT_EQ(WEXITSTATUS(status), c.expected) << read_text(said);
        if (c.expected == started) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!fs::exists(out) && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_EQ(read_text(out), "/SP-\n/CLOSEAPPLICATIONS\n");
        } else {
            EXPECT_NE(read_text(said).find("só pode ser iniciado com o /proc montado"), std::string::npos) << read_text(said);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_FALSE(fs::exists(out));
        }
        // Nothing of the hand-over is left beside the installer.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(installer.parent_path())) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{installer.filename()});
    }
}

// What the start's failures reach the page as: the system's reasons in Portuguese, not in the
// C library's English ("Function not implemented", "Exec format error").
TEST(HeldProgram, TheReasonsAStartFailsAreInPortuguese) {
    struct Case {
        std::errc error;
        const char* text;
    };
    const Case cases[] = {
        {std::errc::function_not_supported, "o sistema não oferece essa função"},
        {std::errc::executable_format_error, "o arquivo não é um programa que este sistema possa executar"},
        {std::errc::text_file_busy, "o arquivo está aberto para gravação por outro programa"},
        {std::errc::permission_denied, "acesso negado"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe_system_error(std::make_error_code(c.error)), c.text);
}

}  // namespace
}  // namespace tolvane::testing_support
