// The normal path form, is_game and scan over the real Windows file system calls
// (FindFirstFileExW, CreateFileW), on paths with Portuguese letters, and unicode_lower over the
// system's case mapping.
#include <gtest/gtest.h>

#include <fstream>

#include "core/failure.h"
#include "core/path_form.h"
#include "core/utf8.h"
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

}  // namespace
}  // namespace tolvane
