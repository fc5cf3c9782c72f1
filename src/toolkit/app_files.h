#pragma once
// The page's files as the web view asks for them: every address of the app origin names a file
// under the program folder, and nothing else. The engine hands over whatever the page (or a link
// in it) asked for, so the path is checked segment by segment before it touches the disk.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::toolkit {

// The origin the WebKit backend serves the program folder from. A custom scheme gives the page a
// real origin of its own (file:// would give "null", without fetch or storage) that stays the
// same from run to run, so the browser profile keeps the page's storage.
inline constexpr std::string_view app_scheme = "app";
inline constexpr std::string_view app_origin = "app://local";

// "app://local/" + relative, for a relative path in '/' form.
std::string app_address(std::string_view relative);

// The file under `base` that `address` names, or nullopt when the address is not of `origin`
// (scheme and host, no trailing '/'), its path is empty or names a folder, or any segment, once
// percent-decoded, is "." or "..", empty, holds '/', '\\', ':' or NUL, or is not UTF-8: such a
// path could leave `base` or reach a drive or a stream on Windows. Query and fragment are dropped.
std::optional<std::filesystem::path> app_file(const std::filesystem::path& base, std::string_view origin,
                                              std::string_view address);

// Whether a message the page channel received is heard: only while the top document shown is a
// page of the app origin. WebKit's handler cannot tell which frame posted it, so the shown address
// decides; a view that shows nothing yet (null) is not the app page either.
bool message_is_from_app_page(const char* shown_address);

// The media type the engine needs to run or show a file, by its extension ("text/javascript" for
// ".js": module scripts are refused under any other).
std::string_view media_type(const std::filesystem::path& file);

}  // namespace tolvane::toolkit
