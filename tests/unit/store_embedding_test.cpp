#include "purchase/store_embedding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::purchase {
namespace {

// A host window whose size and existence the test sets, and a log of the calls made.
struct FakeNative {
    bool host_alive = true;
    std::pair<int, int> host_size{928, 706};
    std::vector<std::string> calls;

    NativeWindows functions() {
        return NativeWindows{
            [this](std::uint64_t) { return host_alive; },
            [this](std::uint64_t child, std::uint64_t parent) {
                calls.push_back("embed " + std::to_string(child) + " in " + std::to_string(parent));
            },
            [this](std::uint64_t) { return host_size; },
            [this](std::uint64_t child, int w, int h) {
                calls.push_back("place " + std::to_string(child) + " " + std::to_string(w) + "x" + std::to_string(h));
            },
        };
    }
};

TEST(StoreEmbedding, FollowsTheHostsSizeAndStopsWhenItIsGone) {
    FakeNative native;
    StoreEmbedding embedding(native.functions(), 4194307);
    embedding.attach(77);
    EXPECT_TRUE(embedding.resize());  // unchanged: nothing is called
    native.host_size = {1000, 700};
    EXPECT_TRUE(embedding.resize());
    native.host_size = {0, -3};        // a host squeezed to nothing still leaves 1 x 1
    EXPECT_TRUE(embedding.resize());
    EXPECT_TRUE(embedding.resize());
    native.host_alive = false;
    EXPECT_FALSE(embedding.resize());
    EXPECT_FALSE(embedding.host_exists());
    EXPECT_THAT(native.calls, testing::ElementsAre("embed 77 in 4194307", "place 77 928x706", "place 77 1000x700",
                                                   "place 77 1x1"));
}

}  // namespace
}  // namespace tolvane::purchase
