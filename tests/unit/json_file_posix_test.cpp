// The file cases only POSIX systems have: links, FIFOs and devices planted at the names, and a
// thread's stack of a chosen size.
#include <sys/stat.h>

#include <functional>

#include "json_file_cases.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::expect_bounded_reads;
using testing_support::expect_no_new_file_at;
using testing_support::names_besides;

TEST(StrictJson, TheDeepestDocumentTakenCanBeCopiedAndWrittenOnAWorkerThreadsStack) {
    // What the limit is for: a whole document at the limit, copied, compared and written on a
    // thread with the 1 MiB stack of a Windows worker thread.
    const std::string text = std::string(max_json_depth, '[') + std::string(max_json_depth, ']');
    std::string written;
    bool equal = false;
    testing_support::run_with_stack(1024 * 1024, [&] {
        const Json document = *parse_strict_json(text);
        const Json copy = document;
        equal = copy == document;
        written = compact_json(copy);
    });
    EXPECT_TRUE(equal);
    EXPECT_EQ(written, text);
}

// Whatever another user, a program or a stale run planted at the file's name or at a temporary
// name, the write goes to a file of its own, and what a link points to is never touched.
TEST(AtomicWrite, NeverWritesThroughWhatIsPlantedAtTheNames) {
    struct Case {
        const char* name;
        std::function<void(TempDir&, const fs::path& victim)> plant;
    };
    const Case cases[] = {
        {"a link at the file's name",
         [](TempDir& dir, const fs::path& victim) { fs::create_symlink(victim, dir.path() / "estado.json"); }},
        {"a dangling link at the file's name",
         [](TempDir& dir, const fs::path& victim) {
             fs::create_symlink(victim.string() + ".novo", dir.path() / "estado.json");
         }},
        {"a link at the old temporary name",
         [](TempDir& dir, const fs::path& victim) { fs::create_symlink(victim, dir.path() / "estado.tmp"); }},
        {"a FIFO at the file's name",
         [](TempDir& dir, const fs::path&) { ASSERT_EQ(mkfifo((dir.path() / "estado.json").c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TempDir elsewhere;
        const fs::path victim = elsewhere.write("alvo.txt", "do teste");
        c.plant(dir, victim);
        write_file_atomically(dir.path() / "estado.json", "new");
        EXPECT_EQ(fs::symlink_status(dir.path() / "estado.json").type(), fs::file_type::regular) << c.name;
        EXPECT_EQ(read_file_bytes(dir.path() / "estado.json"), "new") << c.name;
        EXPECT_EQ(read_file_bytes(victim), "do teste") << c.name;
        EXPECT_THAT(names_besides(elsewhere.path(), {"alvo.txt"}), testing::IsEmpty()) << c.name;
        EXPECT_THAT(names_besides(dir.path(), {"estado.json", "estado.tmp"}), testing::IsEmpty()) << c.name;
    }
}

TEST(AtomicWrite, ANewFileIsNeverMadeThroughALinkAtItsName) {
    TempDir dir;
    const fs::path victim = dir.write("alvo.txt", "do teste");
    fs::create_symlink(victim, dir.path() / "ligado");
    fs::create_symlink(dir.path() / "ausente", dir.path() / "pendente");
    for (const char* name : {"ligado", "pendente"}) expect_no_new_file_at(dir.path() / name);
    EXPECT_EQ(read_file_bytes(victim), "do teste");
    EXPECT_FALSE(fs::exists(dir.path() / "ausente"));
}

// A FIFO and a device are never read and never waited on; a link to a regular file counts as one.
TEST(BoundedRead, RefusesFifosAndDevicesAndFollowsLinksToRegularFiles) {
    TempDir dir;
    constexpr std::uint64_t limit = 1024;
    const fs::path fifo = dir.path() / "fifo.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir.path() / "zero.json";
    fs::create_symlink("/dev/zero", zero);
    const fs::path exact = dir.write("exato.json", std::string(limit, 'x'));
    const fs::path linked = dir.path() / "ligado.json";
    fs::create_symlink(exact, linked);
    expect_bounded_reads(limit, {
        {fifo, "\": não é um arquivo comum."},
        {zero, "\": não é um arquivo comum."},
        {linked, std::string(limit, 'x')},
    });
}

}  // namespace
}  // namespace tolvane
