// The preferences file is the user's, in the data folder. Whatever its bytes, reading it gives a
// truth value and never fails; it gives true only for a strict JSON object (UTF-8, no byte-order
// mark), which nlohmann's own checker, left alone, would not insist on. The bounded reader under
// it builds exactly what nlohmann's own builder does (member order, repeated names) for every text
// that is strict JSON within the bounds, and refuses the rest.
#include <algorithm>

#include "app/preferences.h"
#include "core/utf8.h"
#include "fuzz_support.h"

using namespace tolvane;
using fuzzing::require;

namespace {

std::size_t depth_of(const Json& value) {
    std::size_t deepest = 0;
    if (value.is_structured()) {
        for (const Json& inner : value) deepest = std::max(deepest, depth_of(inner));
        return deepest + 1;
    }
    return 0;
}

void compare_with_nlohmanns_builder(std::string_view text) {
    const std::optional<Json> bounded = parse_strict_json(text);
    const bool strict = !text.starts_with(utf8_bom) && text.find('\0') == std::string_view::npos &&
                        is_valid_utf8(text) && Json::accept(text);
    if (!strict) {
        require(!bounded, "what is not strict JSON is refused");
        return;
    }
    const Json built = Json::parse(text);
    if (!bounded) {
        // The inputs are far smaller than the bounds of members and values; depth is what is left.
        require(depth_of(built) > max_json_depth, "strict JSON within the bounds is taken");
        return;
    }
    require(compact_json(*bounded) == compact_json(built), "the bounded reader builds what nlohmann's own builds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzing::as_text(data, size);
    compare_with_nlohmanns_builder(text);
    if (!app::read_audio_muted(text)) return 0;
    require(!text.starts_with(utf8_bom), "a file with a byte-order mark reads as false");
    require(is_valid_utf8(text), "a file that is not UTF-8 reads as false");
    require(Json::accept(text), "a file that is not JSON reads as false");
    require(Json::parse(text).is_object(), "only an object can say true");
    return 0;
}
