// The page calls the bridge from many worker threads at once. Here: checks of two installations,
// exports, initialize, the sound preference, an update checked, downloaded (three threads at once)
// and polled while it arrives, then installed, and store visits opened and closed from several
// threads while their watchers close failed ones, all through call_operation as the page's calls
// arrive. Nothing may deadlock (a watchdog ends the run with the calls still in flight rather
// than let it hang), and every answer must be consistent with the others.
#include <malloc.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "app/api.h"
#include "app/bridge.h"
#include "core/json_file.h"
#include "fake_window.h"
#include "purchase/store_process.h"
#include "test_support.h"
#include "loopback_pki.h"
#include "updater_harness.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeWindow;
using testing_support::TempDir;

// Far beyond what the run needs; only a deadlock gets there.
constexpr auto watchdog_limit = std::chrono::seconds(120);

class StandInStore final : public platform::ChildProcess {
public:
    bool has_ended() const override { return ended; }
    std::atomic<bool> ended{false};
};

// What each thread is calling now, for the watchdog's report.
class InFlight {
public:
    explicit InFlight(std::size_t threads) : _calls(threads) {}
    void set(std::size_t thread, const char* method) { _calls[thread] = method; }
    std::string report() const {
        std::string text;
        for (std::size_t i = 0; i < _calls.size(); ++i) {
            if (const char* method = _calls[i].load()) text += " thread " + std::to_string(i) + ": " + method + ";";
        }
        return text;
    }

private:
    std::vector<std::atomic<const char*>> _calls;
};

class ApiLoadTest : public testing::Test {
protected:
    ApiLoadTest() : server(testing_support::test_pki().server) {
        installer.assign(3 * 1024 * 1024, 'i');
        installer.replace(0, 2, "MZ");
        // The installer arrives in 96 pieces a millisecond apart, so progress is seen on the way.
        server.routes().Get("/setup.exe", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(installer.size(), "application/octet-stream",
                                          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return sink.write(installer.data() + offset, std::min<std::size_t>(32768, installer.size() - offset));
            });
        });
        server.routes().Get("/manifest.json", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(testing_support::manifest_for(installer, server.url("/setup.exe")).dump(), "application/json");
        });
        server.start();

        dir.write("base/catalogo.json", R"({"packs": [
            {"code": "EP01", "name": "Ao Trabalho", "category": "Pacote de Expansão"},
            {"code": "GP01", "name": "Retiro", "category": "Pacote de Jogo"},
            {"code": "SP01", "name": "Festa", "category": "Kit", "detection": "manual"}]})");
        dir.write("base/lojas.json", R"({"orlim": {"Kit": "https://www.orlimgames.com.br/kits"}})");
        dir.write("base/version.json", R"({"version": "1.0.0"})");
        dir.write("base/updates.json",
                  Json{{"manifest_url", server.url("/manifest.json")}, {"download_hosts", {"127.0.0.1"}}}.dump());
        for (const char* install : {"pf/EA Games/The Sims 4", "pf86/Origin Games/The Sims 4"}) {
            testing_support::make_installation(dir, install);
            dir.write(std::string(install) + "/EP01/ClientFullBuild0.package", "data");
        }
        first = (dir.path() / "pf/EA Games/The Sims 4").string();
        second = (dir.path() / "pf86/Origin Games/The Sims 4").string();
    }

    std::unique_ptr<Api> make_api() {
        ApiServices s;
        s.base = dir.path() / "base";
        s.data_folder = dir.path() / "data";
        const std::map<std::string, std::string> variables{{"ProgramFiles", (dir.path() / "pf").string()},
                                                           {"ProgramFiles(x86)", (dir.path() / "pf86").string()}};
        s.discovery.environment = testing_support::fake_environment(variables);
        s.open_address = [](const std::string&) {};
        s.updater.data_folder = s.data_folder;
        s.updater.http = testing_support::trusting_options();
        s.updater.start_program = [this](platform::HeldProgram&, const fs::path&, const std::vector<std::string>&) { ++installers_started; };
        s.close_after_install = std::chrono::milliseconds(5);
        s.store_watch_interval = std::chrono::milliseconds(2);
        s.ui_timeout = std::chrono::seconds(10);
        // Each visit behaves in one of four ways: it loads, reports an error, ends, or stays
        // attached until it is replaced or closed.
        s.start_store_process = [this](const std::vector<std::string>& arguments) {
            auto process = std::make_shared<StandInStore>();
            const int way = visits++ % 4;
            if (way == 0) write_file_atomically(arguments.at(4), purchase::store_state_record("loaded", ""));
            if (way == 1) write_file_atomically(arguments.at(4), purchase::store_state_record("error", "x"));
            if (way == 2) process->ended = true;
            return process;
        };
        auto api = std::make_unique<Api>(s);
        api->set_window(window);
        return api;
    }

    testing_support::LoopbackServer server;
    std::string installer;
    TempDir dir;
    std::string first, second;
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
    std::atomic<int> visits{0};
    std::atomic<int> installers_started{0};
};

// Rows that name folders of one installation only, the one given as the path.
bool of_one_installation(const Json& rows, const std::string& path) {
    for (const Json& row : rows) {
        if (row["status"] == "Arquivos encontrados" && !row.value("evidence", "").starts_with(path)) return false;
    }
    return true;
}

TEST_F(ApiLoadTest, ManyConcurrentCallsNeitherDeadlockNorContradictEachOther) {
    auto api = make_api();
    Api& bridge = *api;
    std::atomic<bool> inconsistent{false};
    std::mutex notes_mutex;
    std::vector<std::string> notes;
    auto fault = [&](std::string text) {
        inconsistent = true;
        const std::lock_guard lock(notes_mutex);
        if (notes.size() < 20) notes.push_back(std::move(text));
    };
    std::atomic<int> calls{0};
    std::atomic<bool> downloads_over{false};
    std::map<std::string, std::atomic<int>> answers;
    for (const char* key : {"download ok", "download refused", "store ok", "progress seen downloading"}) answers[key] = 0;

    struct Role {
        const char* name;
        std::function<void(std::size_t thread, InFlight& flight)> run;
    };
    auto call = [&](std::size_t thread, InFlight& flight, const char* method, Json params = Json::array()) {
        flight.set(thread, method);
        const CallOutcome outcome = call_operation(bridge, method, params);
        flight.set(thread, nullptr);
        ++calls;
        if (!outcome.ok) fault(std::string(method) + " failed: " + outcome.failure);
        return outcome.result;
    };

    std::vector<Role> roles;
    for (int t = 0; t < 4; ++t) {
        roles.push_back({"checks", [&, t](std::size_t thread, InFlight& flight) {
            for (int i = 0; i < 25; ++i) {
                const std::string& path = (t + i) % 2 ? first : second;
                const Json result = call(thread, flight, "scan_collection", {false, path});
                if (result.value("path", "") != path || !of_one_installation(result["rows"], path) || result["saved"] != true) {
                    fault("check: " + result.dump().substr(0, 200));
                }
            }
        }});
    }
    for (int t = 0; t < 2; ++t) {
        roles.push_back({"start-up payloads", [&](std::size_t thread, InFlight& flight) {
            for (int i = 0; i < 40; ++i) {
                const Json payload = call(thread, flight, "initialize");
                const Json& last = payload["last_scan"];
                if (!last.is_null() && !of_one_installation(last["rows"], last["path"])) fault("initialize mixes two checks");
            }
        }});
    }
    for (int t = 0; t < 2; ++t) {
        roles.push_back({"exports", [&, t](std::size_t thread, InFlight& flight) {
            for (int i = 0; i < 15; ++i) {
                window->answer_save_dialog({(dir.path() / ("export-" + std::to_string(t) + "-" + std::to_string(i) + ".csv")).string()});
                const Json answer = call(thread, flight, "export_csv");
                if (!answer.contains("path")) continue;  // before the first check, or another's answer taken
                const std::string bytes = read_file_bytes(answer["path"].get<std::string>());
                const bool of_first = bytes.find("\r\n" + first + ";") != std::string::npos;
                const bool of_second = bytes.find("\r\n" + second + ";") != std::string::npos;
                if (of_first == of_second) fault("an export of both installations, or of none");
            }
        }});
    }
    roles.push_back({"sound preference", [&](std::size_t thread, InFlight& flight) {
        for (int i = 0; i < 30; ++i) {
            if (call(thread, flight, "set_audio_muted", {i % 2 == 0}) != Json({{"ok", true}})) fault("preference not saved");
        }
    }});
    for (int t = 0; t < 3; ++t) {
        roles.push_back({"store visits", [&, t](std::size_t thread, InFlight& flight) {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int i = 0; i < 30; ++i) {
                if (random() % 3 == 0) {
                    if (call(thread, flight, "close_store") != Json(true)) fault("close_store gave no true");
                    continue;
                }
                const char* code = random() % 2 ? "SP01" : "EP01";
                const char* shop = random() % 2 ? "orlim" : "ea";
                const Json answer = call(thread, flight, "open_store", {code, shop});
                if (answer == Json({{"ok", true}})) ++answers["store ok"];
                else fault("open_store: " + answer.dump());
            }
        }});
    }
    // One thread checks for the update and starts a download, two more try at the same time; two
    // poll the progress until the downloads are over.
    for (int t = 0; t < 3; ++t) {
        roles.push_back({"downloads", [&, t](std::size_t thread, InFlight& flight) {
            if (t == 0) {
                const Json offer = call(thread, flight, "check_updates");
                if (offer.value("available", false) != true) fault("no offer: " + offer.dump());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            for (int i = 0; i < 2; ++i) {
                const Json answer = call(thread, flight, "download_update");
                if (answer == Json({{"ok", true}, {"version", "1.2.0"}})) ++answers["download ok"];
                else if (answer == Json({{"error", "Já existe um download em andamento."}})) ++answers["download refused"];
                else if (answer != Json({{"error", "Consulte uma atualização disponível primeiro."}})) fault("download: " + answer.dump());
            }
        }});
    }
    for (int t = 0; t < 2; ++t) {
        roles.push_back({"progress", [&](std::size_t thread, InFlight& flight) {
            int percent = 0;
            while (!downloads_over) {
                const Json state = call(thread, flight, "update_progress");
                const std::string phase = state.value("phase", "");
                const int now = state.value("percent", -1);
                if (phase == "downloading") {
                    ++answers["progress seen downloading"];
                    if (now < percent && now != 0) fault("progress went back from " + std::to_string(percent) + " to " + std::to_string(now));
                    percent = now;
                } else if (phase == "ready") {
                    if (now != 100) fault("ready at " + std::to_string(now));
                    percent = 0;  // a new download starts from 0
                } else if (phase != "idle") {
                    fault("progress: " + state.dump());
                }
                if (now < 0 || now > 100) fault("percent " + std::to_string(now));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }});
    }

    InFlight flight(roles.size());
    std::mutex done_mutex;
    std::condition_variable done_signal;
    std::size_t finished = 0;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        threads.emplace_back([&, i] {
            roles[i].run(i, flight);
            const std::lock_guard lock(done_mutex);
            ++finished;
            done_signal.notify_all();
        });
    }
    const std::size_t pollers = 2;
    {
        std::unique_lock lock(done_mutex);
        const bool ended = done_signal.wait_for(lock, watchdog_limit, [&] { return finished == roles.size() - pollers; });
        downloads_over = true;
        const bool all = done_signal.wait_for(lock, watchdog_limit, [&] { return finished == roles.size(); });
        if (!ended || !all) {
            // A deadlock: report who is stuck where and end the run, since these threads can
            // never be joined.
            std::fprintf(stderr, "deadlock: calls still in flight after %lld s:%s\n",
                         static_cast<long long>(watchdog_limit.count()), flight.report().c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
    for (std::thread& thread : threads) thread.join();

    // The installer is verified and hands over; the closing thread then closes the store too.
    EXPECT_EQ(call_operation(bridge, "install_update", Json::array()).result, Json({{"ok", true}}));
    EXPECT_EQ(call_operation(bridge, "close_store", Json::array()).result, Json(true));
    for (int i = 0; i < 500 && !window->closed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(window->closed());

    EXPECT_FALSE(inconsistent) << testing::PrintToString(notes);
    EXPECT_GE(answers["download ok"], 1);
    EXPECT_EQ(answers["download ok"] + answers["download refused"] > 1, true);
    EXPECT_EQ(installers_started, 1);
    // Every visit opened made exactly one panel, and none is left: each was closed by the next
    // visit, a close, or its watcher.
    const auto panels = window->panels();
    EXPECT_EQ(static_cast<int>(panels.size()), answers["store ok"].load());
    for (const auto& panel : panels) EXPECT_TRUE(panel.disposed) << panel.handle;
    // The record on disk is the current result, whole.
    const Json record = read_json_file(dir.path() / "data/ultima-verificacao.json");
    EXPECT_EQ(record["checked_at"], api->current_result()->checked_at.value());
    EXPECT_EQ(record["path"], api->current_result()->path);

    std::cout << calls.load() << " calls from " << roles.size() << " threads; " << answers["store ok"].load()
              << " store visits, " << answers["download ok"].load() << " downloads and "
              << answers["download refused"].load() << " refused while one ran, progress seen on the way "
              << answers["progress seen downloading"].load() << " times\n";
}

long address_space_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) return std::stol(line.substr(7));
    }
    return -1;
}

TEST_F(ApiLoadTest, ALongSessionOfStoreVisitsKeepsNoThreadPerVisit) {
    // What is counted is threads' stacks. On a busy machine glibc gives threads that allocate at
    // the same moment malloc arenas of their own, 64 MiB of address space each, kept for the life
    // of the process: with one arena the count is the stacks alone.
    mallopt(M_ARENA_MAX, 1);
    auto api = make_api();
    const long before = address_space_kib();
    for (int i = 0; i < 120; ++i) {
        ASSERT_EQ(api->open_store("SP01", "orlim"), Json({{"ok", true}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // A thread that ended but was never joined keeps its stack (8 MiB on Linux): 120 visits
    // without joining add about 1 GiB of address space, with joining next to nothing.
    EXPECT_LT(address_space_kib() - before, 256 * 1024);
}

}  // namespace
}  // namespace tolvane::app
