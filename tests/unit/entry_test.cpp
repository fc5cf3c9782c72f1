#include <gtest/gtest.h>

#include <iterator>
#include <map>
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


// The platform calls of the process's preparation, written down in order; the environment is a
// map of the fake's own.
struct RecordedProcess {
    std::map<std::string, std::string> environment;
    std::vector<std::string> calls;
    ProcessCalls fake() {
        return ProcessCalls{
            [this](std::string_view name) -> std::optional<std::string> {
                calls.push_back("get " + std::string(name));
                const auto found = environment.find(std::string(name));
                if (found == environment.end()) return std::nullopt;
                return found->second;
            },
            [this](std::string_view name, std::string_view value) {
                calls.push_back("set " + std::string(name) + "=" + std::string(value));
                environment[std::string(name)] = std::string(value);
            },
            [this] { calls.push_back("dpi aware"); }};
    }
};

// The store window is made a child of the main window's panel: its process must be prepared as the
// main one is, DPI awareness above all, whichever branch the command line picks.
TEST(ProcessEntry, BothProgramsPrepareTheProcessAlikeBeforeTheyRun) {
    const std::string variable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::string> inherited;  // the variable as the process found it
        bool store;
    } cases[] = {
        {{}, std::nullopt, false},
        {{"--loja", "https://loja", "ORLIM | Vida", "12"}, std::nullopt, false},
        {{"scan", "--loja", "https://loja", "ORLIM | Vida", "12", "x.json"}, "--lang=pt-BR", false},
        {{"--loja", "https://loja", "ORLIM | Vida", "12", "x.json"}, std::nullopt, true},
        // As the main program leaves it for the store process it starts: unchanged there.
        {{"--loja", "https://loja", "ORLIM | Vida", "12", "x.json", "a mais"},
         "--lang=pt-BR --autoplay-policy=no-user-gesture-required", true},
    };
    for (const auto& c : cases) {
        RecordedProcess process;
        if (c.inherited) process.environment[variable] = *c.inherited;
        std::vector<std::string> ran;
        const int code = run_entry(
            c.arguments, process.fake(),
            [&] {
                ran.push_back("main");
                return 0;
            },
            [&](const std::string&, const std::string&, std::uint64_t handle, const std::filesystem::path&) {
                ran.push_back("store " + std::to_string(handle));
            });
        const std::string label = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(code, 0) << label;
        EXPECT_EQ(ran, std::vector<std::string>{c.store ? "store 12" : "main"}) << label;
        const std::string expected_arguments =
            c.inherited ? (c.inherited->find("--autoplay-policy=") != std::string::npos
                               ? *c.inherited
                               : *c.inherited + " --autoplay-policy=no-user-gesture-required")
                        : "--autoplay-policy=no-user-gesture-required";
        std::vector<std::string> expected{"get " + variable};
        if (!c.inherited || expected_arguments != *c.inherited) expected.push_back("set " + variable + "=" + expected_arguments);
        expected.push_back("dpi aware");
        EXPECT_EQ(process.calls, expected) << label;
        EXPECT_EQ(process.environment[variable], expected_arguments) << label;
    }
}

// The preparation comes first: a store branch that fails at once (a handle that is no number) has
// been made DPI aware all the same, as has the main program before its first step.
TEST(ProcessEntry, ThePreparationPrecedesEitherProgram) {
    TempDir dir;
    for (const bool store : {false, true}) {
        RecordedProcess process;
        std::size_t prepared_before = 0;
        const auto state = dir.path() / "1.json";
        const std::vector<std::string> arguments =
            store ? std::vector<std::string>{"--loja", "https://loja", "ORLIM | Vida", "doze", state.string()}
                  : std::vector<std::string>{};
        const int code = run_entry(
            arguments, process.fake(),
            [&] {
                prepared_before = process.calls.size();
                return 3;
            },
            [&](const std::string&, const std::string&, std::uint64_t, const std::filesystem::path&) {
                ADD_FAILURE() << "the browser ran with a handle that is no number";
            });
        EXPECT_EQ(code, store ? 1 : 3);
        ASSERT_FALSE(process.calls.empty());
        EXPECT_EQ(process.calls.back(), "dpi aware");
        if (store) {
            EXPECT_TRUE(std::filesystem::exists(state));
        } else {
            EXPECT_EQ(prepared_before, process.calls.size());
        }
    }
}

}  // namespace
}  // namespace tolvane::app
