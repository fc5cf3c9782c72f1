#include "core/json_file.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "core/failure.h"
#include "platform/platform.h"
#include "scanner/catalog.h"
#include "test_support.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(StrictJson, RefusesWhatIsNotJsonInUtf8WithoutBom) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"a": "ação"})", true},
        {"[1, 2]", true},
        {"\xEF\xBB\xBF{\"a\": 1}", false},  // a byte-order mark
        {"{\"a\": \"\xC3\"}", false},       // broken UTF-8 inside a string
        {"{\"a\": 1,}", false},
        {"", false},
        {"{} trailing", false},
        // Nesting up to the limit is taken, one level more is not; brackets inside texts, after
        // an escaped quote too, are no nesting.
        {std::string(max_json_depth, '[') + std::string(max_json_depth, ']'), true},
        {std::string(max_json_depth + 1, '[') + std::string(max_json_depth + 1, ']'), false},
        {"{\"a\": " + std::string(max_json_depth, '[') + std::string(max_json_depth, ']') + "}", false},
        {"[\"" + std::string(100000, '[') + "\"]", true},
        {"[\"\\\"" + std::string(100000, '{') + "\"]", true},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_strict_json(c.text).has_value(), c.accepted) << c.text.substr(0, 40);
}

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

TEST(StrictJson, KeepsMembersInFileOrder) {
    const Json document = *parse_strict_json(R"({"zeta": 1, "alfa": 2, "meio": 3})");
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items()) keys.push_back(key);
    EXPECT_THAT(keys, testing::ElementsAre("zeta", "alfa", "meio"));
    EXPECT_EQ(compact_json(document), R"({"zeta":1,"alfa":2,"meio":3})");
    EXPECT_EQ(compact_json(Json("ação")), "\"ação\"");
}

TEST(JsonFile, ReadFailuresNameTheFileInPortuguese) {
    TempDir dir;
    const fs::path missing = dir.path() / "catalogo.json";
    EXPECT_THAT([&] { read_json_file(missing); },
                testing::ThrowsMessage<Failure>(testing::Eq(
                    "Não foi possível ler o arquivo \"" + missing.string() + "\": o arquivo ou a pasta não existe.")));
    dir.write("bom.json", "\xEF\xBB\xBF{}");
    EXPECT_THAT([&] { read_json_file(dir.path() / "bom.json"); },
                testing::ThrowsMessage<Failure>(testing::HasSubstr("não é um JSON válido")));
    // A folder where the file should be is a reading failure like the others.
    const fs::path folder = dir.make_folder("lojas.json");
    EXPECT_THAT([&] { read_file_bytes(folder); },
                testing::ThrowsMessage<Failure>(testing::Eq(
                    "Não foi possível ler o arquivo \"" + folder.string() + "\": o caminho é uma pasta.")));
}

TEST(AtomicWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "ultima-verificacao.json";
    write_file_atomically(target, "old");
    write_file_atomically(target, "new");
    EXPECT_EQ(read_file_bytes(target), "new");
    EXPECT_FALSE(fs::exists(dir.path() / "ultima-verificacao.tmp"));
}

// The names in `folder` other than `kept`.
std::vector<std::string> names_besides(const fs::path& folder, std::initializer_list<std::string_view> kept) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) names.push_back(name);
    }
    return names;
}

TEST(AtomicWrite, AFailureLeavesWhatWasThereAndNoTemporaryFile) {
    TempDir dir;
    // A folder with content sits where the file goes: it cannot be replaced.
    const fs::path target = dir.write("estado.json/dentro.txt", "old").parent_path();
    EXPECT_THAT([&] { write_file_atomically(target, "new"); },
                testing::ThrowsMessage<Failure>(testing::StartsWith("Não foi possível substituir o arquivo")));
    EXPECT_EQ(read_file_bytes(target / "dentro.txt"), "old");
    EXPECT_THAT(names_besides(dir.path(), {"estado.json"}), testing::IsEmpty());
    EXPECT_THAT([&] { write_file_atomically(dir.path() / "no-such-folder" / "x.json", "new"); },
                testing::ThrowsMessage<Failure>(testing::StartsWith("Não foi possível criar o arquivo")));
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

TEST(AtomicWrite, ANewFileIsNeverMadeOverAnythingAtItsName) {
    TempDir dir;
    const fs::path victim = dir.write("alvo.txt", "do teste");
    fs::create_symlink(victim, dir.path() / "ligado");
    fs::create_symlink(dir.path() / "ausente", dir.path() / "pendente");
    for (const char* name : {"alvo.txt", "ligado", "pendente"}) {
        try {
            platform::create_new_file(dir.path() / name);
            ADD_FAILURE() << name << " was opened";
        } catch (const std::system_error& failure) {
            EXPECT_EQ(failure.code(), std::errc::file_exists) << name;
        }
    }
    EXPECT_EQ(read_file_bytes(victim), "do teste");
    EXPECT_FALSE(fs::exists(dir.path() / "ausente"));
}

// Another writer starting while this one has made its temporary file but not yet filled it: each
// has a file of its own, so neither writes into the other's, and the later replace wins whole.
// Sharing one temporary name, the first writer would fill the file that had just become the record.
TEST(AtomicWrite, AWriterThatStartsMeanwhileNeverWritesIntoTheFirstOnesFile) {
    TempDir dir;
    static fs::path target;
    target = dir.path() / "ultima-verificacao.json";
    static int hooks = 0;
    hooks = 0;
    set_temporary_file_hook_for_tests([](const fs::path&) {
        if (++hooks == 1) write_file_atomically(target, R"({"segundo":"um registro bem mais longo que o primeiro"})");
    });
    write_file_atomically(target, R"({"primeiro":1})");
    set_temporary_file_hook_for_tests(nullptr);
    EXPECT_EQ(read_file_bytes(target), R"({"primeiro":1})");
    EXPECT_THAT(names_besides(dir.path(), {"ultima-verificacao.json"}), testing::IsEmpty());
}

TEST(AtomicWrite, RemovesTemporaryFilesThatWritersLeftLongAgo) {
    TempDir dir;
    const fs::path old = dir.write("estado.abcdefghijkl.tmp", "abandonado");
    const fs::path recent = dir.write("estado.mnopqrstuvwx.tmp", "em andamento");
    const fs::path other = dir.write("outro.abcdefghijkl.tmp", "de outro arquivo");
    for (const fs::path& file : {old, other}) fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(2));
    write_file_atomically(dir.path() / "estado.json", "novo");
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(other));
}

// Only regular files of a bounded size are read, and nothing waits on what is not one.
TEST(BoundedRead, RefusesWhatIsNoRegularFileOrTooLargeWithoutWaiting) {
    TempDir dir;
    constexpr std::uint64_t limit = 1024;
    const fs::path fifo = dir.path() / "fifo.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir.path() / "zero.json";
    fs::create_symlink("/dev/zero", zero);
    const fs::path folder = dir.make_folder("pasta.json");
    const fs::path big = dir.write("grande.json", "");
    fs::resize_file(big, limit + 1);
    const fs::path exact = dir.write("exato.json", std::string(limit, 'x'));
    const fs::path linked = dir.path() / "ligado.json";
    fs::create_symlink(exact, linked);

    struct Case {
        fs::path path;
        std::string outcome;  // the text, or its end after the path
    };
    const Case cases[] = {
        {fifo, "\": não é um arquivo comum."},
        {zero, "\": não é um arquivo comum."},
        {folder, "\": o caminho é uma pasta."},
        {big, "\": ele passa do limite de 1 KiB."},
        {exact, std::string(limit, 'x')},
        {linked, std::string(limit, 'x')},
    };
    for (const Case& c : cases) {
        // A read that waited would never end: the test gives it ten seconds.
        const std::optional<std::string> answer =
            testing_support::finished_within<std::string>(std::chrono::seconds(10), [path = c.path] {
                try {
                    return read_file_bytes(path, limit);
                } catch (const Failure& failure) {
                    return std::string(failure.what());
                }
            });
        ASSERT_TRUE(answer.has_value()) << c.path << " is still being read";
        const std::string& text = *answer;
        if (c.outcome.starts_with("\"")) {
            EXPECT_EQ(text, "Não foi possível ler o arquivo \"" + c.path.string() + c.outcome);
        } else {
            EXPECT_EQ(text, c.outcome) << c.path;
        }
    }
}

TEST(Catalog, LoadsFromTheProgramFolderAndFindsByExactCode) {
    TempDir dir;
    dir.write("catalogo.json", R"({"packs": [{"code": "EP01", "name": "A", "x": 1}, {"code": "EP01", "name": "B"}],
                                   "other": true})");
    const scanner::Catalog catalog = scanner::Catalog::load(dir.path());
    ASSERT_EQ(catalog.packs().size(), 2u);
    ASSERT_NE(catalog.find("EP01"), nullptr);
    EXPECT_EQ(catalog.find("EP01")->at("name"), "A");
    EXPECT_EQ(catalog.find("ep01"), nullptr);

    dir.write("catalogo.json", R"({"pacotes": []})");
    EXPECT_THROW(scanner::Catalog::load(dir.path()).packs(), Failure);
    dir.write("catalogo.json", "\xEF\xBB\xBF{\"packs\": []}");
    EXPECT_THROW(scanner::Catalog::load(dir.path()), Failure);
}

}  // namespace
}  // namespace tolvane
