// What the Windows platform layer says and shows in Portuguese, and how it tells folders apart:
// Windows' own error codes, text written to a console, and one folder reached by two paths.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "core/fs_text.h"
#include "core/system_error_text.h"
#include "platform/platform.h"
#include "platform/windows_console.h"
#include "wine_support.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace wine_testing;

TEST(WindowsErrorText, TheCodesTheProgramMeetsArePortuguese) {
    const struct {
        DWORD code;
        const char* text;
    } cases[] = {
        {193, "o arquivo não é um programa que este Windows possa executar"},  // a damaged installer
        {225, "o antivírus bloqueou o arquivo"},
        {740, "o programa pede permissão de administrador"},
        {1223, "a operação foi cancelada"},
        {112, "não há espaço livre no disco"},
        {12002, "o servidor demorou demais para responder"},
        {12007, "o nome do servidor não foi encontrado"},
        {12029, "não foi possível conectar ao servidor"},
        {12030, "a conexão com o servidor foi interrompida"},
        {12175, "a conexão segura com o servidor falhou"},
        // Those with a portable condition keep its wording.
        {ERROR_ACCESS_DENIED, "acesso negado"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe_system_error(std::error_code(static_cast<int>(c.code), std::system_category())), c.text)
            << c.code;
    }
    // A code the program does not expect still names itself, for support to look up.
    const std::string other = describe_system_error(std::error_code(4242, std::system_category()));
    EXPECT_NE(other.find("4242"), std::string::npos) << other;
    EXPECT_EQ(other.find("Unknown"), std::string::npos) << other;
    EXPECT_EQ(system_failure("iniciar o instalador", "C:\\Tolvane\\Setup.exe",
                             std::error_code(193, std::system_category()))
                  .what(),
              std::string("Não foi possível iniciar o instalador \"C:\\Tolvane\\Setup.exe\": o arquivo não é um programa "
                          "que este Windows possa executar."));
}

TEST(ConsoleText, HandsOverWholeCharactersWhereverTheWritesCut) {
    std::wstring shown;
    int writes = 0;
    {
        platform::ConsoleText buffer([&](std::wstring_view text) {
            shown += text;
            ++writes;
            return true;
        });
        std::ostream out(&buffer);
        // Long enough to fill the buffer more than once, so that its end falls inside characters
        // of two, three and four bytes.
        std::string line;
        for (int i = 0; i < 2000; ++i) line += "ação 🎮 €";
        for (std::size_t at = 0; at < line.size(); at += 7) out << line.substr(at, 7);
        out << std::flush;
        EXPECT_GT(writes, 1);
        std::wstring expected;
        for (int i = 0; i < 2000; ++i) expected += L"a\u00e7\u00e3o \U0001F3AE \u20ac";
        EXPECT_EQ(shown, expected);

        shown.clear();
        out << "caf\xC3" << std::flush;  // a character's first byte alone waits for the rest
        EXPECT_EQ(shown, L"caf");
        out << "\xA9 fim\xFF" << std::flush;
        EXPECT_EQ(shown, L"caf\u00e9 fim\uFFFD");
        out << " e \xE2\x82" << std::flush;  // cut short, and never finished
        EXPECT_EQ(shown, L"caf\u00e9 fim\uFFFD e ");
    }
    // Written as what it is when the stream ends: replacement characters.
    const std::wstring before = L"caf\u00e9 fim\uFFFD e ";
    ASSERT_GT(shown.size(), before.size());
    EXPECT_EQ(shown.substr(0, before.size()), before);
    EXPECT_EQ(shown.find_first_not_of(L'\uFFFD', before.size()), std::wstring::npos);
}

// Wine maps the Unix root to Z:, so every folder under C: has a second spelling through Z:.
fs::path through_the_z_drive(const fs::path& folder) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) return {};
    char* name = unix_name(folder.c_str());
    if (name == nullptr) return {};
    std::wstring path = L"Z:" + path_from_utf8(name).wstring();
    HeapFree(GetProcessHeap(), 0, name);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

TEST(WindowsFolderIdentity, OneFolderByTwoPathsIsOneFolder) {
    const fs::path base = fs::temp_directory_path() / L"Tolvane identidade";
    fs::remove_all(base);
    const fs::path game = base / L"Coleção" / L"The Sims 4";
    fs::create_directories(game);
    fs::create_directories(base / L"Outra");
    fs::path file = base / L"arquivo.txt";
    std::FILE* f = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    const fs::path other_spelling = through_the_z_drive(game);
    ASSERT_FALSE(other_spelling.empty()) << "no Z: spelling of " << path_to_utf8(game);
    ASSERT_NE(other_spelling, game);
    const auto identity = platform::folder_identity(path_to_utf8(game));
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(platform::folder_identity(path_to_utf8(other_spelling)), identity) << path_to_utf8(other_spelling);
    EXPECT_EQ(platform::folder_identity(path_to_utf8(game) + "\\."), identity);
    EXPECT_NE(platform::folder_identity(path_to_utf8(base / L"Outra")), identity);
    EXPECT_EQ(platform::folder_identity(path_to_utf8(file)), std::nullopt);
    EXPECT_EQ(platform::folder_identity(path_to_utf8(base / L"Nada")), std::nullopt);
    fs::remove_all(base);
}

}  // namespace
}  // namespace tolvane
