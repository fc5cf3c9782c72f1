#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/json_file.h"
#include "platform/platform.h"
#include "purchase/store_process.h"
#include "test_support.h"

namespace tolvane::platform {
namespace {

bool ends_within(const ChildProcess& child, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!child.has_ended() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return child.has_ended();
}

TEST(ChildProcess, TellsWhetherItHasEndedAndPassesEveryArgumentWhole) {
    testing_support::TempDir dir;
    const std::string out = (dir.path() / "argv.txt").string();
    const std::vector<std::string> store_args =
        purchase::store_arguments("https://www.ea.com/a b?x=1&y=2", "ORLIM | Vida na \"Cidade\" $HOME", 4194307,
                                  dir.path() / "4194307.json");
    std::vector<std::string> arguments{"-c", "printf '%s\\n' \"$@\" > \"$0\"", out};
    arguments.insert(arguments.end(), store_args.begin(), store_args.end());

    const std::shared_ptr<ChildProcess> child = start_child("/bin/sh", arguments);
    ASSERT_TRUE(ends_within(*child, std::chrono::seconds(5)));
    EXPECT_EQ(read_file_bytes(out), "--loja\nhttps://www.ea.com/a b?x=1&y=2\nORLIM | Vida na \"Cidade\" $HOME\n4194307\n" +
                                        (dir.path() / "4194307.json").string() + "\n");

    const std::shared_ptr<ChildProcess> sleeper = start_child("/bin/sleep", {"0.5"});
    EXPECT_FALSE(sleeper->has_ended());
    EXPECT_TRUE(ends_within(*sleeper, std::chrono::seconds(5)));

    EXPECT_THROW(start_child(dir.path() / "no-such-program", {}), std::system_error);
}

}  // namespace
}  // namespace tolvane::platform
