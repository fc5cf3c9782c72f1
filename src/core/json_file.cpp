#include "core/json_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/failure.h"
#include "core/fs_text.h"
#include "core/system_error_text.h"
#include "core/utf8.h"

namespace tolvane {

namespace {

std::error_code last_stream_error() {
    // The standard streams keep no error code; errno is what the failing open/read/write left.
    const int error = errno;
    return std::error_code(error != 0 ? error : EIO, std::generic_category());
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw system_failure("criar o arquivo", path_to_utf8(path), last_stream_error());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw system_failure("gravar o arquivo", path_to_utf8(path), last_stream_error());
    out.close();
    if (!out) throw system_failure("gravar o arquivo", path_to_utf8(path), last_stream_error());
}

// Whether lists and objects nest deeper than `limit` anywhere in `text`. Exact for JSON; for text
// that is not JSON the answer does not matter, since the parser refuses it anyway.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;  // the escaped character cannot end the string
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::optional<Json> parse_strict_json(std::string_view text) {
    if (text.starts_with(utf8_bom) || !is_valid_utf8(text) || nests_deeper_than(text, max_json_depth)) {
        return std::nullopt;
    }
    Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return std::nullopt;
    return document;
}

std::string read_file_bytes(const std::filesystem::path& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw system_failure("ler o arquivo", path_to_utf8(path), last_stream_error());
    std::string bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // libstdc++ opens a folder and then throws its own English text at the first read.
        throw system_failure("ler o arquivo", path_to_utf8(path), last_stream_error());
    }
    if (in.bad()) throw system_failure("ler o arquivo", path_to_utf8(path), last_stream_error());
    return bytes;
}

Json read_json_file(const std::filesystem::path& path) {
    std::optional<Json> document = parse_strict_json(read_file_bytes(path));
    if (!document) {
        throw Failure("O arquivo \"" + path_to_utf8(path) + "\" não é um JSON válido em UTF-8 (sem BOM).");
    }
    return std::move(*document);
}

std::string compact_json(const Json& value) {
    // A file name off Windows may hold bytes that are not UTF-8; they become U+FFFD rather than
    // making the whole record or reply fail.
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path temporary = target;
    temporary.replace_extension(".tmp");
    write_bytes(temporary, bytes);
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) throw system_failure("substituir o arquivo", path_to_utf8(target), error);
}

void write_file_directly(const std::filesystem::path& target, std::string_view bytes) {
    write_bytes(target, bytes);
}

}  // namespace tolvane
