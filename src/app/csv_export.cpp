#include "app/csv_export.h"

#include <array>

#include "app/json_text.h"

namespace tolvane::app {

namespace {

constexpr std::array<std::string_view, 6> header{"Instalação", "Código", "Pacote", "Categoria", "Status", "Evidência"};
constexpr std::array<std::string_view, 5> row_members{"code", "name", "category", "status", "evidence"};

enum class Guard { formula, none };

// What a spreadsheet may read as the start of a formula (OWASP's list): a leading tab or carriage
// return is skipped by some of them, and what follows is read as a formula again.
constexpr std::string_view formula_starts = "=+-@\t\r";

void append_field(std::string& out, std::string field, Guard guard) {
    if (guard == Guard::formula && !field.empty() && formula_starts.find(field[0]) != std::string_view::npos) {
        field.insert(field.begin(), '\'');
    }
    if (field.find_first_of(";\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string csv_export_bytes(const Json& rows, std::string_view installation) {
    std::string out(utf8_bom);
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i > 0) out += ';';
        append_field(out, std::string(header[i]), Guard::none);
    }
    out += "\r\n";
    for (const Json& row : rows) {
        append_field(out, std::string(installation), Guard::formula);
        for (const std::string_view member : row_members) {
            out += ';';
            append_field(out, member_text(row, member), Guard::formula);
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace tolvane::app
