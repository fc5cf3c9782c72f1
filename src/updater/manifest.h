#pragma once
// The update manifest and the update offer made from it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_file.h"
#include "updater/address.h"

namespace tolvane::updater {

inline constexpr std::size_t max_manifest_bytes = 131072;
inline constexpr std::int64_t max_installer_size = 536870912;  // 512 MiB
inline constexpr std::size_t max_notes = 30;
inline constexpr std::size_t max_note_code_points = 2000;
// A manifest is a handful of members and at most max_notes notes; the room beyond is for members a
// later channel may add.
inline constexpr JsonBounds manifest_bounds{.depth = max_json_depth, .members = 256, .values = 4096};

inline constexpr std::string_view invalid_response_message = "Resposta inválida do canal de atualização.";
inline constexpr std::string_view foreign_download_message = "Download fora do canal configurado.";
inline constexpr std::string_view missing_digest_message = "Atualização sem verificação de integridade.";
inline constexpr std::string_view invalid_size_message = "Tamanho de atualização inválido.";
inline constexpr std::string_view invalid_notes_message = "Notas de versão inválidas.";

// The system whose program a manifest offers when it does not say: every manifest published
// before the member existed offered the Windows installer.
inline constexpr std::string_view default_manifest_system = "windows";

// The five members of a valid manifest, and the system its installer is for. Immutable once made:
// readers on other threads share it.
struct UpdateOffer {
    std::string version;
    std::string download_url;
    std::string sha256;  // as the manifest writes it, either letter case
    std::int64_t size = 0;
    std::vector<std::string> notes;
    std::string system{default_manifest_system};  // "windows", "linux"...: the manifest's `system`
};

// The offer made from a parsed manifest whose download address must be https on one of
// `download_hosts`. Fails with the message of the first rule the manifest breaks, in this order:
// not an object, version, download address, digest, size, notes, and last a `system` that is
// there but not a text of letters (a system this program does not know is no fault: it is only
// not an offer this program can install).
UpdateOffer validate_manifest(const Json& data, const HostSet& download_hosts);

}  // namespace tolvane::updater
