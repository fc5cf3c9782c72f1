// The toolkit's own Win32 parts under Wine's user32: the UI thread's queue, which must keep
// running posted work while a piece of it runs a loop of its own (a dialog, the engine's start),
// and the store panel, a child window in front of its siblings that follows its placement.
#include <gtest/gtest.h>

#include <algorithm>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "toolkit/win32/engine.h"
#include "toolkit/win32/panel.h"
#include "toolkit/win32/ui_thread.h"
#include "wine_support.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
namespace win32 = toolkit::win32;

TEST(UiThreadQueue, RunsWorkFromEveryThreadInOrderOnTheUiThreadPastAFailingPiece) {
    win32::start_ui_thread();
    constexpr int producers = 4, pieces = 50;
    std::mutex seen_mutex;
    std::vector<std::vector<int>> seen(producers);
    std::atomic<int> off_thread{0}, ran{0};
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer) {
        threads.emplace_back([&, producer] {
            for (int piece = 0; piece < pieces; ++piece) {
                win32::post_to_ui([&, producer, piece] {
                    if (!win32::on_ui_thread()) ++off_thread;
                    {
                        const std::lock_guard lock(seen_mutex);
                        seen[static_cast<std::size_t>(producer)].push_back(piece);
                    }
                    ++ran;
                    if (piece == 7) throw std::runtime_error("uma peça que falha");
                });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(wine_testing::wait_until([&] { return ran == producers * pieces; }));
    EXPECT_EQ(off_thread, 0);
    std::vector<int> in_order(pieces);
    for (int piece = 0; piece < pieces; ++piece) in_order[static_cast<std::size_t>(piece)] = piece;
    for (const auto& pieces_seen : seen) EXPECT_EQ(pieces_seen, in_order);
}

TEST(UiThreadQueue, WorkPostedWhileAPieceRunsALoopOfItsOwnRunsInsideThatLoop) {
    win32::start_ui_thread();
    bool inner_ran = false, waiting_ran = false, outer_saw_it = false;
    win32::post_to_ui([&] {
        // As a dialog's Show does: a loop until something later in the queue has happened.
        win32::post_to_ui([&] { inner_ran = true; });
        outer_saw_it = win32::pump_until([&] { return inner_ran && waiting_ran; }, 10000);
    });
    // Already waiting in the queue while the first piece runs its loop.
    win32::post_to_ui([&] { waiting_ran = true; });
    ASSERT_TRUE(wine_testing::wait_until([&] { return outer_saw_it || (inner_ran && waiting_ran); }, 15s));
    EXPECT_TRUE(outer_saw_it);
}

// A top-level window of the test's with one child standing in for the page's view.
struct Parent {
    Parent() {
        window = CreateWindowExW(0, L"STATIC", L"janela", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
        view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window, nullptr, nullptr, nullptr);
        resize(1200, 800);
        ShowWindow(window, SW_SHOWNOACTIVATE);
    }
    ~Parent() { DestroyWindow(window); }
    // The client area to exactly this size.
    void resize(int width, int height) {
        RECT frame{0, 0, width, height};
        AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HWND window = nullptr;
    HWND view = nullptr;
};

RECT in_parent(HWND child, HWND parent) {
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

TEST(StorePanel, LiesInFrontOfThePageFollowsItsPlacementAndGoesWhenDisposed) {
    Parent parent;
    RECT client{};
    GetClientRect(parent.window, &client);
    ASSERT_EQ(client.right, 1200);
    ASSERT_EQ(client.bottom, 800);
    int placed_dpi = 0;
    const auto panel = win32::make_panel(
        parent.window, toolkit::Rgb{16, 19, 28},
        [&](int dpi, toolkit::Size size) {
            placed_dpi = dpi;
            return toolkit::Bounds{248, 94, size.width - 248 - 24, size.height - 94};
        },
        50ms);
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(panel->native_handle()));
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(GetParent(window), parent.window);
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(GetWindow(parent.window, GW_CHILD), window);  // the top of the children's order
    EXPECT_EQ(placed_dpi, 96);
    RECT placed = in_parent(window, parent.window);
    EXPECT_EQ(placed.left, 248);
    EXPECT_EQ(placed.top, 94);
    EXPECT_EQ(placed.right, 1200 - 24);
    EXPECT_EQ(placed.bottom, 800);

    // The window changes size behind the panel's back: its timer follows.
    parent.resize(1000, 700);
    EXPECT_TRUE(wine_testing::wait_until([&] {
        placed = in_parent(window, parent.window);
        return placed.right == 1000 - 24 && placed.bottom == 700;
    }));

    panel->dispose();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(panel->native_handle(), 0u);
    panel->dispose();  // a second time: nothing left to do
}

// Minimized, the window's client area is empty: the panel, and the store page in it, keep their
// size instead of shrinking to one pixel, and follow the window again once it is back.
TEST(StorePanel, KeepsItsPlaceWhileItsWindowIsMinimized) {
    Parent parent;
    const auto panel = win32::make_panel(
        parent.window, toolkit::Rgb{16, 19, 28},
        [](int, toolkit::Size size) {
            return toolkit::Bounds{248, 94, std::max(1, size.width - 248 - 24), std::max(1, size.height - 94)};
        },
        20ms);
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(panel->native_handle()));
    const RECT before = in_parent(window, parent.window);
    ShowWindow(parent.window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(parent.window));
    wine_testing::wait_until([] { return false; }, 200ms);  // ten ticks
    RECT placed{};
    GetClientRect(window, &placed);
    EXPECT_EQ(placed.right, before.right - before.left);
    EXPECT_EQ(placed.bottom, before.bottom - before.top);
    ShowWindow(parent.window, SW_RESTORE);
    parent.resize(1000, 700);
    EXPECT_TRUE(wine_testing::wait_until([&] {
        placed = in_parent(window, parent.window);
        return placed.right == 1000 - 24 && placed.bottom == 700;
    }));
    panel->dispose();
}

TEST(StorePanel, GoesWithItsWindowAndADisposeAfterwardsTouchesNothing) {
    std::shared_ptr<toolkit::Panel> panel;
    HWND window = nullptr;
    {
        Parent parent;
        panel = win32::make_panel(parent.window, toolkit::Rgb{16, 19, 28},
                                  [](int, toolkit::Size size) { return toolkit::Bounds{0, 0, size.width, size.height}; }, 50ms);
        window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(panel->native_handle()));
        ASSERT_TRUE(IsWindow(window));
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(panel->native_handle(), 0u);
    panel->dispose();
}

}  // namespace
}  // namespace tolvane
