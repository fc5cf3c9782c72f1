#include "core/json_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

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

// Builds the document from the parser's events within the bounds, and stops the parse at the
// first event past one of them. nlohmann's own builder inserts each member of an order-keeping
// object by a search through the members before it (n²/2 comparisons for n members: minutes for
// a few million); here members are appended, and names given twice are settled once per object
// when it closes, by sorting, in O(n log n) whatever the names are.
class BoundedBuilder {
public:
    explicit BoundedBuilder(const JsonBounds& bounds) : _bounds(bounds) {}

    bool null() { return add(Json(nullptr)) != nullptr; }
    bool boolean(bool value) { return add(Json(value)) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)) != nullptr; }
    bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)) != nullptr; }
    bool string(std::string& value) { return add(Json(std::move(value))) != nullptr; }
    bool binary(Json::binary_t&) { return false; }  // JSON text holds none
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool end_object() {
        settle_repeated_names(_open.back()->get_ref<Json::object_t&>());
        _open.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_array() {
        _open.pop_back();
        return true;
    }
    bool key(std::string& name) {
        Members& members = _open.back()->get_ref<Json::object_t&>();
        if (members.size() >= _bounds.members) return false;
        members.emplace_back(std::move(name), nullptr);
        _member = &members.back().second;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Json take() { return std::move(_root); }

private:
    // The object's storage as the list it is: appending to it searches nothing.
    using Members = Json::object_t::Container;

    // Where `value` went, or null past the bound of values.
    Json* add(Json value) {
        if (++_values > _bounds.values) return nullptr;
        if (_open.empty()) {
            _root = std::move(value);
            return &_root;
        }
        Json& container = *_open.back();
        if (container.is_array()) {
            auto& list = container.get_ref<Json::array_t&>();
            list.push_back(std::move(value));
            return &list.back();
        }
        // An open container is the last value of its own container, and nothing is added there
        // until it closes, so the places kept in _open and _member stay where they are.
        *_member = std::move(value);
        return _member;
    }

    bool open(Json::value_t type) {
        if (_open.size() >= _bounds.depth) return false;
        Json* placed = add(Json(type));
        if (!placed) return false;
        _open.push_back(placed);
        return true;
    }

    static constexpr std::size_t small_object = 16;

    static bool has_repeated_name(const Members& members) {
        for (std::size_t i = 1; i < members.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (members[i].first == members[j].first) return true;
            }
        }
        return false;
    }

    // A name given more than once keeps its first place and takes its last value, as an object
    // filled by assignment would.
    static void settle_repeated_names(Members& members) {
        const std::size_t count = members.size();
        if (count < 2) return;
        // Most objects are rows of a few members: comparing each pair there costs less than the
        // sort's list, and finds nothing to settle.
        if (count <= small_object && !has_repeated_name(members)) return;
        std::vector<std::size_t> order(count);
        for (std::size_t i = 0; i < count; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&members](std::size_t a, std::size_t b) {
            const int compared = members[a].first.compare(members[b].first);
            return compared < 0 || (compared == 0 && a < b);
        });
        std::vector<bool> dropped;
        for (std::size_t i = 0; i + 1 < count; ++i) {
            if (members[order[i]].first != members[order[i + 1]].first) continue;
            // order[i] is the first place of this name; order[j - 1] its last value.
            std::size_t j = i + 1;
            while (j < count && members[order[j]].first == members[order[i]].first) ++j;
            if (dropped.empty()) dropped.assign(count, false);
            members[order[i]].second = std::move(members[order[j - 1]].second);
            for (std::size_t k = i + 1; k < j; ++k) dropped[order[k]] = true;
            i = j - 1;
        }
        if (dropped.empty()) return;
        // Elements with a constant name cannot be moved over each other: the kept ones move into
        // a fresh list.
        Members kept;
        kept.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (!dropped[i]) kept.emplace_back(std::move(members[i]));
        }
        members.swap(kept);
    }

    const JsonBounds& _bounds;
    Json _root;
    std::vector<Json*> _open;  // the lists and objects not closed yet, outermost first
    Json* _member = nullptr;   // the place of the value after the current object's latest name
    std::size_t _values = 0;
};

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

std::optional<Json> parse_strict_json(std::string_view text, const JsonBounds& bounds) {
    // nlohmann's reader ends the text at a NUL byte and takes what came before; a NUL is no JSON
    // anywhere (inside a text too it must be written \u0000).
    if (text.starts_with(utf8_bom) || text.find('\0') != std::string_view::npos || !is_valid_utf8(text)) {
        return std::nullopt;
    }
    BoundedBuilder builder(bounds);
    if (!Json::sax_parse(text.data(), text.data() + text.size(), &builder)) return std::nullopt;
    return builder.take();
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

Json read_json_file(const std::filesystem::path& path, std::uint64_t limit, const JsonBounds& bounds) {
    std::optional<Json> document = parse_strict_json(read_file_bytes(path, limit), bounds);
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
