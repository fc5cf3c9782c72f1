#include "app/entry.h"

#include <charconv>
#include <exception>

#include "core/failure.h"
#include "core/fs_text.h"
#include "core/json_file.h"

namespace tolvane::app {

std::optional<StoreArguments> store_arguments(const std::vector<std::string>& arguments) {
    if (arguments.size() < 5 || arguments[0] != store_switch) return std::nullopt;
    return StoreArguments{arguments[1], arguments[2], arguments[3], arguments[4]};
}

std::int64_t parse_window_handle(std::string_view text) {
    std::int64_t handle = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, handle);
    if (text.empty() || error != std::errc() || stop != end) {
        throw Failure("O identificador da janela da loja não é um número inteiro: \"" + std::string(text) + "\".");
    }
    return handle;
}

int run_store_branch(const StoreArguments& arguments, const BrowserMain& browser_main) {
    try {
        const std::int64_t handle = parse_window_handle(arguments.handle);
        browser_main(arguments.address, arguments.title, handle, path_from_utf8(arguments.state_file));
        return 0;
    } catch (const std::exception& failure) {
        try {
            // Straight to the file: this process never got far enough to have reported before.
            write_file_directly(path_from_utf8(arguments.state_file),
                                compact_json(Json{{"stage", "error"}, {"detail", failure.what()}}));
        } catch (...) {
            // No record: the main process sees an ended process instead.
        }
        return 1;
    }
}

}  // namespace tolvane::app
