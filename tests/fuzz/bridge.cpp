// The page's messages reach the bridge as text. Whatever the page sends: the reply is one strict
// JSON object with the request's id (or null when the message is no request), "ok", and either
// "result" or a non-empty "error" text; nothing crashes and nothing hangs (libFuzzer's -timeout
// catches a call that does not return). The bridge is a real one, over its own program and data
// folders with one installation to find and the unit tests' window whose dialogs the user closes.
// Its store process cannot be started, so open_store goes through every check and the panel, then
// fails and closes what it opened: no store watcher thread is ever left running between inputs,
// which keeps each input's run deterministic and LeakSanitizer's per-input look sound.
#include "app/api.h"
#include "app/bridge.h"
#include "core/failure.h"
#include "fake_window.h"
#include "fuzz_support.h"

using namespace tolvane;
using fuzzing::require;

namespace {

app::Api& bridge() {
    static const fuzzing::Folder program;
    static const fuzzing::Folder data;
    static const fuzzing::Folder machine;
    static const std::unique_ptr<app::Api> api = [] {
        program.write("catalogo.json", R"({"packs": [
            {"code": "EP01", "name": "Ao Trabalho", "category": "Pacote de Expansão"},
            {"code": "GP01", "name": "Retiro", "category": "Pacote de Jogo"},
            {"code": "SP01", "name": "Festa", "category": "Kit", "detection": "manual"}]})");
        program.write("lojas.json", R"({"orlim": {"Kit": "https://www.orlimgames.com.br/kits"},
                                         "orlim_prices": {"Kit": 18.9}, "ea_prices": {"EP01": {"value": 199.9}}})");
        program.write("version.json", R"({"version": "1.0.0"})");
        program.write("updates.json", R"({"manifest_url": "", "download_hosts": []})");
        machine.write("EA Games/The Sims 4/Game/Bin/TS4_x64.exe", "MZ");
        machine.write("EA Games/The Sims 4/Data/Client/ClientFullBuild0.package", "DBPF");
        machine.write("EA Games/The Sims 4/EP01/ClientFullBuild0.package", "DBPF");

        app::ApiServices services;
        services.base = program.path();
        services.data_folder = data.path();
        const std::string program_files = machine.path().string();
        services.discovery.environment = [program_files](std::string_view name) -> std::optional<std::string> {
            if (name == "ProgramFiles") return program_files;
            return std::nullopt;
        };
        services.open_address = [](const std::string&) {};
        services.updater.data_folder = data.path();
        services.updater.start_program = [](platform::HeldProgram&, const std::filesystem::path&, const std::vector<std::string>&) {};
        services.start_store_process = [](const std::vector<std::string>&) -> std::shared_ptr<platform::ChildProcess> {
            throw Failure("A loja de teste não inicia.");
        };
        services.ui_timeout = std::chrono::milliseconds(2000);
        auto made = std::make_unique<app::Api>(services);
        // The unit tests' window: with no answers queued, its dialogs are closed by the user.
        made->set_window(std::make_shared<testing_support::FakeWindow>());
        return made;
    }();
    return *api;
}

// The id the reply must carry: the request's when the message is a request, else null.
Json expected_id(std::string_view message) {
    const std::optional<Json> request = parse_strict_json(message);
    if (request && request->is_object() && request->contains("id") && (*request)["id"].is_number_integer() &&
        request->contains("method") && (*request)["method"].is_string()) {
        return (*request)["id"];
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message = fuzzing::as_text(data, size);
    const std::string reply_text = app::handle_message(bridge(), message);
    const std::optional<Json> reply = parse_strict_json(reply_text);
    require(reply && reply->is_object(), "the reply is a strict JSON object");
    require(reply->contains("id") && (*reply)["id"] == expected_id(message), "the reply carries the request's id, or null");
    require(reply->contains("ok") && (*reply)["ok"].is_boolean(), "the reply says whether the call succeeded");
    if ((*reply)["ok"].get<bool>()) {
        require(reply->size() == 3 && reply->contains("result"), "a successful call has its result");
    } else {
        require(reply->size() == 3 && reply->contains("error") && (*reply)["error"].is_string() &&
                    !(*reply)["error"].get<std::string>().empty(),
                "a failed call says why");
    }
    return 0;
}
