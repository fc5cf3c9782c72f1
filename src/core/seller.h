#pragma once
// The seller's and the publisher's host names, in one place. The program ships for ORLIM GAMES;
// its store, its update server and the publisher's store are named here and nowhere else.
#include <string_view>

namespace tolvane::seller {

inline constexpr std::string_view name = "ORLIM GAMES";

// The seller's web store, with and without "www.".
inline constexpr std::string_view store_host = "www.orlimgames.com.br";
inline constexpr std::string_view store_host_bare = "orlimgames.com.br";

// The seller's update server: the manifest and the installers.
inline constexpr std::string_view update_host = "atualizacoes.orlimgames.com.br";

// The publisher's (EA's) web site, with and without "www.".
inline constexpr std::string_view publisher_host = "www.ea.com";
inline constexpr std::string_view publisher_host_bare = "ea.com";

// Steam's store: a seller address may point there; no default address does.
inline constexpr std::string_view steam_store_host = "store.steampowered.com";

// The seller's support chat, opened in the user's browser from the page.
inline constexpr std::string_view support_url = "https://www.orlimgames.com.br/atendimento";

}  // namespace tolvane::seller
