#include "scanner/catalog.h"

#include "core/failure.h"
#include "core/fs_text.h"

namespace tolvane::scanner {

Catalog Catalog::load(const std::filesystem::path& base) {
    return Catalog(read_json_file(base / path_from_utf8(catalog_file_name)));
}

const Json& Catalog::packs() const {
    if (!_document.is_object()) throw Failure("O catálogo de pacotes não é um objeto JSON.");
    const auto packs = _document.find("packs");
    if (packs == _document.end() || !packs->is_array()) {
        throw Failure("O catálogo de pacotes não tem a lista \"packs\".");
    }
    return *packs;
}

const Json* Catalog::find(std::string_view code) const {
    for (const Json& record : packs()) {
        const auto member = record.find("code");
        if (member != record.end() && member->is_string() && member->get_ref<const std::string&>() == code) {
            return &record;
        }
    }
    return nullptr;
}

const std::string& pack_code(const Json& record) {
    if (record.is_object()) {
        const auto member = record.find("code");
        if (member != record.end() && member->is_string()) return member->get_ref<const std::string&>();
    }
    throw Failure("O catálogo de pacotes tem um pacote sem código.");
}

bool is_manual(const Json& record) {
    const auto member = record.find("detection");
    return member != record.end() && member->is_string() &&
           member->get_ref<const std::string&>() == manual_detection;
}

Json catalogued_row(const Json& record, std::string_view status, std::string_view evidence) {
    // Built member by member into room reserved up front: a row is made for every pack at every
    // check, and copying the record whole and then growing it would copy it twice.
    Json::object_t members;
    members.reserve(record.size() + 2);
    for (const auto& [key, value] : record.items()) members.emplace_back(key, value);
    members.emplace_back("status", status);
    members.emplace_back("evidence", evidence);
    return Json(std::move(members));
}

Json uncatalogued_row(std::string_view code, std::string_view evidence) {
    Json row = Json::object();
    row["code"] = code;
    row["name"] = uncatalogued_name;
    row["category"] = uncatalogued_category;
    row["status"] = status::out_of_catalog;
    row["evidence"] = evidence;
    return row;
}

}  // namespace tolvane::scanner
