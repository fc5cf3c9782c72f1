// The folder picker and the save dialog of the toolkit against Wine's shell dialogs: opened with
// the program's titles and filter, cancelled, answered with a typed name, and closed as cancelled
// from the UI queue while open, as the end of the program closes them.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/fs_text.h"
#include "toolkit/win32/dialogs.h"
#include "toolkit/win32/ui_thread.h"
#include "wine_support.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace win32 = toolkit::win32;

// The shell dialog this process shows, once it is up; none after the limit.
HWND dialog_shown(std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        struct Search {
            HWND found = nullptr;
        } search;
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t type[32] = {};
                GetClassNameW(window, type, 32);
                if (owner == GetCurrentProcessId() && IsWindowVisible(window) && std::wstring(type) == L"#32770") {
                    reinterpret_cast<Search*>(data)->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

std::wstring title_of(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// The first edit control among the window's descendants: the file name field.
HWND first_edit(HWND window) {
    HWND found = nullptr;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t type[32] = {};
            GetClassNameW(child, type, 32);
            if (_wcsicmp(type, L"Edit") == 0) {
                *reinterpret_cast<HWND*>(data) = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

struct Apartment {
    Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Apartment() { CoUninitialize(); }
};

TEST(Dialogs, TheFolderPickerHasTheProgramsTitleAndACancelIsNoAnswer) {
    Apartment apartment;
    std::wstring title;
    std::thread user([&] {
        if (HWND dialog = dialog_shown()) {
            title = title_of(dialog);
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    });
    win32::ComPtr<IFileDialog> showing;
    const auto chosen = win32::choose_folder(nullptr, "Selecionar instalação do The Sims 4", showing);
    user.join();
    EXPECT_EQ(title, L"Selecionar instalação do The Sims 4");
    EXPECT_FALSE(chosen.has_value());
    EXPECT_FALSE(showing);  // let go once it is closed
}

TEST(Dialogs, TheSaveDialogGivesTheTypedNameWithTheFiltersExtension) {
    Apartment apartment;
    const fs::path folder = wine_testing::fixture_folder() / L"exportação";
    fs::create_directories(folder);
    fs::remove(folder / L"coleção.csv");
    std::wstring title;
    std::thread user([&] {
        HWND dialog = dialog_shown();
        if (dialog == nullptr) return;
        title = title_of(dialog);
        HWND name = first_edit(dialog);
        if (name == nullptr) return;
        const std::wstring typed = (folder / L"coleção").wstring();
        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    win32::ComPtr<IFileDialog> showing;
    const auto chosen = win32::choose_save_file(nullptr, "Salvar planilha", "colecao-ts4.csv",
                                                toolkit::FileFilter{"Planilha CSV", "*.csv"}, showing);
    user.join();
    EXPECT_EQ(title, L"Salvar planilha");
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(path_from_utf8(*chosen), folder / L"coleção.csv");
}

TEST(Dialogs, AnOpenDialogClosedFromTheUiQueueReturnsAsCancelled) {
    Apartment apartment;
    win32::start_ui_thread();
    win32::ComPtr<IFileDialog> showing;
    std::atomic<bool> up{false};
    std::thread watcher([&] { up = dialog_shown() != nullptr; });
    // What the end of the program posts while a dialog is open: its Close, run by the dialog's loop.
    std::function<void()> close_when_up;
    close_when_up = [&] {
        if (up && showing) {
            showing->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
        } else {
            win32::post_to_ui(close_when_up);
        }
    };
    win32::post_to_ui(close_when_up);
    const auto chosen = win32::choose_folder(nullptr, "Selecionar instalação do The Sims 4", showing);
    watcher.join();
    EXPECT_TRUE(up);
    EXPECT_FALSE(chosen.has_value());
}

}  // namespace
}  // namespace tolvane
