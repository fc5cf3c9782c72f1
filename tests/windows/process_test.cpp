// Starting programs through the real CreateProcessW: the arguments as the child's C runtime splits
// them, the installer's switches, "has the child ended", and the program's named mutex.
#include <gtest/gtest.h>

#include <system_error>
#include <thread>

#include "app/main_window.h"
#include "platform/platform.h"
#include "wine_support.h"

namespace tolvane {
namespace {

using namespace wine_testing;
namespace fs = std::filesystem;

TEST(StartChild, ArgumentsReachTheChildExactly) {
    const std::vector<std::vector<std::string>> cases = {
        {"simples", "com espaço", "dois  espaços"},
        {"aspas \"dentro\"", "\"", "\"\"", "fim\""},
        {"C:\\Pasta com espaço\\", "fim\\\\", "\\", "a\\\"b"},
        {"a|b", "&", "%PATH%", "^", "<x>"},
        {"Coleção", "ação ✓", "São Paulo\\", "ÁÉÍÓÚ ãõ ç"},
        {"", "vazio antes", ""},
        {"tab\taqui", "linha\nnova"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Recording recording(L"argumentos-" + std::to_wstring(i));
        const auto child = platform::start_child(helper_program(), cases[i]);
        EXPECT_EQ(recording.arguments(), cases[i]) << "case " << i;
        EXPECT_TRUE(wait_until([&] { return child->has_ended(); }));
    }
}

TEST(StartChild, TellsWhetherTheChildHasEnded) {
    const std::wstring name = L"Local\\TolvaneTestEnd-" + std::to_wstring(GetCurrentProcessId());
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    const std::u8string name_utf8 = fs::path(name).u8string();
    const auto child = platform::start_child(helper_program(), {"wait", std::string(name_utf8.begin(), name_utf8.end())});
    // The helper waits for the event: it cannot have ended before the event is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(child->has_ended());
    SetEvent(event);
    EXPECT_TRUE(wait_until([&] { return child->has_ended(); }));
    CloseHandle(event);
}

TEST(StartChild, AMissingProgramIsASystemError) {
    try {
        platform::start_child(fixture_folder() / L"não existe.exe", {});
        FAIL() << "started a program that is not there";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ERROR_FILE_NOT_FOUND);
    }
}

TEST(StartProgram, HandsTheInstallerItsSwitches) {
    // A downloaded installer, at a path with spaces and Portuguese letters.
    const fs::path installer = fixture_folder() / L"Baixados" / L"Instalação do Tolvane.exe";
    fs::create_directories(installer.parent_path());
    fs::copy_file(helper_program(), installer, fs::copy_options::overwrite_existing);
    const Recording recording(L"instalador");
    platform::start_program(installer, {"/SP-", "/CLOSEAPPLICATIONS"});
    EXPECT_EQ(recording.arguments(), (std::vector<std::string>{"/SP-", "/CLOSEAPPLICATIONS"}));
}

TEST(NamedMutex, ASecondProcessFindsItHeld) {
    // The helper opens the mutex as a second copy of the program would, and looks for it as the
    // installer's AppMutex check does.
    const std::string name(app::instance_mutex_name);
    EXPECT_EQ(run_helper({"find-mutex", name}), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(run_helper({"mutex", name}), static_cast<DWORD>(ERROR_SUCCESS));
    platform::create_named_mutex(name);
    platform::create_named_mutex(name);  // a second open in the same process changes nothing
    EXPECT_EQ(run_helper({"mutex", name}), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(run_helper({"find-mutex", name}), static_cast<DWORD>(ERROR_SUCCESS));  // the installer's check
}

}  // namespace
}  // namespace tolvane
