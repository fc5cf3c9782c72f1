#include "purchase/store_browser.h"

#include <charconv>

#include "core/failure.h"
#include "core/fs_text.h"
#include "purchase/store_process.h"

namespace tolvane::purchase {

std::optional<StoreCommandLine> store_command_line(const std::vector<std::string>& arguments) {
    if (arguments.size() < 5 || arguments[0] != store_switch) return std::nullopt;
    return StoreCommandLine{arguments[1], arguments[2], arguments[3], path_from_utf8(arguments[4])};
}

std::uint64_t parse_host_handle(std::string_view text) {
    std::uint64_t handle = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), handle);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw Failure("O identificador da janela da loja não é um número inteiro: \"" + std::string(text) + "\".");
    }
    return handle;
}

StoreReport loaded_report(const Json& title, const Json& probe) {
    if (probe.is_object() && !probe.empty()) {
        const auto error = probe.find("error");
        const auto url = probe.find("url");
        const std::string address = url == probe.end() || url->is_null() ? ""
                                    : url->is_string()                    ? url->get<std::string>()
                                                                          : url->dump();
        if ((error != probe.end() && *error == true) || address.starts_with("chrome-error:")) {
            return {"error", std::string(connection_failed_message)};
        }
    }
    std::string text = title.is_string() ? title.get<std::string>() : title.is_null() ? "" : title.dump();
    if (text.empty()) text = page_loaded_default_detail;
    return {"loaded", text};
}

void StoreReporter::report(std::string_view stage, std::string_view detail) {
    const std::lock_guard lock(_mutex);
    write_file_atomically(_state_file, store_state_record(stage, detail));
}

void report_start_failure(const std::filesystem::path& state_file, std::string_view failure) {
    // Like every report, in one step through a file of its own: never through a link at the name.
    write_file_atomically(state_file, store_state_record("error", failure));
}

}  // namespace tolvane::purchase
