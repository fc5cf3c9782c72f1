#pragma once
// Windows hands a new process one command-line text, which the program splits again (by
// CommandLineToArgvW's rules, which the C runtime follows too). Quoting each argument by those
// rules makes the child see exactly the arguments given. Plain text work: no Windows header, so
// it is tested on every system. The texts are UTF-8; every character the rules care about is
// ASCII, so quoting before widening gives the same result as quoting wide text.
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::platform {

inline std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each one must be doubled,
        // and the quote itself escaped.
        if (c == '"') quoted.append(backslashes * 2 + 1, '\\');
        else quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows: backslashes before it are doubled too.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

// The program's own name is read by simpler rules (no backslash escapes, and a Windows path
// holds no quote), so it is only put in quotes.
inline std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line = "\"";
    line += program;
    line += '"';
    for (const std::string& argument : arguments) {
        line += ' ';
        line += quote_windows_argument(argument);
    }
    return line;
}

}  // namespace tolvane::platform
