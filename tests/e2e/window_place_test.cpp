// Where the real program's window opens, on Xvfb screens of the test's sizes: within the screen,
// back where the user left it at the last close, and onto the screen again when the screen changed
// or the record of it is off every screen or unreadable.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json_file.h"
#include "driver.h"
#include "core/fs_text.h"
#include "page_scripts.h"
#include "running_program.h"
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

// A dialog's frame once GTK and the program have stopped placing it: the same for half a second,
// five looks in a row. The program puts the dialog back every 100 ms, and on a busy machine two
// looks 100 ms apart could both fall between a chooser taking its remembered size and that.
Frame settled_frame(XConnection& x, unsigned long window) {
    Frame last = x.frame(window);
    int same = 0;
    for (int look = 0; look < 100 && same < 5; ++look) {
        std::this_thread::sleep_for(100ms);
        const Frame now = x.frame(window);
        same = now == last && now.width > 1 ? same + 1 : 0;
        last = now;
    }
    return last;
}

// With no window manager to place them, GTK's file choosers opened partly above a small screen
// (y from -27 to -111) with their buttons out of sight.
TEST(WindowPlace, TheSaveAndFolderDialogsOpenCentredOnTheWindowInsideASmallScreenAndSaveInDocuments) {
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1280, 720}, {1024, 600}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Sandbox sandbox;
        make_demo_installation(sandbox.demo());
        // The user's Documents folder as XDG names it, in the language of the desktop.
        const fs::path documents = sandbox.root / "home" / "Documentos";
        fs::create_directories(documents);
        fs::create_directories(sandbox.root / "home" / ".config");
        write_file_directly(sandbox.root / "home" / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
        Xvfb xvfb(width, height);
        XConnection x(xvfb.name());
        RunningProgram app(test_program, sandbox, xvfb, x);
        Page& page = app.page;
        app.click("welcome-check");
        page.wait_for(painted_rows);
        const Frame main = x.frame(app.window);

        const auto expect_placed = [&](const std::string& title) {
            const auto dialog = x.wait_for_window(title);
            if (!dialog) throw std::runtime_error("no dialog " + title + ": " + errors_of(sandbox));
            const Frame frame = settled_frame(x, *dialog);
            SCOPED_TRACE(title + " at " + text(frame) + ", the window at " + text(main));
            EXPECT_GE(frame.left, 0);
            EXPECT_GE(frame.top, 0);
            EXPECT_LE(frame.left + frame.width, width);
            EXPECT_LE(frame.top + frame.height, height);
            EXPECT_NEAR(frame.left + frame.width / 2, main.left + main.width / 2, 2);
            EXPECT_NEAR(frame.top + frame.height / 2, main.top + main.height / 2, 2);
            x.focus(*dialog);
            return *dialog;
        };

        // "Salvar planilha" starts in Documents: Enter saves the suggested name there.
        app.click("export");
        expect_placed("Salvar planilha");
        x.key("Return");
        const Json saved = page.wait_for("const n = document.querySelector('[data-testid=notice][data-channel=export] [data-testid=notice-text]');"
                                         " return n ? n.textContent : null;");
        EXPECT_EQ(fs::path(saved.get<std::string>()).parent_path(), documents) << saved;

        // The folder dialog, placed the same way, then cancelled.
        if (page.run("return document.querySelector('[data-testid=more-options]').getAttribute('aria-expanded');") != "true") {
            app.click("more-options");
        }
        app.click("select-installation");
        expect_placed("Selecionar instalação do The Sims 4");
        x.key("Escape");
        page.wait_for("return Number(document.documentElement.dataset.checksAnswered || 0) >= 2;");
        EXPECT_EQ(app.close(), std::optional<int>(0)) << errors_of(sandbox);
    }
}

}  // namespace
}  // namespace tolvane::e2e
