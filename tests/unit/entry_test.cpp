#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/entry.h"
#include "core/failure.h"
#include "core/json_file.h"
#include "test_support.h"

namespace tolvane::app {
namespace {

using testing_support::TempDir;

TEST(EntryDispatch, StartsTheStoreOnlyWithTheSwitchFirstAndFourMore) {
    using Arguments = std::vector<std::string>;
    struct Case {
        Arguments arguments;
        bool store;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{"--loja", "https://loja", "ORLIM | Vida", "123"}, false},  // only three after the switch
        {{"https://loja", "--loja", "ORLIM | Vida", "123", "/tmp/1.json"}, false},  // not first
        {{"--LOJA", "https://loja", "ORLIM | Vida", "123", "/tmp/1.json"}, false},  // exactly the switch
        {{"--loja", "https://loja", "ORLIM | Vida", "123", "/tmp/1.json"}, true},
        {{"--loja", "https://loja", "ORLIM | Vida", "123", "/tmp/1.json", "extra", "--loja"}, true},
        {{"qualquer", "coisa"}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& argument : c.arguments) shown += "[" + argument + "]";
        EXPECT_EQ(store_arguments(c.arguments).has_value(), c.store) << shown;
    }
    const auto store = store_arguments({"--loja", "https://loja/x", "EA | Pacote | Kit", "-42", "/tmp/9.json", "x"});
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(store->address, "https://loja/x");
    EXPECT_EQ(store->title, "EA | Pacote | Kit");
    EXPECT_EQ(store->handle, "-42");
    EXPECT_EQ(store->state_file, "/tmp/9.json");
}

TEST(StoreBranch, RunsTheBrowserWithTheConvertedHandle) {
    TempDir dir;
    const StoreArguments arguments{"https://loja", "ORLIM | Vida", "9007199254740993", (dir.path() / "1.json").string()};
    std::int64_t seen = 0;
    const int code = run_store_branch(arguments, [&](const std::string&, const std::string&, std::int64_t handle,
                                                     const std::filesystem::path&) { seen = handle; });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen, 9007199254740993);  // a 64-bit handle, beyond a double's exact range
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "1.json"));  // a browser that ran reports itself
}

TEST(StoreBranch, WritesTheFailureToTheStateFileAndEndsWithOne) {
    struct Case {
        std::string handle;
        std::string detail;  // empty: the browser's own failure
    };
    const std::vector<Case> cases = {
        {"12ab", "O identificador da janela da loja não é um número inteiro: \"12ab\"."},
        {"", "O identificador da janela da loja não é um número inteiro: \"\"."},
        {" 12", "O identificador da janela da loja não é um número inteiro: \" 12\"."},
        {"99999999999999999999", "O identificador da janela da loja não é um número inteiro: \"99999999999999999999\"."},
        {"4242", "Painel interno da loja não está disponível."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto state = dir.write("1.json", "{\"stage\":\"attached\",\"detail\":\"\"}");
        bool ran = false;
        const int code = run_store_branch(StoreArguments{"https://loja", "ORLIM | Vida", c.handle, state.string()},
                                          [&](const std::string&, const std::string&, std::int64_t,
                                              const std::filesystem::path&) {
                                              ran = true;
                                              throw Failure("Painel interno da loja não está disponível.");
                                          });
        EXPECT_EQ(code, 1) << c.handle;
        EXPECT_EQ(ran, c.handle == "4242");
        EXPECT_EQ(read_file_bytes(state), compact_json(Json{{"stage", "error"}, {"detail", c.detail}})) << c.handle;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "1.tmp"));  // straight to the file
    }
}

TEST(StoreBranch, EndsWithOneWhenTheRecordCannotBeWritten) {
    TempDir dir;
    const auto missing = dir.path() / "sem-pasta" / "1.json";
    const int code = run_store_branch(StoreArguments{"https://loja", "ORLIM | Vida", "x", missing.string()},
                                      [](const std::string&, const std::string&, std::int64_t,
                                         const std::filesystem::path&) {});
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace tolvane::app
