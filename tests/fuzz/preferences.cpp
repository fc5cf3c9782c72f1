// The preferences file is the user's, in the data folder. Whatever its bytes, reading it gives a
// truth value and never fails; it gives true only for a strict JSON object (UTF-8, no byte-order
// mark), which nlohmann's own checker, left alone, would not insist on.
#include "app/preferences.h"
#include "core/utf8.h"
#include "fuzz_support.h"

using namespace tolvane;
using fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzing::as_text(data, size);
    if (!app::read_audio_muted(text)) return 0;
    require(!text.starts_with(utf8_bom), "a file with a byte-order mark reads as false");
    require(is_valid_utf8(text), "a file that is not UTF-8 reads as false");
    require(Json::accept(text), "a file that is not JSON reads as false");
    require(Json::parse(text).is_object(), "only an object can say true");
    return 0;
}
