#include "purchase/store_process.h"

#include "core/fs_text.h"
#include "core/json_file.h"
#include "purchase/store_addresses.h"

namespace tolvane::purchase {

std::vector<std::string> store_arguments(const std::string& url, const std::string& title, std::uint64_t parent_handle,
                                         const std::filesystem::path& state_file) {
    return {std::string(store_switch), url, title, std::to_string(parent_handle), path_to_utf8(state_file)};
}

std::shared_ptr<platform::ChildProcess> launch_store(const std::string& url, const std::string& title,
                                                     std::uint64_t parent_handle,
                                                     const std::filesystem::path& state_file,
                                                     const StoreStarter& start) {
    validate_url(url);
    return start(store_arguments(url, title, parent_handle, state_file));
}

std::string store_stage(std::string_view state_file_text) {
    const std::optional<Json> record = parse_strict_json(state_file_text, store_state_bounds);
    if (!record || !record->is_object()) return "";
    const auto stage = record->find("stage");
    return stage != record->end() && stage->is_string() ? stage->get<std::string>() : "";
}

std::string store_state_record(std::string_view stage, std::string_view detail) {
    Json record = Json::object();
    record["stage"] = stage;
    record["detail"] = detail;
    return compact_json(record);
}

}  // namespace tolvane::purchase
