// The store branch's case only POSIX systems have: a link planted at the state file's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/entry.h"
#include "core/json_file.h"
#include "purchase/store_process.h"
#include "test_support.h"

namespace tolvane::app {
namespace {

using testing_support::TempDir;

TEST(StoreBranch, TheFailureRecordIsNeverWrittenThroughALinkAtItsName) {
    TempDir dir;
    const auto victim = dir.write("alvo.txt", "do teste");
    const auto state = dir.path() / "1.json";
    std::filesystem::create_symlink(victim, state);
    EXPECT_EQ(run_store_branch(purchase::StoreCommandLine{"https://loja", "ORLIM | Vida", "x", state},
                               [](const std::string&, const std::string&, std::uint64_t, const std::filesystem::path&) {}),
              1);
    EXPECT_EQ(read_file_bytes(victim), "do teste");
    EXPECT_EQ(std::filesystem::symlink_status(state).type(), std::filesystem::file_type::regular);
    EXPECT_EQ(purchase::store_stage(read_file_bytes(state)), "error");
}

}  // namespace
}  // namespace tolvane::app
