#include "platform/windows_console.h"

#include <windows.h>

#include <cstring>
#include <iostream>

#include "platform/platform.h"
#include "platform/windows_text.h"

namespace tolvane::platform {

namespace {

// How many of `bytes` end on a whole UTF-8 character: a lead byte near the end whose sequence is
// still short is left for the next write. Anything invalid counts as whole, to become U+FFFD.
std::size_t whole_characters(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = byte >= 0xF8 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

}  // namespace

ConsoleText::ConsoleText(Writer write) : _write(std::move(write)) {
    setp(_buffer.data(), _buffer.data() + _buffer.size());
}

// At the end, a character still cut short is written as what it is: U+FFFD.
ConsoleText::~ConsoleText() {
    const std::string_view rest(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    if (!rest.empty()) _write(windows_text::widen(rest));
}

ConsoleText::int_type ConsoleText::overflow(int_type c) {
    if (!_write_out()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int ConsoleText::sync() { return _write_out() ? 0 : -1; }

bool ConsoleText::_write_out() {
    const std::string_view filled(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    const std::size_t whole = whole_characters(filled);
    const bool written = whole == 0 || _write(windows_text::widen(filled.substr(0, whole)));
    // The start of a character cut by the buffer's end moves to the front to wait for the rest.
    const std::size_t rest = filled.size() - whole;
    std::memmove(_buffer.data(), _buffer.data() + whole, rest);
    setp(_buffer.data(), _buffer.data() + _buffer.size());
    pbump(static_cast<int>(rest));
    return written;
}

// std::cout and std::cerr, where they are a console, write through a ConsoleText.
void show_text_in_console() {
    const auto attach = [](DWORD which, std::ostream& stream) {
        const HANDLE console = GetStdHandle(which);
        DWORD mode = 0;
        if (console == nullptr || console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return;
        // Never destroyed: the streams are flushed after every static object has gone.
        auto* buffer = new ConsoleText([console](std::wstring_view text) {
            while (!text.empty()) {
                DWORD written = 0;
                if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
                    written == 0) {
                    return false;
                }
                text.remove_prefix(written);
            }
            return true;
        });
        stream.flush();
        stream.rdbuf(buffer);
    };
    attach(STD_OUTPUT_HANDLE, std::cout);
    attach(STD_ERROR_HANDLE, std::cerr);
}

}  // namespace tolvane::platform
