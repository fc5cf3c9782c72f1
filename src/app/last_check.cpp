#include "app/last_check.h"

#include <array>
#include <map>

#include "app/json_text.h"
#include "core/iso_time.h"
#include "core/utf8.h"
#include "scanner/catalog.h"

namespace tolvane::app {

namespace {

namespace status = scanner::status;

constexpr std::array<std::string_view, 7> accepted_statuses{
    status::manual_check,  status::out_of_catalog,     status::not_checked_yet, status::no_access,
    status::not_found,     status::folder_unconfirmed, status::files_found,
};

bool is_accepted(const Json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    for (const std::string_view accepted : accepted_statuses) {
        if (text == accepted) return true;
    }
    return false;
}

bool is_container(const Json& value) { return value.is_array() || value.is_object(); }

std::string restored_text(const Json& object, std::string_view member) {
    return cut_to_code_points(member_text(object, member), restored_text_limit);
}

}  // namespace

std::string last_check_record(const CheckResult& result) {
    Json record = Json::object();
    record["rows"] = result.rows;
    record["path"] = result.path;
    record["checked_at"] = result.checked_at.value_or("");
    return compact_json(record);
}

std::optional<CheckResult> restore_last_check(std::string_view record_text, const Json& packs) {
    const std::optional<Json> record = parse_strict_json(record_text, last_check_bounds);
    if (!record || !record->is_object()) return std::nullopt;

    const auto checked_at = record->find("checked_at");
    if (checked_at == record->end() || !checked_at->is_string() ||
        !is_valid_check_time(checked_at->get_ref<const std::string&>())) {
        return std::nullopt;
    }

    const auto rows = record->find("rows");
    if (rows == record->end() || !rows->is_array()) return std::nullopt;
    // The saved rows with an accepted status, by code; a later row with the same code wins.
    std::map<std::string, const Json*, std::less<>> collected;
    bool any_collected = false;
    for (const Json& row : *rows) {
        if (!row.is_object()) return std::nullopt;
        const auto row_status = row.find("status");
        if (row_status == row.end()) continue;
        if (is_container(*row_status)) return std::nullopt;
        if (!is_accepted(*row_status)) continue;
        const auto code = row.find("code");
        if (code == row.end() || is_container(*code)) return std::nullopt;
        any_collected = true;
        // A code that is not a text can never match a pack record's code.
        if (code->is_string()) collected[code->get<std::string>()] = &row;
    }
    if (!any_collected) return std::nullopt;

    CheckResult result;
    for (const Json& pack : packs) {
        if (!pack.is_object() || !pack.contains("code")) return std::nullopt;
        const Json& code = pack["code"];
        const auto saved = code.is_string() ? collected.find(code.get_ref<const std::string&>()) : collected.end();
        if (saved == collected.end()) {
            result.rows.push_back(scanner::catalogued_row(pack, status::not_checked_yet, ""));
        } else {
            const Json& row = *saved->second;
            result.rows.push_back(scanner::catalogued_row(pack, row["status"].get<std::string>(), restored_text(row, "evidence")));
        }
    }
    result.path = restored_text(*record, "path");
    result.checked_at = checked_at->get<std::string>();
    return result;
}

}  // namespace tolvane::app
