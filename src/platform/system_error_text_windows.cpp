// Windows' own error codes, in Portuguese. The C++ library names only a few of them (in English)
// and calls the rest "Unknown error code"; these are the ones the program can meet: files and
// folders, starting the installer or the store window, and WinHTTP.
#include "core/system_error_text.h"

#include <windows.h>
#include <winhttp.h>

#include <array>
#include <string>

#include "platform/windows_text.h"

namespace tolvane {

namespace {

struct Wording {
    DWORD code;
    std::string_view text;
};

// Codes that mingw-w64's headers do not name.
constexpr DWORD virus_infected = 225;               // ERROR_VIRUS_INFECTED: the antivirus refused the file
constexpr DWORD virus_deleted = 226;                // ERROR_VIRUS_DELETED
constexpr DWORD elevation_required = 740;           // ERROR_ELEVATION_REQUIRED
constexpr DWORD integrity_policy_violation = 4551;  // ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION: application control

constexpr std::array wordings{
    Wording{ERROR_NOT_ENOUGH_MEMORY, "memória insuficiente"},
    Wording{ERROR_OUTOFMEMORY, "memória insuficiente"},
    Wording{ERROR_WRITE_PROTECT, "o disco está protegido contra gravação"},
    Wording{ERROR_CRC, "o disco ou o arquivo está danificado"},
    Wording{ERROR_FILE_CORRUPT, "o disco ou o arquivo está danificado"},
    Wording{ERROR_DISK_CORRUPT, "o disco ou o arquivo está danificado"},
    Wording{ERROR_LOCK_VIOLATION, "o arquivo está em uso por outro programa"},
    Wording{ERROR_HANDLE_DISK_FULL, "não há espaço livre no disco"},
    Wording{ERROR_DISK_FULL, "não há espaço livre no disco"},
    Wording{ERROR_FILE_EXISTS, "já existe um item com esse nome"},
    Wording{ERROR_ALREADY_EXISTS, "já existe um item com esse nome"},
    Wording{ERROR_DIR_NOT_EMPTY, "a pasta não está vazia"},
    Wording{ERROR_NETNAME_DELETED, "a conexão com a pasta de rede foi perdida"},
    Wording{ERROR_NETWORK_UNREACHABLE, "a rede não está acessível"},
    Wording{ERROR_IO_DEVICE, "erro de leitura ou gravação no disco"},
    Wording{ERROR_INVALID_PARAMETER, "o sistema recusou um dos valores pedidos"},
    Wording{ERROR_BAD_EXE_FORMAT, "o arquivo não é um programa que este Windows possa executar"},
    Wording{ERROR_EXE_MACHINE_TYPE_MISMATCH, "o programa é de outro tipo de processador"},
    Wording{virus_infected, "o antivírus bloqueou o arquivo"},
    Wording{virus_deleted, "o antivírus removeu o arquivo"},
    Wording{elevation_required, "o programa pede permissão de administrador"},
    Wording{ERROR_CANCELLED, "a operação foi cancelada"},
    Wording{ERROR_ACCESS_DISABLED_BY_POLICY, "uma política do Windows bloqueou o programa"},
    Wording{integrity_policy_violation, "uma política do Windows bloqueou o programa"},
    Wording{ERROR_PRIVILEGE_NOT_HELD, "falta uma permissão do Windows para esta operação"},
    Wording{ERROR_WINHTTP_TIMEOUT, "o servidor demorou demais para responder"},
    Wording{ERROR_WINHTTP_INVALID_URL, "o endereço não é válido"},
    Wording{ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "o endereço não é válido"},
    Wording{ERROR_WINHTTP_NAME_NOT_RESOLVED, "o nome do servidor não foi encontrado"},
    Wording{ERROR_WINHTTP_OPERATION_CANCELLED, "a operação foi cancelada"},
    Wording{ERROR_WINHTTP_CANNOT_CONNECT, "não foi possível conectar ao servidor"},
    Wording{ERROR_WINHTTP_CONNECTION_ERROR, "a conexão com o servidor foi interrompida"},
    Wording{ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "o servidor deu uma resposta inválida"},
    Wording{ERROR_WINHTTP_SECURE_FAILURE, "a conexão segura com o servidor falhou"},
    Wording{ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "a conexão segura com o servidor falhou"},
    Wording{ERROR_WINHTTP_SECURE_INVALID_CA, "o certificado do servidor não vem de uma autoridade confiável"},
    Wording{ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "o certificado do servidor está fora da validade"},
    Wording{ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "o certificado do servidor é de outro nome"},
    Wording{ERROR_WINHTTP_SECURE_CERT_REVOKED, "o certificado do servidor foi revogado"},
};

// The system's own text, in the language of the user's Windows (Portuguese on a Brazilian one),
// with the code, which support can look up; nullopt when the system has none.
std::optional<std::string> system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return std::nullopt;
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) return std::nullopt;
    return platform::windows_text::narrow(text);
}

}  // namespace

std::optional<std::string> system_specific_wording(const std::error_code& error) {
    if (error.category() != std::system_category()) return std::nullopt;
    for (const auto& wording : wordings) {
        if (wording.code == static_cast<DWORD>(error.value())) return std::string(wording.text);
    }
    return std::nullopt;
}

std::string system_own_text(const std::error_code& error) {
    if (error.category() != std::system_category()) return error.message();
    const auto code = static_cast<DWORD>(error.value());
    const std::string number = std::to_string(code);
    if (auto text = system_text(code)) return *text + " (erro " + number + " do Windows)";
    return "erro " + number + " do Windows";
}

}  // namespace tolvane
