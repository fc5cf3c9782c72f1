#include "core/json_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/failure.h"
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

TEST(AtomicWrite, AFailureLeavesTheOldFileWhole) {
    TempDir dir;
    const fs::path target = dir.path() / "estado.json";
    write_file_atomically(target, "old");
    // The temporary name is taken by a folder, so the new content cannot even be written.
    dir.make_folder("estado.tmp");
    EXPECT_THAT([&] { write_file_atomically(target, "new"); },
                testing::ThrowsMessage<Failure>(testing::StartsWith("Não foi possível criar o arquivo")));
    EXPECT_EQ(read_file_bytes(target), "old");
    EXPECT_THROW(write_file_atomically(dir.path() / "no-such-folder" / "x.json", "new"), Failure);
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
