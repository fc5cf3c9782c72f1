#include "core/system_error_text.h"

#include <array>
#include <utility>

namespace tolvane {

namespace {

struct Wording {
    std::errc error;
    std::string_view text;
};

constexpr std::array wordings{
    Wording{std::errc::permission_denied, "acesso negado"},
    Wording{std::errc::operation_not_permitted, "operação não permitida"},
    Wording{std::errc::no_such_file_or_directory, "o arquivo ou a pasta não existe"},
    Wording{std::errc::not_a_directory, "um item do caminho não é uma pasta"},
    Wording{std::errc::is_a_directory, "o caminho é uma pasta"},
    Wording{std::errc::too_many_symbolic_link_levels, "o caminho tem links em ciclo"},
    Wording{std::errc::filename_too_long, "o caminho é longo demais"},
    Wording{std::errc::no_space_on_device, "não há espaço livre no disco"},
    Wording{std::errc::read_only_file_system, "o disco está protegido contra gravação"},
    Wording{std::errc::io_error, "erro de leitura ou gravação no disco"},
    Wording{std::errc::too_many_files_open, "há arquivos abertos demais"},
    Wording{std::errc::device_or_resource_busy, "o arquivo está em uso por outro programa"},
    Wording{std::errc::file_exists, "já existe um item com esse nome"},
    Wording{std::errc::directory_not_empty, "a pasta não está vazia"},
    Wording{std::errc::invalid_argument, "o nome não é válido"},
    Wording{std::errc::not_enough_memory, "memória insuficiente"},
    Wording{std::errc::function_not_supported, "o sistema não oferece essa função"},
    Wording{std::errc::operation_not_supported, "o sistema não permite esta operação"},
    Wording{std::errc::executable_format_error, "o arquivo não é um programa que este sistema possa executar"},
    Wording{std::errc::text_file_busy, "o arquivo está aberto para gravação por outro programa"},
};

}  // namespace

std::string describe_system_error(const std::error_code& error) {
    // The system's own codes first: the library maps some of them to a broader condition.
    if (auto wording = system_specific_wording(error)) return std::move(*wording);
    for (const auto& wording : wordings) {
        if (error == wording.error) return std::string(wording.text);
    }
    return system_own_text(error);
}

Failure system_failure(std::string_view action, std::string_view path, const std::error_code& error) {
    std::string text = "Não foi possível ";
    text += action;
    text += " \"";
    text += path;
    text += "\": ";
    text += describe_system_error(error);
    text += ".";
    return Failure(text);
}

bool is_absence(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
           error == std::errc::too_many_symbolic_link_levels || error == std::errc::filename_too_long ||
           error == std::errc::invalid_argument || error == std::errc::no_such_device;
}

}  // namespace tolvane
