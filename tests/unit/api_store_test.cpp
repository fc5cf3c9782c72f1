/*
 * Drives Api's store operations with a fake window and a pretend store process. The fixture swaps
 * in its own services: each launch is recorded with its arguments, and each watcher reports how it
 * ended. A test hands make_api a behaviour that writes a stage to the state file or ends the
 * process; open_store then leaves a watcher on its own thread to act on that. The tests wait on
 * the recorded watch ends, or on the window's scripts and panels. One mutex guards both records,
 * as launches and watch ends can arrive from different threads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/api.h"
#include "app/bridge.h"
#include "app/store_panel.h"
#include "core/json_file.h"
#include "fake_window.h"
#include "purchase/store_process.h"
#include "test_support.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeWindow;
using testing_support::TempDir;

// A store browser process that only pretends: it writes the stages a test gives it to the state
// file, and ends when told.
class StandInStore final : public platform::ChildProcess {
public:
    bool has_ended() const override { return ended; }
    // Atomic because a test may set it from one thread while another is asking has_ended().
    std::atomic<bool> ended{false};
};

// Copies of a Launch share the process, so ending it through the copy that launched() returns also
// ends the one Api holds.
struct Launch {
    std::vector<std::string> arguments;
    std::shared_ptr<StandInStore> process;
};

// The services capture this fixture, so an Api must not outlive it. Each test keeps its Api in a
// local variable, which goes before the mutex and the lists do.
class ApiStoreTest : public testing::Test {
protected:
    // Each pack serves one path: EP01 has no address of its own and uses its category's page at
    // orlim, GP01 brings a product_url for ea, and SP01 lacks a name so that opening it fails.
    ApiStoreTest() {
        dir.write("base/catalogo.json", R"({"packs": [
            {"code": "EP01", "name": "Ao Trabalho", "category": "Pacote de Expansão"},
            {"code": "GP01", "name": "Retiro", "category": "Pacote de Jogo",
             "product_url": "https://ea.com/pt-br/games/the-sims/the-sims-4/store/addons/retiro"},
            {"code": "SP01", "category": "Kit"}
        ]})");
        dir.write("base/lojas.json", R"({"orlim": {"Pacote de Expansão": "https://www.orlimgames.com.br/expansoes"}})");
        dir.write("base/version.json", R"({"version": "1.0.0"})");
        dir.write("base/updates.json", R"({"manifest_url": "", "download_hosts": []})");
    }

    // The behaviour runs inside start_store_process, before Api gets the process back, so what it
    // writes or ends is already in place by then.
    std::unique_ptr<Api> make_api(std::function<void(Launch&)> behave = nullptr) {
        ApiServices s;
        s.base = dir.path() / "base";
        s.data_folder = dir.path() / "data";
        // Answers that no variable is set, so the environment of the machine running the tests
        // cannot change what discovery finds.
        s.discovery.environment = [](std::string_view) { return std::optional<std::string>(); };
        s.updater.data_folder = s.data_folder;
        // Two tests below are built on this value: one slows the window to 600 ms, and one expects
        // a close to take at least 300 ms.
        s.ui_timeout = std::chrono::milliseconds(300);
        s.store_watch_interval = std::chrono::milliseconds(2);
        // Called from the watcher's thread, hence the lock around the list that the test reads.
        s.store_watch_ended = [this](StoreWatchEnd end) {
            std::lock_guard lock(mutex);
            watch_ends.push_back(end);
        };
        s.start_store_process = [this, behave](const std::vector<std::string>& arguments) {
            Launch launch{arguments, std::make_shared<StandInStore>()};
            // Runs before the lock is taken and before the launch is recorded: a behaviour may
            // call launched(), which locks the same non-recursive mutex, and it then sees only the
            // earlier launches.
            if (behave) behave(launch);
            std::lock_guard lock(mutex);
            launches.push_back(launch);
            return launch.process;
        };
        auto api = std::make_unique<Api>(s);
        api->set_window(window);
        return api;
    }

    // The fifth argument is the path of the state file. The atomic write means the watcher finds a
    // whole record or none, never part of one.
    static void write_stage(const Launch& launch, std::string_view stage) {
        write_file_atomically(launch.arguments.at(4), purchase::store_state_record(stage, ""));
    }

    // Writes the text as it is, so a test can leave a broken record behind. It is static because
    // the behaviours that call it capture nothing.
    static void dir_write(const std::string& path, std::string_view text) { write_file_directly(path, text); }

    // Waits until `done` holds (the watcher runs on its own thread), at most a few seconds.
    static bool eventually(const std::function<bool()>& done) {
        // At most 500 sleeps of 10 ms, about 5 seconds. The condition is asked once more at the
        // end, so one that comes true during the last sleep still counts; it must therefore bear
        // being called again after it has held.
        for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }

    std::vector<Launch> launched() {
        std::lock_guard lock(mutex);
        return launches;
    }

    // How the watchers ended, once `count` of them have: what a visit left behind is then final.
    std::vector<StoreWatchEnd> watchers_ended(std::size_t count) {
        // The lock is held only for each look, so a watcher can add its end between two of them.
        // If the wait runs out, the shorter list is returned and the caller's matcher fails on it.
        eventually([&] {
            std::lock_guard lock(mutex);
            return watch_ends.size() >= count;
        });
        std::lock_guard lock(mutex);
        return watch_ends;
    }

    TempDir dir;
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
    std::mutex mutex;
    std::vector<Launch> launches;
    std::vector<StoreWatchEnd> watch_ends;
};

TEST_F(ApiStoreTest, OpensThePanelAndStartsTheStoreWithItsHandleAndStateFile) {
    auto api = make_api([](Launch& launch) { write_stage(launch, "loaded"); });
    EXPECT_EQ(api->open_store("EP01", "orlim"), Json({{"ok", true}}));
    ASSERT_EQ(launched().size(), 1u);
    const std::vector<std::string> arguments = launched()[0].arguments;
    // A copy, which does not follow later changes; the checks on disposed therefore ask the window
    // again.
    const auto panel = window->panels().at(0);
    EXPECT_EQ(arguments.at(0), "--loja");
    EXPECT_EQ(arguments.at(1), "https://www.orlimgames.com.br/expansoes");
    EXPECT_EQ(arguments.at(2), "ORLIM | Ao Trabalho");
    EXPECT_EQ(arguments.at(3), std::to_string(panel.handle));
    const fs::path state_file = arguments.at(4);
    // The file is named after the panel, so a panel with handle 7 gets 7.json and visits with
    // different handles do not share a state.
    EXPECT_EQ(state_file.filename(), std::to_string(panel.handle) + ".json");
    EXPECT_TRUE(state_file.parent_path().filename().string().starts_with("Tolvane-ui-"));
    EXPECT_EQ((std::array{panel.colour.red, panel.colour.green, panel.colour.blue}), (std::array{16, 19, 28}));
    EXPECT_EQ((std::array{panel.bounds.left, panel.bounds.top, panel.bounds.width}), (std::array{248, 94, 928}));

    // "loaded" ends the watch; the visit stays open and the page hears nothing.
    EXPECT_THAT(watchers_ended(1), testing::ElementsAre(StoreWatchEnd::loaded));
    EXPECT_FALSE(window->panels().at(0).disposed);
    EXPECT_TRUE(window->scripts().empty());

    EXPECT_EQ(api->open_store("GP01", "ea"), Json({{"ok", true}}));
    EXPECT_EQ(launched().at(1).arguments.at(1), "https://ea.com/pt-br/games/the-sims/the-sims-4/store/addons/retiro");
    EXPECT_EQ(launched().at(1).arguments.at(2), "EA | Retiro");
    EXPECT_TRUE(window->panels().at(0).disposed);  // the old visit was closed first
    EXPECT_FALSE(window->panels().at(1).disposed);

    EXPECT_EQ(api->close_store(), Json(true));
    EXPECT_TRUE(window->panels().at(1).disposed);
    EXPECT_EQ(api->close_store(), Json(true));  // with nothing open too
}

TEST_F(ApiStoreTest, AFailedVisitIsClosedAndThePageTold) {
    struct Case {
        const char* name;
        std::function<void(Launch&)> behave;
        std::string notice;
    };
    // An error stage, or an end without "loaded", gives the failure notice; a process that stays
    // without loading gives the time-out notice. Half a record is not taken for an error: the
    // watch goes on until its time is up.
    const Case cases[] = {
        {"the store reports an error", [](Launch& l) { write_stage(l, "error"); }, store_failed_notice()},
        {"the store ends without a word", [](Launch& l) { l.process->ended = true; }, store_failed_notice()},
        {"the store ends after attaching", [](Launch& l) { write_stage(l, "attached"); l.process->ended = true; },
         store_failed_notice()},
        {"the store never loads", [](Launch& l) { write_stage(l, "attached"); }, store_timeout_notice()},
        {"a half-written state file", [](Launch& l) { dir_write(l.arguments.at(4), "{\"stage\": \"lo"); },
         store_timeout_notice()},
    };
    for (const Case& c : cases) {
        // A new window for each case, so that its scripts and its panel 0 belong to this case
        // alone.
        window = std::make_shared<FakeWindow>();
        auto api = make_api(c.behave);
        ASSERT_EQ(api->open_store("EP01", "orlim"), Json({{"ok", true}})) << c.name;
        EXPECT_TRUE(eventually([&] { return !window->scripts().empty(); })) << c.name;
        EXPECT_THAT(window->scripts(), testing::ElementsAre(c.notice)) << c.name;
        // Checked without waiting once the script is there, so the panel has to be closed before
        // the page is told.
        EXPECT_TRUE(window->panels().at(0).disposed) << c.name;
    }
}

TEST_F(ApiStoreTest, LoadedWinsOverAnEndedProcess) {
    // Both signs are there before the watcher's first look. The stage must be weighed before the
    // ended process, or a page that loaded would be reported as failed.
    auto api = make_api([](Launch& l) {
        write_stage(l, "loaded");
        l.process->ended = true;
    });
    ASSERT_EQ(api->open_store("EP01", "orlim"), Json({{"ok", true}}));
    EXPECT_THAT(watchers_ended(1), testing::ElementsAre(StoreWatchEnd::loaded));
    EXPECT_TRUE(window->scripts().empty());
    EXPECT_FALSE(window->panels().at(0).disposed);
}

TEST_F(ApiStoreTest, AReplacedVisitsWatcherEndsWithoutANotice) {
    // The launch is recorded only after this runs, so launched() is empty for the first visit and
    // holds one entry for the second. The two watchers may finish in either order, so the ends are
    // compared unordered.
    auto api = make_api([this](Launch& l) {
        if (launched().empty()) write_stage(l, "attached");  // the first never loads
        else write_stage(l, "loaded");
    });
    ASSERT_EQ(api->open_store("EP01", "orlim"), Json({{"ok", true}}));
    ASSERT_EQ(api->open_store("EP01", "ea"), Json({{"ok", true}}));
    // The first watcher sees it is no longer the visit; the second sees its page load.
    EXPECT_THAT(watchers_ended(2), testing::UnorderedElementsAre(StoreWatchEnd::replaced, StoreWatchEnd::loaded));
    EXPECT_TRUE(window->scripts().empty());
    EXPECT_FALSE(window->panels().at(1).disposed);
}

// At the end of the program the window and its panel are gone, and the store process ends by
// itself at its next look at the panel: the end waits for it, and gives up on one that stays.
TEST_F(ApiStoreTest, TheEndOfTheProgramWaitsForTheStoreProcessToEndByItself) {
    auto api = make_api([](Launch& l) { write_stage(l, "loaded"); });
    EXPECT_TRUE(api->wait_for_store_end(std::chrono::seconds(20)));  // no visit: nothing to wait for

    ASSERT_EQ(api->open_store("EP01", "orlim"), Json({{"ok", true}}));
    const std::shared_ptr<StandInStore> visit = launched().at(0).process;
    // The thread holds its own share of the process. The wait should return after about 150 ms,
    // far below its limit of 20 seconds.
    std::thread ends_later([visit] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        visit->ended = true;
    });
    EXPECT_TRUE(api->wait_for_store_end(std::chrono::seconds(20)));
    EXPECT_TRUE(visit->ended);  // it returned because the process had ended, not before
    ends_later.join();

    // Nothing ends this second process, so the wait has to give up after its 50 ms and leave it
    // running.
    ASSERT_EQ(api->open_store("GP01", "ea"), Json({{"ok", true}}));
    EXPECT_FALSE(api->wait_for_store_end(std::chrono::milliseconds(50)));
    EXPECT_FALSE(launched().at(1).process->ended);
}

TEST_F(ApiStoreTest, RefusalsAndFailures) {
    auto api = make_api([](Launch& l) { write_stage(l, "loaded"); });
    ASSERT_EQ(api->open_store("EP01", "orlim"), Json({{"ok", true}}));

    // A shop in capitals is no shop; the open store stays.
    EXPECT_EQ(api->open_store("EP01", "ORLIM"), Json({{"error", "Loja inválida."}}));
    EXPECT_EQ(api->open_store("EP01", nullptr), Json({{"error", "Loja inválida."}}));
    EXPECT_FALSE(window->panels().at(0).disposed);

    // Every other failure closes what was open.
    EXPECT_EQ(api->open_store("XX99", "orlim"), Json({{"error", "Este pacote não está no catálogo."}}));
    EXPECT_TRUE(window->panels().at(0).disposed);
    EXPECT_EQ(api->open_store("SP01", "orlim")["error"], "O catálogo de pacotes tem um pacote sem nome.");
    // The same Api sees the new content because the shop addresses are read again at each visit,
    // not kept from the start.
    dir.write("base/lojas.json", "{}");
    EXPECT_THAT(api->open_store("EP01", "orlim")["error"].get<std::string>(), testing::HasSubstr("orlim"));
    dir.write("base/lojas.json", R"({"orlim": {"Pacote de Expansão": "http://www.orlimgames.com.br/"}})");
    EXPECT_EQ(api->open_store("EP01", "orlim"), Json({{"error", "O endereço inicial deve pertencer a uma das lojas configuradas."}}));
    // Only the first visit started a process: each refusal came before the launch.
    EXPECT_EQ(launched().size(), 1u);
    for (const auto& panel : window->panels()) EXPECT_TRUE(panel.disposed);
}

TEST_F(ApiStoreTest, AWindowThatDoesNotAnswerLeavesNoPanelBehind) {
    auto api = make_api([](Launch& l) { write_stage(l, "loaded"); });
    // The answer comes 300 ms after open_store has given up, so the panel is made when nobody is
    // waiting for it. No process is started, as there was no handle to give it.
    window->slow_ui_thread(std::chrono::milliseconds(600));  // twice the time-out
    EXPECT_EQ(api->open_store("EP01", "orlim"), Json({{"error", "A janela não respondeu."}}));
    EXPECT_TRUE(launched().empty());
    window->slow_ui_thread(std::chrono::milliseconds(0));
    // The panel the late call made is taken away as soon as it exists.
    EXPECT_TRUE(eventually([&] { return window->panels().size() == 1 && window->panels()[0].disposed; }));
}

TEST_F(ApiStoreTest, ClosingAfterTheWindowHasGoneGivesUpAfterTheTimeOut) {
    auto api = make_api([](Launch& l) { write_stage(l, "loaded"); });
    ASSERT_EQ(api->open_store("EP01", "orlim"), Json({{"ok", true}}));
    window->stop_ui_thread();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call_operation(*api, "close_store", Json::array()).result, Json(true));
    // The close answers true even though the window never replied, but only after the whole 300 ms
    // of ui_timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace tolvane::app
