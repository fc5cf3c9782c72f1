// tolvane-platform-check: what the Windows platform layer sees on this machine, the registry
// values discovery reads among them. Built by the mingw-w64 cross-check so that every platform call
// is compiled and linked; run it on Windows (or under Wine) to look at a machine by hand.
#include <cstdio>
#include <string>
#include <string_view>

#include "core/fs_text.h"
#include "platform/platform.h"

namespace {

using tolvane::scanner::Hive;
using tolvane::scanner::RegistryOutcome;

std::string_view outcome_name(RegistryOutcome outcome) {
    switch (outcome) {
        case RegistryOutcome::ok: return "ok";
        case RegistryOutcome::missing: return "missing";
        case RegistryOutcome::denied: return "denied";
        case RegistryOutcome::not_text: return "not text";
        case RegistryOutcome::failed: return "failed";
    }
    return "?";
}

void show_value(const tolvane::scanner::Registry& registry, Hive hive, std::string_view path, std::string_view value) {
    const char* hive_name = hive == Hive::local_machine ? "HKLM" : "HKCU";
    const auto key = registry.open(hive, path);
    if (!key.ok()) {
        std::printf("%s\\%.*s: key %.*s\n", hive_name, static_cast<int>(path.size()), path.data(),
                    static_cast<int>(outcome_name(key.outcome()).size()), outcome_name(key.outcome()).data());
        return;
    }
    const auto text = key.value()->text(value);
    const std::string shown = text.ok() ? "\"" + text.value() + "\"" : std::string(outcome_name(text.outcome()));
    const auto count = key.value()->subkey_count();
    std::printf("%s\\%.*s [%.*s] = %s (%zu subkeys)\n", hive_name, static_cast<int>(path.size()), path.data(),
                static_cast<int>(value.size()), value.data(), shown.c_str(), count.ok() ? count.value() : 0);
}

}  // namespace

int main() {
    namespace platform = tolvane::platform;
    std::printf("program folder: %s\n", tolvane::path_to_utf8(platform::program_folder()).c_str());
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
        const auto value = platform::environment_variable(name);
        std::printf("%s = %s\n", name, value ? value->c_str() : "(not set)");
    }
    // The entry's process steps.
    platform::create_named_mutex("Local\\ORLIM.Tolvane");
    platform::make_process_dpi_aware();
    platform::set_environment_variable("TOLVANE_PLATFORM_CHECK", "ação ✓");
    std::printf("environment round trip: %s\n", platform::environment_variable("TOLVANE_PLATFORM_CHECK").value_or("(lost)").c_str());
    if (const auto screen = platform::system_screen()) {
        std::printf("screen: %d x %d at %d dpi\n", screen->width, screen->height, screen->dpi);
    } else {
        std::printf("screen: not told\n");
    }
    for (const std::string& argument : platform::command_line_arguments(0, nullptr)) std::printf("argument: %s\n", argument.c_str());
    const auto registry = platform::open_registry();
    if (!registry) {
        std::printf("no registry\n");
        return 1;
    }
    show_value(*registry, Hive::local_machine, "SOFTWARE\\Maxis\\The Sims 4", "Install Dir");
    show_value(*registry, Hive::local_machine, "SOFTWARE\\WOW6432Node\\Maxis\\The Sims 4", "Install Dir");
    show_value(*registry, Hive::current_user, "Software\\Valve\\Steam", "SteamPath");
    show_value(*registry, Hive::local_machine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath");
    show_value(*registry, Hive::local_machine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "");
    for (const std::string& root : platform::more_steam_roots(platform::environment_variable)) {
        std::printf("more Steam root: %s\n", root.c_str());
    }
    return 0;
}
