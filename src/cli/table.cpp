#include "cli/table.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/json_text.h"
#include "core/utf8.h"
#include "scanner/catalog.h"

namespace tolvane::cli {

namespace {

constexpr std::array<std::string_view, 5> columns{"code", "name", "category", "status", "evidence"};
constexpr std::array<std::string_view, 5> headings{"Código", "Pacote", "Categoria", "Status", "Evidência"};

void append_padded(std::string& line, const std::string& text, std::size_t width) {
    line += text;
    line.append(width - std::min(width, code_point_count(text)), ' ');
}

}  // namespace

std::string format_table(const Json& rows) {
    std::vector<std::array<std::string, 5>> cells;
    cells.push_back({});
    for (std::size_t c = 0; c < columns.size(); ++c) cells.back()[c] = headings[c];
    for (const Json& row : rows) {
        cells.push_back({});
        for (std::size_t c = 0; c < columns.size(); ++c) cells.back()[c] = app::member_text(row, columns[c]);
    }
    std::array<std::size_t, 5> widths{};
    for (const auto& line : cells) {
        for (std::size_t c = 0; c < columns.size(); ++c) widths[c] = std::max(widths[c], code_point_count(line[c]));
    }
    std::string out;
    for (const auto& line : cells) {
        std::string text;
        for (std::size_t c = 0; c + 1 < columns.size(); ++c) {
            append_padded(text, line[c], widths[c]);
            text += "  ";
        }
        text += line.back();
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text;
        out += '\n';
    }
    return out;
}

std::string format_summary(const Json& rows) {
    namespace status = scanner::status;
    std::size_t installed = 0, missing = 0, to_confirm = 0, uncatalogued = 0;
    for (const Json& row : rows) {
        const std::string text = app::member_text(row, "status");
        if (text == status::files_found) ++installed;
        else if (text == status::not_found) ++missing;
        else if (text == status::out_of_catalog) ++uncatalogued;
        else ++to_confirm;
    }
    return "Resumo: " + std::to_string(installed) + " instalados · " + std::to_string(missing) +
           " não encontrados · " + std::to_string(to_confirm) + " a confirmar · " +
           std::to_string(uncatalogued) + " fora do catálogo";
}

}  // namespace tolvane::cli
