// Where the real program's window opens, on Xvfb screens of the test's sizes: within the screen,
// back where the user left it at the last close, and onto the screen again when the screen changed
// or the record of it is off every screen or unreadable.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json_file.h"
#include "driver.h"
#include "page_scripts.h"
#include "sandbox.h"

namespace tolvane::e2e {
namespace {

using Frame = XConnection::Frame;

std::string text(const Frame& frame) {
    return std::to_string(frame.left) + "," + std::to_string(frame.top) + " " + std::to_string(frame.width) + "x" +
           std::to_string(frame.height);
}

// The program started on `display` until its page has loaded, with its window found.
struct Running {
    Running(const Sandbox& sandbox, XConnection& x, const std::string& display)
        : program(start(test_program, sandbox, display)), page(*program) {
        loaded = page.wait_for_event("loaded", "app://local/index.html");
        if (loaded) window = x.wait_for_window(main_title);
    }
    std::unique_ptr<Process> program;
    Page page;
    bool loaded = false;
    std::optional<unsigned long> window;
};

// The page's own size, once it is `width` x `height` (the view follows the window), as "WxH";
// the size it has when it does not get there.
std::string page_size(Page& page, int width, int height) {
    const std::string size = "return innerWidth + 'x' + innerHeight;";
    try {
        page.wait_for("return innerWidth === " + std::to_string(width) + " && innerHeight === " + std::to_string(height) + ";",
                      5s);
    } catch (...) {
    }
    return page.run(size).get<std::string>();
}

// Closes the window as its close button does; the program's exit status.
std::optional<int> close_window(XConnection& x, Running& running) {
    x.close(*running.window);
    return running.program->wait_for_exit(15s);
}

TEST(WindowPlace, FitsTheScreenComesBackWhereItWasLeftAndOntoAScreenThatChanged) {
    Sandbox sandbox;
    const fs::path record = sandbox.root / "data" / "Tolvane" / "janela.json";

    {
        Xvfb screen(1280, 720);
        XConnection x(screen.name());
        // No record yet: the rule's 1220 x 640, centred, and the page fills it.
        {
            Running first(sandbox, x, screen.name());
            ASSERT_TRUE(first.loaded) << errors_of(sandbox);
            ASSERT_TRUE(first.window.has_value());
            EXPECT_EQ(text(x.wait_for_frame(*first.window, {30, 40, 1220, 640})), "30,40 1220x640");
            EXPECT_EQ(page_size(first.page, 1220, 640), "1220x640");

            // The user moves and resizes it; the close keeps it.
            x.move_resize(*first.window, 100, 50, 1000, 650);
            EXPECT_EQ(text(x.wait_for_frame(*first.window, {100, 50, 1000, 650})), "100,50 1000x650");
            EXPECT_EQ(page_size(first.page, 1000, 650), "1000x650");
            EXPECT_EQ(close_window(x, first), std::optional<int>(0)) << errors_of(sandbox);
        }
        EXPECT_EQ(read_file_bytes(record), R"({"left":100,"top":50,"width":1000,"height":650,"maximized":false})");

        // The next start opens it there.
        Running second(sandbox, x, screen.name());
        ASSERT_TRUE(second.loaded) << errors_of(sandbox);
        ASSERT_TRUE(second.window.has_value());
        EXPECT_EQ(text(x.wait_for_frame(*second.window, {100, 50, 1000, 650})), "100,50 1000x650");
        EXPECT_EQ(close_window(x, second), std::optional<int>(0)) << errors_of(sandbox);
    }

    {
        // A smaller screen than the minimum size since the last run: all of the window on it, its
        // minimum lowered with it.
        Xvfb screen(800, 500);
        XConnection x(screen.name());
        Running small(sandbox, x, screen.name());
        ASSERT_TRUE(small.loaded) << errors_of(sandbox);
        ASSERT_TRUE(small.window.has_value());
        EXPECT_EQ(text(x.wait_for_frame(*small.window, {0, 0, 800, 500})), "0,0 800x500");
        EXPECT_EQ(page_size(small.page, 800, 500), "800x500");
        small.page.wait_for("return document.documentElement.dataset.pageReady === '1';");
        screenshot(screen.name(), fs::path(TOLVANE_SCREENSHOT_DIR) / "window-800x500.png");
        EXPECT_EQ(close_window(x, small), std::optional<int>(0)) << errors_of(sandbox);
    }
    EXPECT_EQ(read_file_bytes(record), R"({"left":0,"top":0,"width":800,"height":500,"maximized":false})");

    // Records the program did not write: one off every screen is brought onto the screen at its
    // size (raised to the minimum), one that cannot be read leaves the rule to decide.
    // A maximized one asks to be maximized again (Xvfb has no window manager to do it: its frame
    // stays the normal one).
    struct Case {
        const char* name;
        std::string planted;
        Frame expected;
        bool maximized = false;
    };
    const std::vector<Case> cases = {
        {"off the screen", R"({"left":5000,"top":3000,"width":700,"height":400,"maximized":false})", {150, 50, 980, 620}},
        {"half off the right", R"({"left":900,"top":100,"width":1000,"height":650})", {280, 70, 1000, 650}},
        {"maximized", R"({"left":100,"top":50,"width":1000,"height":650,"maximized":true})", {100, 50, 1000, 650}, true},
        {"unreadable", R"({"left":5000,"top":)", {30, 40, 1220, 640}},
        {"a folder in its place", "", {30, 40, 1220, 640}},
    };
    Xvfb screen(1280, 720);
    XConnection x(screen.name());
    for (const auto& c : cases) {
        fs::remove_all(record);
        if (c.planted.empty()) {
            fs::create_directories(record);
        } else {
            write_file_directly(record, c.planted);
        }
        Running again(sandbox, x, screen.name());
        ASSERT_TRUE(again.loaded) << c.name << ": " << errors_of(sandbox);
        ASSERT_TRUE(again.window.has_value()) << c.name;
        EXPECT_EQ(text(x.wait_for_frame(*again.window, c.expected)), text(c.expected)) << c.name;
        const auto states = x.asked_states(*again.window);
        for (const std::string state : {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}) {
            EXPECT_EQ(std::find(states.begin(), states.end(), state) != states.end(), c.maximized) << c.name << " " << state;
        }
        EXPECT_EQ(close_window(x, again), std::optional<int>(0)) << c.name << ": " << errors_of(sandbox);
    }
}

}  // namespace
}  // namespace tolvane::e2e
