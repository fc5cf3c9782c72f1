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

// The place the shipped page keeps for its start-up payload: an empty JSON block before its first
// script, which reads it. Filled when the program serves the page, it spares the page the call it
// would otherwise make before it can show anything.
inline constexpr std::string_view start_payload_slot = R"(<script type="application/json" id="tolvane-start"></script>)";

// `document` with `payload_json` (JSON text) in its payload slot. Every '<' of the payload is
// written as \u003c, which JSON reads as the same character, so nothing in it can end the block
// or begin markup. A document without the slot, or an empty payload, is given back as it is.
std::string with_start_payload(std::string document, std::string_view payload_json);

// The media type the engine needs to run or show a file, by its extension ("text/javascript" for
// ".js": module scripts are refused under any other).
std::string_view media_type(const std::filesystem::path& file);

}  // namespace tolvane::toolkit
