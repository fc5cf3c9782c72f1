#include "purchase/store_settings.h"

#include "core/failure.h"
#include "core/fs_text.h"

namespace tolvane::purchase {

Json read_store_settings(const std::filesystem::path& base) {
    Json settings = read_json_file(base / path_from_utf8(store_settings_file_name));
    if (!settings.is_object()) {
        throw Failure("O arquivo \"" + std::string(store_settings_file_name) + "\" não é um objeto JSON.");
    }
    return settings;
}

const Json* settings_section(const Json& settings, std::string_view key) {
    const auto member = settings.find(key);
    if (member == settings.end() || member->is_null()) return nullptr;
    if (!member->is_object()) {
        throw Failure("O item \"" + std::string(key) + "\" do arquivo \"" + std::string(store_settings_file_name) +
                      "\" não é um objeto.");
    }
    return &*member;
}

const Json* section_entry(const Json* section, const std::string& key) {
    if (section == nullptr) return nullptr;
    const auto entry = section->find(key);
    if (entry == section->end() || entry->is_null()) return nullptr;
    return &*entry;
}

const std::string& pack_category(const Json& record) {
    if (record.is_object()) {
        const auto member = record.find("category");
        if (member != record.end() && member->is_string()) return member->get_ref<const std::string&>();
    }
    throw Failure("O catálogo de pacotes tem um pacote sem categoria.");
}

}  // namespace tolvane::purchase
