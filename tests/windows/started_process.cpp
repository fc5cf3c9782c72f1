/*
 * Starts a program as a separate process and works its message box from outside through Win32
 * calls. A test constructs a Started, polls box_of with the process id until a window turns up,
 * then passes that handle to box_text, save_screenshot and press_ok. The process handle is the one
 * state behind ended, exit_code and the destructor. The box handle stays usable only while the box
 * is up, so text and picture have to be taken before the press.
 */
#include "started_process.h"

#include <cstdint>
#include <fstream>
#include <set>
#include <stdexcept>

#include "platform/platform.h"
#include "platform/windows_command_line.h"
#include "platform/windows_text.h"
#include "wine_support.h"

namespace tolvane::wine_testing {

namespace fs = std::filesystem;

Started::Started(const fs::path& program, const std::vector<std::string>& arguments) {
    // CreateProcessW may write into its command line, so it gets a mutable local string rather
    // than a constant.
    std::wstring line = wide(platform::windows_command_line(program.filename().string(), arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // When this fails the constructor throws, so the destructor does not run and there is no
    // handle to close.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &_process)) {
        throw std::runtime_error("the program did not start");
    }
    // Only the process handle is used later. Kept open, it also stops Windows from giving the
    // process id to another process.
    CloseHandle(_process.hThread);
}

Started::~Started() {
    // A zero timeout asks without waiting: WAIT_TIMEOUT means the process is still running.
    if (WaitForSingleObject(_process.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(_process.hProcess, 99);
        // TerminateProcess only begins the ending, so the destructor gives it up to five seconds
        // to finish.
        WaitForSingleObject(_process.hProcess, 5000);
    }
    CloseHandle(_process.hProcess);
}

bool Started::ended() const { return WaitForSingleObject(_process.hProcess, 0) == WAIT_OBJECT_0; }

std::optional<DWORD> Started::exit_code(std::chrono::milliseconds limit) const {
    // The end is awaited first because GetExitCodeProcess also succeeds for a running process,
    // giving STILL_ACTIVE (259) as if it were a code.
    if (!wait_until([this] { return ended(); }, limit)) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(_process.hProcess, &code);
    return code;
}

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
            // #32770 is the system's class for dialogs, message boxes included. Hidden windows are
            // passed over, and returning FALSE ends the enumeration at the first match.
            if (owner == wanted->process && IsWindowVisible(window) && std::wstring(type) == L"#32770") {
                wanted->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

namespace {

std::string text_of(HWND window) {
    // One extra place for the terminator GetWindowTextW writes; the resize below then cuts the
    // string to the characters copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return platform::windows_text::narrow(text);
}

}  // namespace

std::string box_text(HWND box) {
    std::string texts;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t type[32] = {};
        GetClassNameW(child, type, 32);
        // Texts are joined in z-order with no separator. A static control without text, such as an
        // icon's, adds nothing.
        if (_wcsicmp(type, L"Static") == 0) texts += text_of(child);
    }
    return texts;
}

namespace {

// The window's pixels as the screen shows them, bottom-up 24-bit rows; empty when they cannot be read.
std::vector<char> capture(HWND window, BITMAPINFOHEADER& header) {
    RECT frame{};
    if (!GetWindowRect(window, &frame)) return {};
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, picture);
    // The window rectangle is in screen coordinates, so the copy starts at its corner and takes in
    // the title bar and borders.
    BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    // GetDIBits requires that the bitmap not be selected into a device context, so it is taken out
    // before the read.
    SelectObject(memory, old);
    header = BITMAPINFOHEADER{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of colour,
    // and (15 + 3) & ~3 makes the row 16.
    const std::size_t row = static_cast<std::size_t>((width * 3 + 3) & ~3);
    std::vector<char> pixels(row * static_cast<std::size_t>(height));
    const int rows = GetDIBits(memory, picture, 0, static_cast<UINT>(height), pixels.data(),
                               reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (rows != height) return {};
    return pixels;
}

// The box's text control, the one with the longest text; none when it has no text.
HWND text_control(HWND box) {
    HWND longest = nullptr;
    int length = 0;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t type[32] = {};
        GetClassNameW(child, type, 32);
        // Starting from zero with a strict comparison leaves out empty controls and keeps the
        // first of two equally long ones.
        if (_wcsicmp(type, L"Static") == 0 && GetWindowTextLengthW(child) > length) {
            longest = child;
            length = GetWindowTextLengthW(child);
        }
    }
    return longest;
}

// Text drawn on a face shows at least two colours; an unpainted control shows one.
bool drawn(HWND control) {
    BITMAPINFOHEADER header{};
    const std::vector<char> pixels = capture(control, header);
    std::set<std::uint32_t> colours;
    // Stops at the second distinct colour. A failed capture has no pixels, so it counts as not
    // drawn.
    for (std::size_t at = 0; at + 2 < pixels.size() && colours.size() < 2; at += 3) {
        colours.insert(static_cast<std::uint32_t>(static_cast<unsigned char>(pixels[at])) |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(pixels[at + 1])) << 8 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(pixels[at + 2])) << 16);
    }
    return colours.size() >= 2;
}

}  // namespace

bool save_screenshot(HWND window, const fs::path& file) {
    // A box just shown may not have painted yet: it is asked to, and looked at again, until it has.
    const HWND text = text_control(window);
    // The text control is watched because the whole box shows several colours from its frame
    // alone, even before its text is painted.
    const bool painted = wait_until([&] {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return drawn(text != nullptr ? text : window);
    });
    BITMAPINFOHEADER header{};
    const std::vector<char> pixels = capture(window, header);
    if (!painted || pixels.empty()) return false;
    BITMAPFILEHEADER head{};
    head.bfType = 0x4D42;  // "BM"
    // The pixels follow both headers, 14 + 40 = 54 bytes in.
    head.bfOffBits = sizeof head + sizeof header;
    head.bfSize = head.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&head), sizeof head);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    return out.good();
}

bool save_screenshot(HWND window, const std::string& name) {
    const fs::path folder = platform::program_folder().parent_path() / "screenshots";
    fs::create_directories(folder);
    return save_screenshot(window, folder / (name + ".bmp"));
}

bool press_ok(HWND box) {
    HWND button = GetDlgItem(box, IDOK);
    // The click is posted, not sent: true means it was queued, not that the box has closed. The
    // caller waits for the result through exit_code.
    return button != nullptr && PostMessageW(button, BM_CLICK, 0, 0);
}

}  // namespace tolvane::wine_testing
