// tolvane-cli: the same check as the program's window, from a terminal, for support staff and
// scripts. It reads the catalogue from its own folder, like the program.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/manifest_command.h"
#include "cli/table.h"
#include "core/failure.h"
#include "platform/platform.h"
#include "scanner/catalog.h"
#include "scanner/scan.h"

namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

constexpr std::string_view usage =
    "Uso: tolvane-cli scan PASTA [--json]\n"
    "\n"
    "Verifica quais pacotes do The Sims 4 estão instalados na PASTA de instalação do jogo\n"
    "(a que contém Game e Data) e mostra uma linha por pacote com o status e a evidência.\n"
    "\n"
    "  --json   as linhas exatamente como a verificação as devolve, em JSON\n";

int print_usage() {
    std::cerr << usage;
    return exit_usage;
}

int run_scan(const std::string& path, bool as_json) {
    using namespace tolvane;
    const scanner::Catalog catalog = scanner::Catalog::load(platform::program_folder());
    const Json rows = scanner::scan(path, catalog.packs());
    if (as_json) {
        std::cout << rows.dump(2, ' ', /*ensure_ascii=*/false) << '\n';
    } else {
        std::cout << "Instalação: " << path << "\n\n"
                  << cli::format_table(rows) << '\n'
                  << cli::format_summary(rows) << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "manifest") return tolvane::cli::run_manifest(args);
    if (args.empty() || args[0] != "scan") return print_usage();

    bool as_json = false;
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--json") as_json = true;
        else if (args[i].starts_with("--")) return print_usage();
        else paths.push_back(args[i]);
    }
    if (paths.size() != 1) return print_usage();

    try {
        return run_scan(paths[0], as_json);
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return exit_failure;
    }
}
