// The last-check record comes back from the user's data folder at every start, where anything may
// have happened to it. Whatever its bytes: restoring gives a whole result or nothing; a result has
// one row per pack record, in catalogue order, each with one of the seven status texts and texts
// cut to their limit; and a restored result, saved and restored again, is the same result.
#include <algorithm>
#include <array>

#include "app/last_check.h"
#include "core/iso_time.h"
#include "core/utf8.h"
#include "fuzz_support.h"
#include "scanner/catalog.h"

using namespace tolvane;
using fuzzing::require;

namespace {

const Json& packs() {
    static const Json catalogue = Json::parse(R"([
        {"code": "EP01", "name": "Ao Trabalho", "category": "Pacote de Expansão"},
        {"code": "GP01", "name": "Retiro ao Ar Livre", "category": "Pacote de Jogo", "image": "https://img/gp01.png"},
        {"code": "SP01", "name": "Festa de Luxo", "category": "Pacote de Coleção"},
        {"code": "DELUXE", "name": "Deluxe", "category": "Conteúdo Digital", "detection": "manual"}
    ])");
    return catalogue;
}

bool is_status_text(const Json& value) {
    namespace status = scanner::status;
    constexpr std::array<std::string_view, 7> statuses{
        status::files_found, status::folder_unconfirmed, status::no_access,      status::not_found,
        status::manual_check, status::out_of_catalog,    status::not_checked_yet,
    };
    return value.is_string() && std::find(statuses.begin(), statuses.end(), value.get<std::string>()) != statuses.end();
}

bool is_restored_text(const std::string& text) {
    return is_valid_utf8(text) && code_point_count(text) <= app::restored_text_limit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<app::CheckResult> restored = app::restore_last_check(fuzzing::as_text(data, size), packs());
    if (!restored) return 0;

    require(restored->checked_at && is_valid_check_time(*restored->checked_at), "a restored result has a valid check time");
    require(is_restored_text(restored->path), "the restored path is UTF-8 within its limit");
    require(restored->rows.size() == packs().size(), "one restored row per pack record");
    for (std::size_t i = 0; i < packs().size(); ++i) {
        const Json& row = restored->rows[i];
        require(row["code"] == packs()[i]["code"], "restored rows follow the catalogue's order");
        require(is_status_text(row["status"]), "every restored row has one of the seven status texts");
        require(row["evidence"].is_string() && is_restored_text(row["evidence"].get<std::string>()),
                "restored evidence is UTF-8 within its limit");
    }

    const std::optional<app::CheckResult> again = app::restore_last_check(app::last_check_record(*restored), packs());
    require(again.has_value(), "a saved restored result restores again");
    require(again->rows == restored->rows && again->path == restored->path && again->checked_at == restored->checked_at,
            "saving and restoring again changes nothing");
    return 0;
}
