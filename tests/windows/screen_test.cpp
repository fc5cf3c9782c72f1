// The main window's size rule fed by what Windows says of the screen. scripts/test-windows.sh gives
// Xvfb a 1600 x 1000 screen at 96 dpi.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/main_window.h"
#include "platform/platform.h"

namespace tolvane {
namespace {

TEST(SystemScreen, IsWhatUser32Says) {
    platform::make_process_dpi_aware();  // refused under Wine, which starts processes aware; ignored
    const auto screen = platform::system_screen();
    ASSERT_TRUE(screen.has_value());
    EXPECT_EQ(screen->width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(screen->height, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(screen->dpi, static_cast<int>(GetDpiForSystem()));
    EXPECT_EQ(screen->width, 1600);
    EXPECT_EQ(screen->height, 1000);
    EXPECT_EQ(screen->dpi, 96);
    // 1600 - 60 is past the largest width; 1000 - 80 is within bounds.
    const auto size = app::window_size(toolkit::ScreenMetrics{screen->width, screen->height, screen->dpi});
    EXPECT_EQ(size.width, 1380);
    EXPECT_EQ(size.height, 920);
}

}  // namespace
}  // namespace tolvane
