// tolvane.exe itself under Wine, which has no WebView2 Runtime: the main program holds its mutex,
// tells the user in a box what to install, and once the box is closed ends with code 1, its UI temp
// folder removed and nothing saved; the store's process (--loja) reports each start failure in its
// state file and ends with code 1, never with a box. Every process is started here and, should it
// hang, ended by its handle. These cases hold the program's one mutex name, so they run alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <nlohmann/json.hpp>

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

constexpr wchar_t mutex_name[] = L"Local\\ORLIM.Tolvane";

fs::path program() { return platform::program_folder() / L"tolvane.exe"; }

// Empty folders of the run's own for the data folder and the system's temporary folder, which the
// programs started meanwhile inherit.
class Folders {
public:
    explicit Folders(const wchar_t* name) : _root(wine_testing::fixture_folder() / L"programa" / name) {
        fs::remove_all(_root);
        fs::create_directories(data());
        fs::create_directories(temp());
        set(L"LOCALAPPDATA", data());
        set(L"TMP", temp());
        set(L"TEMP", temp());
    }
    ~Folders() {
        for (const auto& [name, value] : _saved) SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    fs::path data() const { return _root / L"dados"; }
    fs::path temp() const { return _root / L"temp"; }
    fs::path root() const { return _root; }

    static std::vector<std::string> entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(path_to_utf8(entry.path()));
        return names;
    }

private:
    void set(const std::wstring& name, const fs::path& value) {
        wchar_t old[32768];
        const DWORD length = GetEnvironmentVariableW(name.c_str(), old, 32768);
        _saved.emplace_back(name, length > 0 ? std::optional<std::wstring>(old) : std::nullopt);
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
    fs::path _root;
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> _saved;
};

bool mutex_held() {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutex_name);
    if (mutex == nullptr) return false;
    CloseHandle(mutex);
    return true;
}

TEST(ProgramWithoutRuntime, HoldsItsMutexSaysWhatToInstallAndEndsWithOneLeavingNothing) {
    // The command lines that run the main program: none, and "--loja" with too few arguments.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"sem-argumentos", {}},
        {"loja-incompleta", {"--loja", "https://www.ea.com/pt-br", "EA | Pacote", "123"}},
    };
    ASSERT_TRUE(fs::is_regular_file(program()));
    // Explorer's and the task bar's icon is in the executable.
    EXPECT_GE(ExtractIconExW(program().c_str(), -1, nullptr, nullptr, 0), 1u);
    ASSERT_FALSE(mutex_held()) << "another copy of the program is running";
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        const Folders folders(wine_testing::wide(sample.name).c_str());
        Started tolvane(program(), sample.arguments);
        HWND box = nullptr;
        ASSERT_TRUE(wine_testing::wait_until([&] { return (box = wine_testing::box_of(tolvane.id())) != nullptr || tolvane.ended(); },
                                             std::chrono::seconds(30)));
        ASSERT_NE(box, nullptr) << "the program ended without a box";
        EXPECT_TRUE(mutex_held());
        const std::string text = wine_testing::box_text(box);
        EXPECT_NE(text.find("Microsoft Edge WebView2 Runtime"), std::string::npos) << text;
        EXPECT_NE(text.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos) << text;
        // The page bridge was built before the toolkit: its UI temp folder is there until the end.
        EXPECT_EQ(Folders::entries(folders.temp()).size(), 1u);
        EXPECT_TRUE(wine_testing::save_screenshot(box, "tolvane-" + std::string(sample.name)));
        EXPECT_FALSE(tolvane.ended());
        ASSERT_TRUE(wine_testing::press_ok(box));
        EXPECT_EQ(tolvane.exit_code(), std::optional<DWORD>(1));
        EXPECT_FALSE(mutex_held());
        EXPECT_EQ(Folders::entries(folders.temp()), std::vector<std::string>{});
        // Nothing saved: no record, no preferences, no browser profile.
        EXPECT_EQ(Folders::entries(folders.data()), std::vector<std::string>{});
    }
}

TEST(StoreProcessWithoutRuntime, EachStartFailureIsInTheStateFileWithExitCodeOneAndNoBox) {
    // A host window of the test's, as the store panel's would be.
    HWND host = CreateWindowExW(0, L"STATIC", L"painel", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    const std::string handle = std::to_string(reinterpret_cast<std::uintptr_t>(host));
    const std::string refused = "O endereço inicial deve pertencer a uma das lojas configuradas.";
    const struct {
        const char* name;
        std::string address;
        std::string handle;
        std::string detail;  // the whole detail, or a part of it when `part`
        bool part;
    } cases[] = {
        {"handle-texto", "https://www.ea.com/pt-br", "janela",
         "O identificador da janela da loja não é um número inteiro: \"janela\".", false},
        {"handle-negativo", "https://www.ea.com/pt-br", "-5",
         "O identificador da janela da loja não é um número inteiro: \"-5\".", false},
        {"outro-host", "https://loja.exemplo.com/pacote", handle, refused, false},
        {"http", "http://www.ea.com/pt-br", handle, refused, false},
        {"com-usuario", "https://cliente@www.ea.com/pt-br", handle, refused, false},
        // A good start reaches the toolkit, which has no engine to start.
        {"sem-runtime", "https://www.ea.com/pt-br/games/the-sims", handle, "Microsoft Edge WebView2 Runtime", true},
    };
    const Folders folders(L"loja");
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        const fs::path state = folders.temp() / (std::string(sample.name) + ".json");
        Started store(program(), {"--loja", sample.address, "EA | Pacote de Expansão", sample.handle, path_to_utf8(state)});
        // A box would wait for a user and the process would not end by itself.
        EXPECT_EQ(store.exit_code(), std::optional<DWORD>(1));
        const auto record = nlohmann::json::parse(wine_testing::read_bytes(state), nullptr, false);
        ASSERT_TRUE(record.is_object()) << wine_testing::read_bytes(state);
        EXPECT_EQ(record.size(), 2u);
        EXPECT_EQ(record.value("stage", ""), "error");
        const std::string detail = record.value("detail", "");
        EXPECT_FALSE(detail.empty());
        if (sample.part) {
            EXPECT_NE(detail.find(sample.detail), std::string::npos) << detail;
        } else {
            EXPECT_EQ(detail, sample.detail);
        }
    }
    DestroyWindow(host);
    EXPECT_FALSE(fs::exists(folders.data() / L"Tolvane" / L"LojaWebView"));
}

}  // namespace
}  // namespace tolvane
