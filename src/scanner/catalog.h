#pragma once
// The pack catalogue ("catalogo.json" in the program folder) and the result rows a check makes of
// it. Pack records are kept as the JSON objects they are, members in file order, because members
// that no code reads still reach the page.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json_file.h"

namespace tolvane::scanner {

inline constexpr std::string_view catalog_file_name = "catalogo.json";

// The seven status texts, stored, compared and shown exactly so.
namespace status {
inline constexpr std::string_view files_found = "Arquivos encontrados";
inline constexpr std::string_view folder_unconfirmed = "Pasta sem confirmação";
inline constexpr std::string_view no_access = "Sem acesso";
inline constexpr std::string_view not_found = "Não encontrado";
inline constexpr std::string_view manual_check = "Verificação manual";
inline constexpr std::string_view out_of_catalog = "Fora do catálogo";
inline constexpr std::string_view not_checked_yet = "Ainda não verificado";
}  // namespace status

inline constexpr std::string_view manual_detection = "manual";
inline constexpr std::string_view default_manual_evidence = "Consulte este conteúdo na EA app.";
inline constexpr std::string_view uncatalogued_name = "Pacote ainda não catalogado";
inline constexpr std::string_view uncatalogued_category = "Outros";

class Catalog {
public:
    explicit Catalog(Json document) : _document(std::move(document)) {}

    // Reads "catalogo.json" from the program folder. Nothing in it is validated here: its content
    // is trusted, and the code that needs a member fails where it is missing.
    static Catalog load(const std::filesystem::path& base);

    // The pack records in file order. Fails when the document has no "packs" list.
    const Json& packs() const;

    // The first pack record whose `code` equals `code` exactly, or null.
    const Json* find(std::string_view code) const;

private:
    Json _document;
};

// The record's `code`. Fails with a Portuguese message when it has none (or not a text).
const std::string& pack_code(const Json& record);

bool is_manual(const Json& record);

// All members of the record in its order, then `status` and `evidence`.
Json catalogued_row(const Json& record, std::string_view status, std::string_view evidence);

// The five members of a row for a pack folder the catalogue lacks.
Json uncatalogued_row(std::string_view code, std::string_view evidence);

}  // namespace tolvane::scanner
