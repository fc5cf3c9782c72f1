#pragma once
// The store browser process's own rules, apart from its window: reading its command line,
// judging a loaded page, and reporting its stage through the state file.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_file.h"

namespace tolvane::purchase {

inline constexpr std::string_view host_gone_message = "Painel interno da loja não está disponível.";
inline constexpr std::string_view connection_failed_message = "Falha de conexão ao carregar a página da loja.";
inline constexpr std::string_view page_loaded_default_detail = "Página carregada";
// What the store page is asked once it has loaded: where it is and whether it is the engine's
// error page.
inline constexpr std::string_view page_probe_script =
    "({url:location.href,title:document.title,error:!!document.querySelector('#main-frame-error,.neterror')})";

struct StoreCommandLine {
    std::string url;
    std::string title;
    std::string parent_handle;  // as given; converted by the store branch itself
    std::filesystem::path state_file;
};

// The store branch's arguments when the command line asks for it: "--loja" first and at least
// four more (later ones are ignored). `arguments` excludes the program's own path.
std::optional<StoreCommandLine> store_command_line(const std::vector<std::string>& arguments);

// The host window's handle: a decimal whole number, else a Portuguese Failure.
std::uint64_t parse_host_handle(std::string_view text);

struct StoreReport {
    std::string stage;
    std::string detail;
};

// The report after a page loaded, from the values of "document.title" and the probe script.
StoreReport loaded_report(const Json& title, const Json& probe);

// Writes the state file, each report replacing the last in one step. attach and loaded report
// from different threads; one lock keeps their writes of the temporary file apart.
class StoreReporter {
public:
    explicit StoreReporter(std::filesystem::path state_file) : _state_file(std::move(state_file)) {}
    void report(std::string_view stage, std::string_view detail = "");

private:
    std::mutex _mutex;
    std::filesystem::path _state_file;
};

// The failure record of a store process that could not start, written like every report.
void report_start_failure(const std::filesystem::path& state_file, std::string_view failure);

}  // namespace tolvane::purchase
