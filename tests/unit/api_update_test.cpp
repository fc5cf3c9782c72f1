// The page's update calls against the loopback HTTPS server.
#include <thread>

#include "api_fixture.h"
#include "loopback_pki.h"
#include "updater_harness.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;

TEST_F(ApiTest, AnInstalledUpdateClosesTheWindowASecondLater) {
    using namespace testing_support;
    const std::string installer = "MZ new installer";
    LoopbackServer server(test_pki().server);
    server.routes().Get("/setup.exe", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(installer, "application/octet-stream");
    });
    std::string manifest;
    server.routes().Get("/manifest.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(manifest, "application/json");
    });
    server.start();
    manifest = manifest_for(installer, server.url("/setup.exe")).dump();  // the port is known now
    dir.write("base/updates.json",
              Json{{"manifest_url", server.url("/manifest.json")}, {"download_hosts", {"127.0.0.1"}}}.dump());

    ApiServices s = services(1);
    s.updater.http = trusting_options();
    std::vector<fs::path> started;
    s.updater.start_program = [&](platform::HeldProgram&, const fs::path& program, const std::vector<std::string>&) { started.push_back(program); };
    s.close_after_install = std::chrono::milliseconds(300);
    Api api(s);
    api.set_window(window);

    const Json offer = call(api, "check_updates");
    EXPECT_EQ(offer["available"], true) << offer.dump();
    EXPECT_EQ(offer["latest"], "1.2.0");
    EXPECT_EQ(call(api, "download_update"), Json({{"ok", true}, {"version", "1.2.0"}}));
    EXPECT_EQ(call(api, "update_progress"), Json({{"phase", "ready"}, {"percent", 100}}));

    const auto installed_at = std::chrono::steady_clock::now();
    EXPECT_EQ(call(api, "install_update"), Json({{"ok", true}}));
    EXPECT_FALSE(window->closed());  // the answer comes first, the closing later
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].filename(), "Tolvane-Setup-1.2.0.exe");
    while (!window->closed() && std::chrono::steady_clock::now() - installed_at < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(window->closed());
    EXPECT_GE(std::chrono::steady_clock::now() - installed_at, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace tolvane::app
