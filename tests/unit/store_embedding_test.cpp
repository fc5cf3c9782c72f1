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
    std::pair<int, int> host_origin{258, 124};
    bool host_shown = true;
    std::vector<std::string> calls;

    // With the screen position and the minimized state, as Windows has them.
    NativeWindows all_functions() {
        NativeWindows native = functions();
        native.screen_origin = [this](std::uint64_t) { return host_origin; };
        native.shown = [this](std::uint64_t) { return host_shown; };
        return native;
    }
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
            {},  // no screen position, no minimized state: as on X11
            {},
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

// The host moves with the main window and leaves the screen with it: the store window is told of
// each move once, is hidden rather than squeezed while the host is off the screen (a minimized
// host is not even measured), and follows the size again once it is back.
TEST(StoreEmbedding, TellsMovesAndTimesOffTheScreenAndPlacesNothingMeanwhile) {
    FakeNative native;
    StoreEmbedding embedding(native.all_functions(), 4194307);
    embedding.follow(EmbeddingFollowers{[&] { native.calls.push_back("moved"); },
                                        [&](bool shown) { native.calls.push_back(shown ? "shown" : "hidden"); }});
    embedding.attach(77);  // the first position is a move: the window has just changed parents
    EXPECT_TRUE(embedding.resize());
    native.host_origin = {400, 300};
    EXPECT_TRUE(embedding.resize());
    native.host_shown = false;
    native.host_size = {0, 0};
    native.host_origin = {-32000, -32000};  // where Windows parks a minimized window
    EXPECT_TRUE(embedding.resize());
    EXPECT_TRUE(embedding.resize());
    native.host_shown = true;
    native.host_size = {928, 706};
    native.host_origin = {400, 300};
    EXPECT_TRUE(embedding.resize());
    native.host_size = {1000, 706};
    EXPECT_TRUE(embedding.resize());
    native.host_shown = false;
    native.host_alive = false;
    EXPECT_FALSE(embedding.resize());
    EXPECT_THAT(native.calls, testing::ElementsAre("embed 77 in 4194307", "moved", "place 77 928x706", "moved", "hidden",
                                                   "shown", "place 77 1000x706"));
}

}  // namespace
}  // namespace tolvane::purchase
