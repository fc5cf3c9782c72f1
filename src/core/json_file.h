#pragma once
// Strict JSON files: UTF-8 without a byte-order mark, members kept in file order. nlohmann's
// parser skips a leading BOM silently and takes a NUL byte for the end of the text, so both are
// refused here before parsing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvane {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// The deepest nesting of lists and objects taken. Copying, comparing and writing a document
// recurse once per level, so a deeper one would overflow the stack of the thread that handles it
// (1 MiB for a worker thread on Windows). No file of ours comes near it.
inline constexpr std::size_t max_json_depth = 256;

// How much work a document may make beyond its bytes: its nesting, the members of any one object
// and the values of the whole (every text, number, truth value, null, list and object counts
// one). A size cap alone bounds no work: 64 MiB of `{}` are 22 million objects. The defaults fit
// the files that ship beside the program, many times over; each file of the data folder, and the
// update manifest, takes tighter ones that still fit many times what the program writes there.
struct JsonBounds {
    std::size_t depth = max_json_depth;
    std::size_t members = 1u << 16;
    std::size_t values = 1u << 20;
};

// The document, or nullopt when the text is not JSON in UTF-8 without a BOM (a NUL byte anywhere
// included) or passes one of `bounds`. Reading takes time and memory linear in the text's size.
// A member named twice keeps its first place and its last value.
std::optional<Json> parse_strict_json(std::string_view text, const JsonBounds& bounds = {});

// The most a file that ships beside the program may hold (the catalogue, the store settings, the
// version and update settings, the page's files): far above any of them, far below what would
// exhaust the memory.
inline constexpr std::uint64_t shipped_file_limit = 64ull << 20;

// The whole of a regular file (a link to one counts) of at most `limit` bytes. A folder, a FIFO, a
// device or a larger file is refused without reading it. Fails with a Portuguese Failure naming
// the file.
std::string read_file_bytes(const std::filesystem::path& path, std::uint64_t limit = shipped_file_limit);

// read_file_bytes + parse_strict_json; text that is not strict JSON, or passes the bounds, fails too.
Json read_json_file(const std::filesystem::path& path, std::uint64_t limit = shipped_file_limit,
                    const JsonBounds& bounds = {});

// JSON text on one line, non-ASCII characters written as themselves; bytes that are not UTF-8
// become U+FFFD.
std::string compact_json(const Json& value);

// Writes `bytes` to a sibling temporary file of this write's own, "<stem>.<random>.tmp", created
// fresh (never through a link or over another file), and moves it over `target` in one step: a
// reader sees either the old file or the new one, never a part, and two writers, in this process
// or another, never write into each other's file. Fails with a Portuguese Failure; the temporary
// file does not stay behind.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Tests only: runs between the creation of a temporary file and its content, where a slow writer
// would be when another one starts. Null (the default) for none.
using TemporaryFileHook = void (*)(const std::filesystem::path& temporary);
void set_temporary_file_hook_for_tests(TemporaryFileHook hook);

// Writes `bytes` straight over `target` (for files nobody reads while they change).
void write_file_directly(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tolvane
