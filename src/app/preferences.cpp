#include "app/preferences.h"

#include "core/json_file.h"

namespace tolvane::app {

namespace {

bool truth_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean: return value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return value.get<double>() != 0.0;
        case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !value.empty();
        default: return false;
    }
}

}  // namespace

bool read_audio_muted(std::string_view file_text) {
    const std::optional<Json> document = parse_strict_json(file_text, preferences_bounds);
    if (!document || !document->is_object()) return false;
    const auto member = document->find("audio_muted");
    return member != document->end() && truth_value(*member);
}

std::string preferences_text(bool audio_muted) {
    Json document = Json::object();
    document["audio_muted"] = audio_muted;
    return compact_json(document);
}

}  // namespace tolvane::app
