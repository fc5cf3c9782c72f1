// tolvane-cli: the same check as the program's window, from a terminal, for support staff and
// scripts. It reads the catalogue from its own folder, like the program.
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/csv_export.h"
#include "cli/call_command.h"
#include "cli/manifest_command.h"
#include "cli/table.h"
#include "core/failure.h"
#include "core/fs_text.h"
#include "core/json_file.h"
#include "platform/platform.h"
#include "scanner/catalog.h"
#include "scanner/discover.h"
#include "scanner/scan.h"

namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

constexpr std::string_view usage =
    "Uso: tolvane-cli scan [PASTA] [--json] [--csv ARQUIVO]\n"
    "     tolvane-cli discover\n"
    "     tolvane-cli call OPERACAO [ARG ...] [-- OPERACAO ...]   (tolvane-cli call, sem mais nada, explica)\n"
    "     tolvane-cli manifest INSTALADOR VERSAO ENDERECO [NOTA ...]\n"
    "\n"
    "scan verifica quais pacotes do The Sims 4 estão instalados na PASTA de instalação do jogo\n"
    "(a que contém Game e Data) e mostra uma linha por pacote com o status e a evidência. Sem\n"
    "PASTA, verifica a instalação que a busca automática encontrar.\n"
    "discover mostra as instalações que a busca automática encontra, uma por linha.\n"
    "\n"
    "  --json          as linhas exatamente como a verificação as devolve, em JSON\n"
    "  --csv ARQUIVO   grava também a planilha CSV, igual à exportação do programa\n";

constexpr std::string_view nothing_found_message =
    "Não encontramos o jogo automaticamente. Informe a pasta de instalação do jogo (a que contém "
    "Game e Data) como PASTA: tolvane-cli scan PASTA";

constexpr std::string_view several_found_message =
    "Encontramos mais de uma instalação do jogo. Escolha uma e informe-a como PASTA: "
    "tolvane-cli scan PASTA";

int print_usage() {
    std::cerr << usage;
    return exit_usage;
}

struct ScanOutput {
    bool as_json = false;
    std::string csv_file;  // empty: none
};

int run_scan(const std::string& path, const ScanOutput& output) {
    using namespace tolvane;
    const bool as_json = output.as_json;
    const scanner::Catalog catalog = scanner::Catalog::load(platform::program_folder());
    const Json rows = scanner::scan(path, catalog.packs());
    if (!output.csv_file.empty()) write_file_directly(path_from_utf8(output.csv_file), app::csv_export_bytes(rows, path));
    if (as_json) {
        std::cout << rows.dump(2, ' ', /*ensure_ascii=*/false, tolvane::Json::error_handler_t::replace) << '\n';
    } else {
        std::cout << "Instalação: " << path << "\n\n"
                  << cli::format_table(rows) << '\n'
                  << cli::format_summary(rows) << '\n';
    }
    return 0;
}

std::vector<std::string> discover_here() {
    return tolvane::scanner::discover(tolvane::platform::discovery_sources());
}

int run_discover() {
    const std::vector<std::string> installations = discover_here();
    if (installations.empty()) {
        std::cerr << nothing_found_message << '\n';
        return exit_failure;
    }
    for (const std::string& path : installations) std::cout << path << '\n';
    return 0;
}

// Without a PASTA the check takes the installation discovery finds, as the program's window does,
// and leaves the choice to the user when there are several.
int run_scan_found(const ScanOutput& output) {
    const std::vector<std::string> installations = discover_here();
    if (installations.size() == 1) return run_scan(installations.front(), output);
    if (installations.empty()) {
        std::cerr << nothing_found_message << '\n';
        return exit_failure;
    }
    std::cerr << several_found_message << "\n\n";
    for (const std::string& path : installations) std::cerr << "  " << path << '\n';
    return exit_usage;
}

int run_guarded(const std::function<int()>& command) {
    try {
        return command();
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return exit_failure;
    }
}

}  // namespace

int main(int argc, char** argv) {
    tolvane::platform::show_text_in_console();
    // UTF-8 on every system: Windows' ANSI argv would mangle a Portuguese folder name.
    const std::vector<std::string> args = tolvane::platform::command_line_arguments(argc, argv);
    if (args.size() == 1 && args[0] == "discover") return run_guarded(run_discover);
    if (!args.empty() && args[0] == "manifest") return tolvane::cli::run_manifest(args);
    if (!args.empty() && args[0] == "call") return run_guarded([&] { return tolvane::cli::run_call(args); });
    if (args.empty() || args[0] != "scan") return print_usage();

    ScanOutput output;
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--json") output.as_json = true;
        else if (args[i] == "--csv" && i + 1 < args.size()) output.csv_file = args[++i];
        else if (args[i].starts_with("--")) return print_usage();
        else paths.push_back(args[i]);
    }
    if (paths.size() > 1) return print_usage();
    if (paths.empty()) return run_guarded([&] { return run_scan_found(output); });
    return run_guarded([&] { return run_scan(paths[0], output); });
}
