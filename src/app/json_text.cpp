#include "app/json_text.h"

namespace tolvane::app {

std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return compact_json(value);
}

std::string member_text(const Json& object, std::string_view name) {
    if (!object.is_object()) return "";
    const auto member = object.find(name);
    return member == object.end() ? std::string() : text_of(*member);
}

}  // namespace tolvane::app
