#pragma once
// The bridge's tests' fixture: a program folder, a data folder and machines with zero, one or two
// installations, all real files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api.h"
#include "app/bridge.h"
#include "app/last_check.h"
#include "app/preferences.h"
#include "core/json_file.h"
#include "fake_window.h"
#include "test_support.h"

namespace tolvane::app {

namespace fs = std::filesystem;
using testing_support::FakeWindow;
using testing_support::TempDir;

constexpr const char* catalogue = R"({"packs": [
    {"code": "EP01", "name": "Ao Trabalho", "category": "Pacote de Expansão", "image": "https://img/ep01.png"},
    {"code": "GP01", "name": "Retiro ao Ar Livre", "category": "Pacote de Jogo"},
    {"code": "SP01", "name": "Festa de Luxo", "category": "Pacote de Coleção", "image": "https://img/sp01.png"},
    {"code": "DELUXE", "name": "Deluxe", "category": "Conteúdo Digital", "detection": "manual"}
]})";

// A program folder, a data folder and machines with zero, one or two installations, all real
// files; discovery finds installations through ProgramFiles and ProgramFiles(x86).
class ApiTest : public testing::Test {
protected:
    ApiTest() {
        dir.write("base/catalogo.json", catalogue);
        dir.write("base/lojas.json", R"({"orlim": {}, "orlim_prices": {"Kit": 24.9}})");
        dir.write("base/version.json", R"({"version": "1.0.0"})");
        dir.write("base/updates.json", R"({"manifest_url": "https://127.0.0.1:9/manifest.json", "download_hosts": []})");
        dir.write("base/artwork/GP01.png", "PNG");
        for (const char* install : {"pf/EA Games/The Sims 4", "pf86/Origin Games/The Sims 4"}) {
            testing_support::make_installation(dir, install);
            dir.write(std::string(install) + "/EP01/ClientFullBuild0.package", "data");
            dir.write(std::string(install) + "/GP01/ClientFullBuild0.package", "data");
            dir.write(std::string(install) + "/SP77/x");
        }
        first = dir.text("pf/EA Games/The Sims 4");
        second = dir.text("pf86/Origin Games/The Sims 4");
    }

    ApiServices services(int installations) {
        ApiServices s;
        s.base = dir.path() / "base";
        s.data_folder = dir.path() / "data" / "Tolvane";
        std::map<std::string, std::string> variables;
        if (installations >= 1) variables["ProgramFiles"] = dir.text("pf");
        if (installations >= 2) variables["ProgramFiles(x86)"] = dir.text("pf86");
        s.discovery.environment = testing_support::fake_environment(variables);
        s.open_address = [this](const std::string& address) { opened.push_back(address); };
        s.updater.data_folder = s.data_folder;
        s.updater.start_program = [](platform::HeldProgram&, const fs::path&, const std::vector<std::string>&) {};
        s.close_after_install = std::chrono::milliseconds(10);
        return s;
    }

    std::unique_ptr<Api> make_api(int installations = 1) {
        auto api = std::make_unique<Api>(services(installations));
        api->set_window(window);
        return api;
    }

    static Json call(Api& api, std::string_view method, Json params = Json::array()) {
        const CallOutcome outcome = call_operation(api, method, params);
        if (!outcome.ok) throw std::runtime_error("failed call: " + outcome.failure);
        return outcome.result;
    }

    // What a plant (a FIFO, a folder...) at the record's or the preferences' name does to a start:
    // it neither waits nor fills the memory, the planted file counts as unreadable and the other
    // one is still read.
    struct Plant {
        const char* name;
        std::function<void(const fs::path&, std::uint64_t limit)> make;
    };
    void expect_plants_count_as_unreadable(const std::vector<Plant>& plants) {
        {
            auto api = make_api();
            ASSERT_EQ(call(*api, "scan_collection")["saved"], true);
            ASSERT_EQ(call(*api, "set_audio_muted", {true}), Json({{"ok", true}}));
        }
        const fs::path data = dir.path() / "data/Tolvane";
        const fs::path saved = dir.path() / "saved";
        fs::copy(data, saved, fs::copy_options::recursive);
        for (const bool record : {true, false}) {
            for (const Plant& plant : plants) {
                const std::string label = std::string(plant.name) + (record ? " as the record" : " as the preferences");
                fs::remove_all(data);
                fs::copy(saved, data, fs::copy_options::recursive);
                const fs::path at = data / (record ? "ultima-verificacao.json" : "preferencias.json");
                fs::remove(at);
                plant.make(at, record ? last_check_file_limit : preferences_file_limit);

                const std::optional<Json> payload = testing_support::finished_within<Json>(
                    std::chrono::seconds(20), [s = services(1)] { return Api(s).initialize(); });
                ASSERT_TRUE(payload.has_value()) << label << ": still starting";
                const Json& initialized = *payload;
                EXPECT_EQ(initialized["last_scan"].is_null(), record) << label;
                EXPECT_EQ(initialized["preferences"]["audio_muted"], record) << label;
            }
        }
    }

    fs::path record_file() const { return dir.path() / "data/Tolvane/ultima-verificacao.json"; }

    TempDir dir;
    std::string first, second;
    std::vector<std::string> opened;
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
};

}  // namespace tolvane::app
