#include "cli/manifest_command.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

#include "core/fs_text.h"
#include "core/json_file.h"
#include "core/system_error_text.h"
#include "platform/platform.h"
#include "updater/manifest.h"
#include "updater/sha256.h"
#include "updater/updater.h"

namespace tolvane::cli {

namespace {

constexpr std::string_view manifest_usage =
    "Uso: tolvane-cli manifest INSTALADOR VERSAO ENDERECO [NOTA...]\n"
    "\n"
    "Escreve na saída padrão o manifesto de atualização do INSTALADOR: a VERSAO (por exemplo\n"
    "1.2.0), o ENDERECO https de onde o programa o baixará, o SHA-256 e o tamanho do arquivo,\n"
    "e as notas de versão (uma por argumento). O manifesto é conferido pelas mesmas regras do\n"
    "programa, com os hosts de download do updates.json ao lado do tolvane-cli.\n";

}  // namespace

int run_manifest(const std::vector<std::string>& args) {
    if (args.size() < 4) {
        std::cerr << manifest_usage;
        return 2;
    }
    try {
        const std::filesystem::path installer = path_from_utf8(args[1]);
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(installer, error);
        if (error) throw system_failure("ler o arquivo", args[1], error);

        Json manifest{{"version", args[2]},
                      {"download_url", args[3]},
                      {"sha256", updater::sha256_of_file(installer)},
                      {"size", size},
                      {"notes", std::vector<std::string>(args.begin() + 4, args.end())}};

        // The same rules and download hosts as the program that will read it, so a manifest
        // written here is never one the program refuses.
        updater::Updater channel(platform::program_folder(), updater::UpdaterServices{});
        channel._validate(manifest);
        const std::string text = manifest.dump(2, ' ', /*ensure_ascii=*/false) + "\n";
        if (text.size() > updater::max_manifest_bytes) throw Failure(std::string(updater::manifest_too_large_message));
        std::cout << text;
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
}

}  // namespace tolvane::cli
