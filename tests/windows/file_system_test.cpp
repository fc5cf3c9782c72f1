// The normal path form, is_game and scan over the real Windows file system calls
// (FindFirstFileExW, CreateFileW), on paths with Portuguese letters, and unicode_lower over the
// system's case mapping.
#include <gtest/gtest.h>

#include <fstream>

#include "core/failure.h"
#include "core/path_form.h"
#include "core/utf8.h"
#include "platform/windows_text.h"
#include "scanner/scan.h"
#include "wine_support.h"

namespace tolvane {
namespace {

using namespace wine_testing;
namespace fs = std::filesystem;

std::wstring full_path(const std::string& path) {
    const std::wstring input = wide(path);
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetFullPathNameW(input.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    buffer.resize(length);
    return buffer;
}

// GetFullPathNameW keeps a trailing separator, except the root's.
std::wstring without_trailing_separator(std::wstring path) {
    if (path.size() > 3 && path.back() == L'\\') path.pop_back();
    return path;
}

void write_file(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(WindowsPathForm, NamesTheSameFolderAsWindowsDoes) {
    const std::string f = fixture_text();  // Z:\...\wine-fixture
    std::string forward = f;
    for (char& c : forward) c = c == '\\' ? '/' : c;
    struct Case {
        std::string input;
        std::string expected;
        bool is_game_folder;
        bool local = true;  // no share is reachable here: those rows are compared as text only
    };
    const std::vector<Case> cases = {
        {f + "\\Jogos\\The Sims 4", f + "\\Jogos\\The Sims 4", true},
        {forward + "/Jogos/The Sims 4/", f + "\\Jogos\\The Sims 4", true},
        {f + "\\\\Jogos/./The Sims 4\\\\", f + "\\Jogos\\The Sims 4", true},
        {forward + "\\JOGOS//the sims 4", f + "\\JOGOS\\the sims 4", true},  // Windows ignores the case
        {f + "/Coleção\\The Sims 4/.", f + "\\Coleção\\The Sims 4", true},
        {"z:/", "z:\\", false},
        {"//servidor/jogos/The Sims 4/", "\\\\servidor\\jogos\\The Sims 4", false, false},
        {"\\\\servidor\\\\jogos\\Coleção\\", "\\\\servidor\\jogos\\Coleção", false, false},
    };
    for (const Case& c : cases) {
        const std::string normal = normal_form(c.input);
        EXPECT_EQ(normal, c.expected) << c.input;
        if (c.local) {
            EXPECT_EQ(full_path(normal), without_trailing_separator(full_path(c.input))) << c.input;
        }
        if (c.is_game_folder) {
            EXPECT_TRUE(scanner::is_game(normal)) << c.input;
        }
    }
}

TEST(WindowsFileSystem, ScansAnInstallationAtAPortuguesePath) {
    const fs::path root = fixture_folder() / L"Verificação" / L"Coleção Açaí" / L"The Sims 4";
    fs::remove_all(root.parent_path());
    const std::string root_text = fixture_text() + "\\Verificação\\Coleção Açaí\\The Sims 4";
    EXPECT_FALSE(scanner::is_game(root_text));
    EXPECT_FALSE(scanner::is_game(root_text + "\\não existe"));
    try {
        scanner::scan(root_text, Json::array());
        FAIL() << "scanned a folder that is not an installation";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.what(), std::string(scanner::not_an_installation_message));
    }

    write_file(root / L"Game" / L"Bin" / L"TS4_x64.exe", "MZ");
    write_file(root / L"EP01" / L"ClientFullBuild0.package", "DBPF");
    fs::create_directories(root / L"gp02");
    write_file(root / L"SP03" / L"Ação FullBuild vazia.package", "");
    write_file(root / L"FP01" / L"clientfullbuild1.PACKAGE", "DBPF");
    ASSERT_TRUE(scanner::is_game(root_text));

    const Json packs = Json::parse(R"([
        {"code": "EP01", "name": "Vida na Cidade"},
        {"code": "GP02", "name": "Spa"},
        {"code": "SP03", "name": "Festa"},
        {"code": "SP09", "name": "Ausente"}])");
    const Json rows = scanner::scan(root_text, packs);
    ASSERT_EQ(rows.size(), 5u);
    const auto row = [&](std::size_t i) { return rows[i]["status"].get<std::string>() + " | " + rows[i]["evidence"].get<std::string>(); };
    EXPECT_EQ(row(0), "Arquivos encontrados | " + root_text + "\\EP01\\ClientFullBuild0.package");
    EXPECT_EQ(row(1), "Pasta sem confirmação | " + root_text + "\\gp02");
    EXPECT_EQ(row(2), "Pasta sem confirmação | " + root_text + "\\SP03");
    EXPECT_EQ(row(3), "Não encontrado | ");
    EXPECT_EQ(row(4), "Fora do catálogo | " + root_text + "\\FP01");
    EXPECT_EQ(rows[4]["code"], "FP01");
}

TEST(WindowsUnicodeLower, LowersPortugueseAndMarksBrokenText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"THE SIMS 4", "the sims 4"},
        {"ÁGUA ÇÃO ÉPICO Ü Õ Ê", "água ção épico ü õ ê"},
        {"Z:\\JOGOS\\COLEÇÃO", "z:\\jogos\\coleção"},
        {"já minúsculo", "já minúsculo"},
        {"", ""},
        {"A\xC3", "a\xEF\xBF\xBD"},  // a cut sequence becomes U+FFFD
    };
    for (const auto& [text, lower] : cases) EXPECT_EQ(unicode_lower(text), lower) << text;
}

// NTFS keeps any UTF-16 units in a name, lone surrogates included (Wine cannot make such a file, so
// the conversion is checked on its own). A name the listing hands the scanner must be valid UTF-8
// exactly when the name is text, and must open the same file again.
TEST(WindowsFileNames, ANameThatIsNotTextComesBackAsTheSameUnits) {
    using platform::windows_text::narrow_name;
    using platform::windows_text::widen_name;
    struct Case {
        std::wstring name;
        std::string bytes;
        bool text;
    };
    const std::vector<Case> cases = {
        {L"TS4_x64.exe", "TS4_x64.exe", true},
        {L"Cole\u00e7\u00e3o", "Cole\xC3\xA7\xC3\xA3o", true},
        {L"\u20ac\xD83D\xDE00.dll", "\xE2\x82\xAC\xF0\x9F\x98\x80.dll", true},  // a surrogate pair
        {L"x\xD800y.dll", "x\xED\xA0\x80y.dll", false},                               // a lone high one
        {L"\xDC00.dll", "\xED\xB0\x80.dll", false},                                   // a lone low one
        {L"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80", false},                     // a pair the wrong way round
        {L"fim\xD83D", "fim\xED\xA0\xBD", false},                                     // cut after a high one
    };
    for (const Case& c : cases) {
        const std::string bytes = narrow_name(c.name);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(is_valid_utf8(bytes), c.text) << c.bytes;
        EXPECT_TRUE(widen_name(bytes) == c.name) << c.bytes;
    }
    // Bytes that are neither: one U+FFFD for each byte that starts no character.
    const std::vector<std::pair<std::string, std::wstring>> broken = {
        {"\xFF.dll", L"\xFFFD.dll"},
        {"\xC0\xAF", L"\xFFFD\xFFFD"},          // an overlong "/"
        {"\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},  // the same in three bytes
        {"a\xC3", L"a\xFFFD"},                  // cut short
        {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // past U+10FFFF
    };
    for (const auto& [bytes, wide] : broken) EXPECT_TRUE(widen_name(bytes) == wide) << bytes;
}

}  // namespace
}  // namespace tolvane
