// The CSV export writes texts from the catalogue, the game's folders and the installation path,
// any of which may hold ";", quotes, line breaks or a leading "=", tab or CR. Read back by a strict
// reader of the format (byte-order mark, ";" between fields, CR LF after every row, a field quoted
// exactly when it holds ";", a quote, CR or LF, inner quotes doubled), the file gives back the
// header and, for every row, the installation and the five members, each with an apostrophe in
// front when it begins like a formula.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>

#include "app/csv_export.h"
#include "fuzz_support.h"

using namespace tolvane;
using fuzzing::require;

namespace {

struct Field {
    std::string text;
    bool quoted = false;
};

// The records of `bytes`, or a broken property when the bytes are not such a file.
std::vector<std::vector<Field>> read_csv(std::string_view bytes) {
    require(bytes.starts_with(utf8_bom), "the file begins with a byte-order mark");
    bytes.remove_prefix(utf8_bom.size());
    std::vector<std::vector<Field>> records;
    std::vector<Field> record;
    std::size_t at = 0;
    while (at < bytes.size()) {
        Field field;
        if (bytes[at] == '"') {
            field.quoted = true;
            ++at;
            for (;;) {
                require(at < bytes.size(), "a quoted field is closed");
                if (bytes[at] == '"') {
                    if (at + 1 < bytes.size() && bytes[at + 1] == '"') {
                        field.text += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field.text += bytes[at++];
            }
        } else {
            while (at < bytes.size() && bytes[at] != ';' && bytes[at] != '\r') {
                require(bytes[at] != '"' && bytes[at] != '\n', "a bare field holds no quote and no line feed");
                field.text += bytes[at++];
            }
        }
        record.push_back(std::move(field));
        require(at < bytes.size(), "every row ends with CR LF");
        if (bytes[at] == ';') {
            ++at;
            continue;
        }
        require(bytes.substr(at, 2) == "\r\n", "a field is followed by \";\" or CR LF");
        at += 2;
        records.push_back(std::move(record));
        record.clear();
    }
    require(record.empty(), "nothing follows the last CR LF");
    return records;
}

bool needs_quotes(std::string_view text) { return text.find_first_of(";\"\r\n") != std::string_view::npos; }

// OWASP's list of characters that start a formula.
std::string guarded(std::string text) {
    if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) text.insert(0, "'");
    return text;
}

constexpr std::array<const char*, 5> exported{"code", "name", "category", "status", "evidence"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string installation = input.ConsumeRandomLengthString(64);
    Json rows = Json::array();
    std::vector<std::vector<std::string>> expected;
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 6);
    for (std::size_t r = 0; r < count; ++r) {
        Json row = Json::object();
        std::vector<std::string> fields{guarded(installation)};
        for (const char* member : exported) {
            switch (input.ConsumeIntegralInRange(0, 3)) {
            case 0: fields.push_back(""); break;  // absent
            case 1:
                row[member] = nullptr;
                fields.push_back("");
                break;
            default: {
                std::string text = input.ConsumeRandomLengthString(48);
                row[member] = text;
                fields.push_back(guarded(std::move(text)));
            }
            }
        }
        row["art"] = "artwork/" + std::to_string(r) + ".png";  // never exported
        rows.push_back(std::move(row));
        expected.push_back(std::move(fields));
    }

    const std::vector<std::vector<Field>> records = read_csv(app::csv_export_bytes(rows, installation));
    require(records.size() == expected.size() + 1, "a header and one row per result row");
    const std::array<std::string_view, 6> header{"Instalação", "Código", "Pacote", "Categoria", "Status", "Evidência"};
    require(records[0].size() == header.size(), "the header has six fields");
    for (std::size_t i = 0; i < header.size(); ++i) require(records[0][i].text == header[i], "the header's texts");
    for (std::size_t r = 0; r < expected.size(); ++r) {
        require(records[r + 1].size() == expected[r].size(), "every row has six fields");
        for (std::size_t i = 0; i < expected[r].size(); ++i) {
            const Field& field = records[r + 1][i];
            require(field.text == expected[r][i], "every field reads back as written, guarded");
            require(field.quoted == needs_quotes(field.text), "a field is quoted exactly when it must be");
        }
    }
    return 0;
}
