// A Windows without the WebView2 Runtime (Wine has none): the toolkit's start, as the program makes
// it, fails; the main program says in a box what to install and where, and ends with code 1 once
// the user closes the box; the store's process ends with code 1 without a box. Each process is
// started here and, should it hang, ended by its handle.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fs_text.h"
#include "platform/platform.h"
#include "platform/windows_command_line.h"
#include "wine_support.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A started process, ended by its own handle if a case leaves it running.
class Started {
public:
    Started(const fs::path& program, const std::vector<std::string>& arguments) {
        std::wstring line = wine_testing::wide(platform::windows_command_line(program.filename().string(), arguments));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &_process)) {
            throw std::runtime_error("the program did not start");
        }
        CloseHandle(_process.hThread);
    }
    ~Started() {
        if (WaitForSingleObject(_process.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(_process.hProcess, 99);
            WaitForSingleObject(_process.hProcess, 5000);
        }
        CloseHandle(_process.hProcess);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    DWORD id() const { return _process.dwProcessId; }
    bool ended() const { return WaitForSingleObject(_process.hProcess, 0) == WAIT_OBJECT_0; }
    // The exit code once it has ended by itself within the limit; nothing otherwise.
    std::optional<DWORD> exit_code(std::chrono::milliseconds limit = 20s) const {
        if (!wine_testing::wait_until([this] { return ended(); }, limit)) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(_process.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION _process{};
};

// The visible dialog-class window (a message box) of a process, or none.
HWND box_of(DWORD process) {
    struct Search {
        DWORD process;
        HWND found;
    } search{process, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t type[32] = {};
            GetClassNameW(window, type, 32);
            if (owner == wanted->process && IsWindowVisible(window) && std::wstring(type) == L"#32770") {
                wanted->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// The texts of the box's static controls, one after the other.
std::string box_text(HWND box) {
    std::string texts;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t type[32] = {};
        GetClassNameW(child, type, 32);
        if (_wcsicmp(type, L"Static") == 0) texts += text_of(child);
    }
    return texts;
}

// What the screen shows of the window, as a 24-bit BMP.
bool save_screenshot(HWND window, const fs::path& file) {
    RECT frame{};
    if (!GetWindowRect(window, &frame)) return false;
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, picture);
    BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const DWORD row = static_cast<DWORD>((width * 3 + 3) & ~3);
    std::vector<char> pixels(static_cast<std::size_t>(row) * static_cast<std::size_t>(height));
    const int rows = GetDIBits(memory, picture, 0, static_cast<UINT>(height), pixels.data(),
                               reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (rows != height) return false;
    BITMAPFILEHEADER head{};
    head.bfType = 0x4D42;  // "BM"
    head.bfOffBits = sizeof head + sizeof header;
    head.bfSize = head.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&head), sizeof head);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    return out.good();
}

fs::path probe_program() { return platform::program_folder() / L"tolvane-toolkit-probe.exe"; }

// The probe alone in a folder of its own: no WebView2Loader.dll beside it.
fs::path probe_without_loader() {
    const fs::path folder = wine_testing::fixture_folder() / L"sem-carregador";
    fs::create_directories(folder);
    const fs::path copy = folder / probe_program().filename();
    fs::copy_file(probe_program(), copy, fs::copy_options::overwrite_existing);
    return copy;
}

TEST(StartWithoutRuntime, TheMainProgramSaysWhatToInstallAndEndsWithOneOnceTheBoxIsClosed) {
    const struct {
        const char* name;
        fs::path program;
    } cases[] = {
        {"runtime-missing", probe_program()},
        {"loader-missing", probe_without_loader()},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        const fs::path profile = wine_testing::fixture_folder() / L"perfil" / sample.name;
        fs::remove_all(profile);
        Started probe(sample.program, {"main", path_to_utf8(profile)});
        HWND box = nullptr;
        ASSERT_TRUE(wine_testing::wait_until([&] { return (box = box_of(probe.id())) != nullptr || probe.ended(); }));
        ASSERT_NE(box, nullptr) << "the program ended without a box";
        const std::string text = box_text(box);
        EXPECT_NE(text.find("Microsoft Edge WebView2 Runtime"), std::string::npos) << text;
        EXPECT_NE(text.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos) << text;
        EXPECT_NE(text.find("Instale"), std::string::npos) << text;
        const fs::path shot = platform::program_folder().parent_path() / "screenshots" / (std::string(sample.name) + ".bmp");
        fs::create_directories(shot.parent_path());
        EXPECT_TRUE(save_screenshot(box, shot));
        // Waiting for the user: the program has not ended while the box is up.
        EXPECT_FALSE(probe.ended());
        HWND button = GetDlgItem(box, IDOK);
        ASSERT_NE(button, nullptr);
        PostMessageW(button, BM_CLICK, 0, 0);
        EXPECT_EQ(probe.exit_code(), std::optional<DWORD>(1));
        // Nothing of the engine was made: not even the profile folder.
        EXPECT_FALSE(fs::exists(profile));
    }
}

TEST(StartWithoutRuntime, TheStoresProcessEndsWithOneAndShowsNothing) {
    Started probe(probe_program(), {"store", path_to_utf8(wine_testing::fixture_folder() / L"perfil" / L"loja")});
    const auto code = probe.exit_code();
    EXPECT_EQ(code, std::optional<DWORD>(1));
}

}  // namespace
}  // namespace tolvane
