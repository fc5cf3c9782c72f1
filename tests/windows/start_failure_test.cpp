// A Windows without the WebView2 Runtime (Wine has none), or a program folder without its loader:
// the toolkit's start, as the program makes it, fails; the main program says in a box what is
// missing, and ends with code 1 once the user closes the box; the store's process ends with code 1
// without a box. Each process is started here and, should it hang, ended by its handle.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fs_text.h"
#include "platform/platform.h"
#include "started_process.h"
#include "wine_support.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using wine_testing::Started;

fs::path probe_program() { return platform::program_folder() / L"tolvane-toolkit-probe.exe"; }

// The probe alone in a folder of its own: no WebView2Loader.dll beside it.
fs::path probe_without_loader() {
    const fs::path folder = wine_testing::fixture_folder() / L"sem-carregador";
    fs::create_directories(folder);
    const fs::path copy = folder / probe_program().filename();
    fs::copy_file(probe_program(), copy, fs::copy_options::overwrite_existing);
    return copy;
}

TEST(StartWithoutRuntime, TheMainProgramSaysWhatIsMissingAndEndsWithOneOnceTheBoxIsClosed) {
    // Each box names what is missing: the runtime, which the user installs, or the program's own
    // loader beside it, which a new install of the program brings back.
    const struct {
        const char* name;
        fs::path program;
        std::vector<std::string> says;
        std::vector<std::string> never_says;
    } cases[] = {
        {"runtime-missing", probe_program(),
         {"Microsoft Edge WebView2 Runtime", "https://developer.microsoft.com/microsoft-edge/webview2/", "Instale"},
         {"WebView2Loader.dll"}},
        {"loader-missing", probe_without_loader(),
         {"Não foi possível iniciar o mecanismo da página", "WebView2Loader.dll", "sem-carregador",
          "Instale o programa de novo"},
         {"não está instalado"}},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        const fs::path profile = wine_testing::fixture_folder() / L"perfil" / sample.name;
        fs::remove_all(profile);
        Started probe(sample.program, {"main", path_to_utf8(profile)});
        HWND box = nullptr;
        ASSERT_TRUE(wine_testing::wait_until([&] { return (box = wine_testing::box_of(probe.id())) != nullptr || probe.ended(); }));
        ASSERT_NE(box, nullptr) << "the program ended without a box";
        const std::string text = wine_testing::box_text(box);
        for (const auto& part : sample.says) EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        for (const auto& part : sample.never_says) EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << text;
        EXPECT_TRUE(wine_testing::save_screenshot(box, std::string(sample.name)));
        // Waiting for the user: the program has not ended while the box is up.
        EXPECT_FALSE(probe.ended());
        ASSERT_TRUE(wine_testing::press_ok(box));
        EXPECT_EQ(probe.exit_code(), std::optional<DWORD>(1));
        // Nothing of the engine was made: not even the profile folder.
        EXPECT_FALSE(fs::exists(profile));
    }
}

TEST(StartWithoutRuntime, TheStoresProcessEndsWithOneAndShowsNothing) {
    Started probe(probe_program(), {"store", path_to_utf8(wine_testing::fixture_folder() / L"perfil" / L"loja")});
    const auto code = probe.exit_code();
    EXPECT_EQ(code, std::optional<DWORD>(1));
}

}  // namespace
}  // namespace tolvane
