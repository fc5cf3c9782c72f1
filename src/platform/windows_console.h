#pragma once
// Text for a Windows console. A console shows bytes in its own code page (437 or 850 on a
// Brazilian machine), so the program's UTF-8 would come out as "instalaÃ§Ã£o" and a path copied
// from the screen would name another folder. A console is given the text as UTF-16 instead;
// pipes and files keep the UTF-8 bytes (show_text_in_console in platform.h).
#include <array>
#include <functional>
#include <streambuf>
#include <string_view>

namespace tolvane::platform {

// A stream buffer that hands the UTF-8 written to it to `write` as UTF-16, each time whole
// characters only: a character cut by the buffer's end waits for its remaining bytes. Invalid
// bytes become U+FFFD. Flushed on every sync (std::endl, std::flush, the stream's end).
class ConsoleText final : public std::streambuf {
public:
    using Writer = std::function<bool(std::wstring_view)>;
    explicit ConsoleText(Writer write);
    ~ConsoleText() override;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool _write_out();

    Writer _write;
    std::array<char, 4096> _buffer;
};

}  // namespace tolvane::platform
