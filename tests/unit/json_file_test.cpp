#include "core/json_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "core/failure.h"
#include "json_file_cases.h"
#include "platform/platform.h"
#include "scanner/catalog.h"
#include "test_support.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::expect_bounded_reads;
using testing_support::expect_no_new_file_at;
using testing_support::names_besides;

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

// nlohmann's reader takes a NUL byte for the end of the text; here it makes the text no JSON.
TEST(StrictJson, ANulByteAnywhereMakesTheTextNoJson) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"{\"a\": 1}\0not JSON {{{"s, false},
        {"{\"a\": 1}\0"s, false},
        {"[1,\0 2]"s, false},
        {"\0{}"s, false},
        {"{\"a\": \"x\0y\"}"s, false},       // a raw NUL inside a text, too
        {"{\"a\": \"x\\u0000y\"}"s, true},  // written as an escape it is a character like another
    };
    for (const Case& c : cases) EXPECT_EQ(parse_strict_json(c.text).has_value(), c.accepted) << testing::PrintToString(c.text);
    EXPECT_EQ(parse_strict_json("[\"x\\u0000y\"]")->at(0).get<std::string>(), "x\0y"s);
}

// `count` members "k0": 0, "k1": 1, … in one object.
std::string object_of(std::size_t count) {
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

// `count` values in all: a list and count - 1 zeros in it.
std::string values_of(std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 1; i < count; ++i) text += i > 1 ? ",0" : "0";
    return text + "]";
}

TEST(StrictJson, RefusesADocumentPastItsBoundsOfWork) {
    const JsonBounds small{.depth = 4, .members = 8, .values = 20};
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"members at the bound", object_of(8), true},
        {"one member more", object_of(9), false},
        // The bound is per object: two objects at it are taken.
        {"two objects at the bound", "[" + object_of(8) + "," + object_of(8) + "]", true},
        {"one member more deep inside", R"({"a": [[)" + object_of(9) + "]]}", false},
        // A name given twice still counts twice: the work was done.
        {"a name repeated past the bound", R"({"a":1,"a":2,"a":3,"a":4,"a":5,"a":6,"a":7,"a":8,"a":9})", false},
        {"values at the bound", values_of(20), true},
        {"one value more", values_of(21), false},
        {"objects, names and texts count once each", R"([{"a":"x"},{"b":{}},[],null,true,1.5,-2,3])", true},
        {"nesting at the bound", "[[[[]]]]", true},
        {"one level more", "[[[[[]]]]]", false},
        {"one level more in objects", R"({"a":{"b":{"c":{"d":{}}}}})", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_strict_json(c.text, small).has_value(), c.accepted) << c.name;

    // Every reader without bounds of its own takes these, which fit the files beside the program.
    const JsonBounds shipped;
    EXPECT_TRUE(parse_strict_json(object_of(shipped.members)).has_value());
    EXPECT_FALSE(parse_strict_json(object_of(shipped.members + 1)).has_value());
    EXPECT_TRUE(parse_strict_json(values_of(shipped.values)).has_value());
    EXPECT_FALSE(parse_strict_json(values_of(shipped.values + 1)).has_value());
}

// A member named more than once keeps its first place and its last value, in small objects and
// in large ones alike: the same object as assigning the members one by one gives.
TEST(StrictJson, ANameGivenTwiceKeepsItsFirstPlaceAndItsLastValue) {
    EXPECT_EQ(compact_json(*parse_strict_json(R"({"b":1,"a":2,"b":[3],"c":4,"a":{"x":5}})")),
              R"({"b":[3],"a":{"x":5},"c":4})");
    for (const std::size_t count : {3u, 40u, 5000u}) {
        std::string text = "{";
        Json assigned = Json::object();
        for (std::size_t i = 0; i < count; ++i) {
            // Names from a small set in a scrambled order, so that many come back, far apart.
            const std::string name = "n" + std::to_string((i * 7919) % (count / 3 + 1));
            text += (i ? ",\"" : "\"") + name + "\":" + std::to_string(i);
            assigned[name] = i;
        }
        const std::optional<Json> read = parse_strict_json(text + "}");
        ASSERT_TRUE(read.has_value()) << count;
        EXPECT_EQ(compact_json(*read), compact_json(assigned)) << count;
    }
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

TEST(AtomicWrite, ANewFileIsNeverMadeOverAnythingAtItsName) {
    TempDir dir;
    const fs::path victim = dir.write("alvo.txt", "do teste");
    expect_no_new_file_at(dir.path() / "alvo.txt");
    expect_no_new_file_at(dir.make_folder("pasta"));
    EXPECT_EQ(read_file_bytes(victim), "do teste");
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
    // A slow writer's file of almost an hour ago may still be in progress: an hour is the age.
    const fs::path nearly_an_hour = dir.write("estado.nopqrstuvwxy.tmp", "ainda em andamento");
    const fs::path other = dir.write("outro.abcdefghijkl.tmp", "de outro arquivo");
    const auto now = fs::file_time_type::clock::now();
    for (const fs::path& file : {old, other}) fs::last_write_time(file, now - std::chrono::hours(2));
    fs::last_write_time(nearly_an_hour, now - std::chrono::minutes(59));
    write_file_atomically(dir.path() / "estado.json", "novo");
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(nearly_an_hour));
    EXPECT_TRUE(fs::exists(other));
}

// Only regular files of a bounded size are read, and nothing waits on what is not one.
TEST(BoundedRead, RefusesWhatIsNoRegularFileOrTooLargeWithoutWaiting) {
    TempDir dir;
    constexpr std::uint64_t limit = 1024;
    const fs::path big = dir.write("grande.json", "");
    fs::resize_file(big, limit + 1);
    expect_bounded_reads(limit, {
        {dir.make_folder("pasta.json"), "\": o caminho é uma pasta."},
        {big, "\": ele passa do limite de 1 KiB."},
        {dir.write("exato.json", std::string(limit, 'x')), std::string(limit, 'x')},
    });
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
