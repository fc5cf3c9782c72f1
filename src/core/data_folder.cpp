#include "core/data_folder.h"

#include <optional>
#include <string>

#include "core/failure.h"
#include "core/fs_text.h"

namespace tolvane {

namespace {

bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

}  // namespace

bool is_absolute_path_text(std::string_view text, PathStyle style) {
    if (style == PathStyle::posix) return text.starts_with('/');
    if (text.size() >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
        text[1] == ':' && is_separator(text[2], style)) {
        return true;
    }
    // A share: two separators, then a server name.
    return text.size() >= 3 && is_separator(text[0], style) && is_separator(text[1], style) &&
           !is_separator(text[2], style);
}

std::filesystem::path data_folder(const Environment& environment, PathStyle style) {
    const auto usable = [&](std::string_view name) -> std::optional<std::string> {
        std::optional<std::string> value = environment(name);
        if (value && !is_absolute_path_text(*value, style)) return std::nullopt;
        return value;
    };
    const std::filesystem::path name = path_from_utf8(data_folder_name);
    if (const auto local = usable("LOCALAPPDATA")) return path_from_utf8(*local) / name;
    if (style == PathStyle::windows) {
        if (const auto home = usable("USERPROFILE")) return path_from_utf8(*home) / name;
        throw Failure("Não foi possível saber onde guardar os dados do programa: as variáveis de ambiente "
                      "LOCALAPPDATA e USERPROFILE não indicam uma pasta (caminho completo).");
    }
    if (const auto xdg = usable("XDG_DATA_HOME")) return path_from_utf8(*xdg) / name;
    if (const auto home = usable("HOME")) return path_from_utf8(*home) / ".local" / "share" / name;
    throw Failure("Não foi possível saber onde guardar os dados do programa: as variáveis de ambiente "
                  "LOCALAPPDATA, XDG_DATA_HOME e HOME não indicam uma pasta (caminho completo).");
}

}  // namespace tolvane
