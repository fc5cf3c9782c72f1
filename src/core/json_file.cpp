#include "core/json_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <system_error>

#include "core/failure.h"
#include "core/fs_text.h"
#include "core/system_error_text.h"
#include "core/utf8.h"
#include "platform/platform.h"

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

std::atomic<TemporaryFileHook> temporary_file_hook{nullptr};

// The random part of a temporary file's name: 36^12 names, so two writers never pick the same one.
constexpr std::size_t temporary_suffix_length = 12;

std::string random_suffix() {
    thread_local std::mt19937_64 random(std::random_device{}());
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (std::size_t i = 0; i < temporary_suffix_length; ++i) suffix += letters[random() % letters.size()];
    return suffix;
}

// "64 MiB", "1 MiB", "64 KiB": the limits are whole units.
std::string size_text(std::uint64_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// A writer killed between creating its temporary file and moving it leaves the file behind; since
// every write has a name of its own, nobody would ever reuse it. One that old is no write in
// progress: no write takes an hour.
void remove_abandoned_temporaries(const std::filesystem::path& target, const std::string& stem) {
    std::error_code error;
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::string prefix = stem + ".";
    for (std::filesystem::directory_iterator entry(target.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = path_to_utf8(entry->path().filename());
        const bool ours = name.starts_with(prefix) && name.ends_with(".tmp") &&
                          name.size() == prefix.size() + temporary_suffix_length + std::string_view(".tmp").size();
        if (!ours) continue;
        if (entry->symlink_status(error).type() != std::filesystem::file_type::regular || error) continue;
        const auto written = entry->last_write_time(error);
        if (error || now - written < std::chrono::hours(1)) continue;
        std::error_code ignored;
        std::filesystem::remove(entry->path(), ignored);
    }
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

std::string read_file_bytes(const std::filesystem::path& path, std::uint64_t limit) {
    platform::BoundedRead found;
    try {
        found = platform::read_regular_file(path, limit);
    } catch (const std::system_error& failure) {
        throw system_failure("ler o arquivo", path_to_utf8(path), failure.code());
    }
    switch (found.outcome) {
        case platform::ReadOutcome::read: break;
        case platform::ReadOutcome::not_regular: {
            std::error_code ignored;
            if (std::filesystem::is_directory(path, ignored)) {
                throw system_failure("ler o arquivo", path_to_utf8(path), std::make_error_code(std::errc::is_a_directory));
            }
            throw Failure("Não foi possível ler o arquivo \"" + path_to_utf8(path) + "\": não é um arquivo comum.");
        }
        case platform::ReadOutcome::too_large:
            throw Failure("Não foi possível ler o arquivo \"" + path_to_utf8(path) + "\": ele passa do limite de " +
                          size_text(limit) + ".");
    }
    return std::move(found.bytes);
}

Json read_json_file(const std::filesystem::path& path, std::uint64_t limit) {
    std::optional<Json> document = parse_strict_json(read_file_bytes(path, limit));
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

void set_temporary_file_hook_for_tests(TemporaryFileHook hook) { temporary_file_hook.store(hook); }

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    const std::string stem = path_to_utf8(target.stem());
    std::filesystem::path temporary;
    std::unique_ptr<platform::NewFile> file;
    for (int attempt = 0; !file; ++attempt) {
        temporary = target.parent_path() / path_from_utf8(stem + "." + random_suffix() + ".tmp");
        try {
            file = platform::create_new_file(temporary);
        } catch (const std::system_error& failure) {
            // A name already taken is another writer's, or something planted: never written through.
            if (failure.code() != std::errc::file_exists || attempt == 10) {
                throw system_failure("criar o arquivo", path_to_utf8(temporary), failure.code());
            }
        }
    }
    if (const TemporaryFileHook hook = temporary_file_hook.load()) hook(temporary);
    std::error_code error;
    try {
        file->write(bytes);
        file->close();
    } catch (const std::system_error& failure) {
        file.reset();
        std::filesystem::remove(temporary, error);
        throw system_failure("gravar o arquivo", path_to_utf8(temporary), failure.code());
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw system_failure("substituir o arquivo", path_to_utf8(target), error);
    }
    remove_abandoned_temporaries(target, stem);
}

void write_file_directly(const std::filesystem::path& target, std::string_view bytes) {
    write_bytes(target, bytes);
}

}  // namespace tolvane
