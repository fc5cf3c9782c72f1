#pragma once
// Checks one installation of the game against the catalogue. Only reads the file system, keeps no
// state, and may run on several threads at once.
#include <string_view>

#include "core/json_file.h"
#include "scanner/file_system.h"

namespace tolvane::scanner {

inline constexpr std::string_view not_an_installation_message =
    "Selecione a pasta de instalação que contém Game e Data. A pasta de Documentos não é a "
    "instalação do jogo.";

// Off Windows a folder's name may be bytes that are not UTF-8; such a path has no text form that
// would name the same folder again.
inline constexpr std::string_view not_utf8_path_message =
    "O caminho desta pasta tem um nome com caracteres que não estão em UTF-8, e o Tolvane não "
    "consegue mostrá-lo sem trocá-lo por outro. Renomeie a pasta e verifique de novo.";

// True when one of the game's executables exists below `path` as a regular file (a link to one
// counts). A path that is not there counts as absent; any other failure to examine it (denied
// access, say) is thrown as a Failure.
bool is_game(std::string_view path, const FileSystem& file_system = native_file_system());

// The result rows: one per pack record in catalogue order, then one per pack folder the catalogue
// lacks, in plain text order of code. Fails with not_utf8_path_message when `path` is not UTF-8,
// with not_an_installation_message when it is not an installation, and with the file system's
// failure when the installation cannot be listed.
Json scan(std::string_view path, const Json& packs, const FileSystem& file_system = native_file_system());

}  // namespace tolvane::scanner
