#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/entry.h"
#include "core/failure.h"
#include "core/json_file.h"
#include "purchase/store_process.h"
#include "test_support.h"

namespace tolvane::app {
namespace {

using testing_support::TempDir;

TEST(StoreBranch, RunsTheBrowserWithTheConvertedHandle) {
    TempDir dir;
    const purchase::StoreCommandLine arguments{"https://loja", "ORLIM | Vida", "18446744073709551615", dir.path() / "1.json"};
    std::uint64_t seen = 0;
    const int code = run_store_branch(arguments, [&](const std::string&, const std::string&, std::uint64_t handle,
                                                     const std::filesystem::path&) { seen = handle; });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen, 18446744073709551615u);  // the whole 64-bit range, beyond a double's exact one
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
        {"18446744073709551616", "O identificador da janela da loja não é um número inteiro: \"18446744073709551616\"."},
        {"-1", "O identificador da janela da loja não é um número inteiro: \"-1\"."},
        {"4242", "Painel interno da loja não está disponível."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto state = dir.write("1.json", "{\"stage\":\"attached\",\"detail\":\"\"}");
        bool ran = false;
        const int code = run_store_branch(purchase::StoreCommandLine{"https://loja", "ORLIM | Vida", c.handle, state},
                                          [&](const std::string&, const std::string&, std::uint64_t,
                                              const std::filesystem::path&) {
                                              ran = true;
                                              throw Failure("Painel interno da loja não está disponível.");
                                          });
        EXPECT_EQ(code, 1) << c.handle;
        EXPECT_EQ(ran, c.handle == "4242");
        EXPECT_EQ(read_file_bytes(state), compact_json(Json{{"stage", "error"}, {"detail", c.detail}})) << c.handle;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file stayed";
    }
}

TEST(StoreBranch, EndsWithOneWhenTheRecordCannotBeWritten) {
    TempDir dir;
    const auto missing = dir.path() / "sem-pasta" / "1.json";
    const int code = run_store_branch(purchase::StoreCommandLine{"https://loja", "ORLIM | Vida", "x", missing},
                                      [](const std::string&, const std::string&, std::uint64_t,
                                         const std::filesystem::path&) {});
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace tolvane::app
