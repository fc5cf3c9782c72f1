// Kills the writer (tests/crash/writer.cpp: the real bridge and update channel) with SIGKILL at
// random moments, many times, while it saves the last-check record and while it downloads an
// update, and looks at what each kill left: "ultima-verificacao.json" is absent or a whole record
// (never older than the one before), and no ".exe" is in "Atualizacoes" unless it is the verified
// installer, byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "app/last_check.h"
#include "core/json_file.h"
#include "scanner/catalog.h"
#include "test_support.h"
#include "loopback_pki.h"
#include "updater_harness.h"

extern char** environ;

namespace tolvane::testing_support {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kills_wanted = 200;
// A slow machine (a sanitizer build) stops after this long, but never before kills_least: the
// count is reported, and nothing passes or fails by the clock.
constexpr auto kill_budget = std::chrono::seconds(10);
constexpr int kills_least = 20;

bool more_kills(int kills, Clock::time_point began) {
    return kills < kills_least || (kills < kills_wanted && Clock::now() - began < kill_budget);
}

// One run of the writer, its standard output on a pipe.
class Writer {
public:
    explicit Writer(const std::vector<std::string>& arguments) {
        int channel[2];
        if (pipe(channel) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, channel[0]);
        posix_spawn_file_actions_addclose(&actions, channel[1]);
        std::vector<std::string> texts{TOLVANE_CRASH_WRITER};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(channel[1]);
        _output = channel[0];
        if (spawned != 0) throw std::runtime_error("posix_spawn failed");
    }
    ~Writer() {
        if (_pid > 0) kill_now();
        close(_output);
    }

    // Waits for the next line, at most `limit`; false when none came.
    bool next_line(std::string& line, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        for (;;) {
            const auto newline = _buffer.find('\n');
            if (newline != std::string::npos) {
                line = _buffer.substr(0, newline);
                _buffer.erase(0, newline + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return false;
            pollfd watch{_output, POLLIN, 0};
            if (poll(&watch, 1, static_cast<int>(left.count())) <= 0) return false;
            char block[256];
            const ssize_t count = read(_output, block, sizeof block);
            if (count <= 0) return false;
            _buffer.append(block, static_cast<std::size_t>(count));
        }
    }

    // SIGKILL, and whether that is what ended it (and not a failure of its own first).
    bool kill_now() {
        kill(_pid, SIGKILL);
        int status = 0;
        waitpid(_pid, &status, 0);
        _pid = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t _pid = -1;
    int _output = -1;
    std::string _buffer;
};

// The writer's program folder: the shipped catalogue and store settings, a version file, and the
// given update settings.
void lay_out_program(TempDir& dir, std::string_view updates) {
    dir.make_folder("program");
    for (const char* name : {"catalogo.json", "lojas.json"}) {
        fs::copy_file(fs::path(TOLVANE_SOURCE_DIR) / "resources" / name, dir.path() / "program" / name);
    }
    dir.write("program/version.json", R"({"version": "1.0.0"})");
    dir.write("program/updates.json", updates);
}

// How long one round of the writer's work (one line on its output) takes on this machine.
std::chrono::microseconds round_time(const std::vector<std::string>& arguments, int rounds) {
    Writer writer(arguments);
    std::string line;
    if (!writer.next_line(line, std::chrono::seconds(30)) || line != "ready") throw std::runtime_error("no writer");
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (!writer.next_line(line, std::chrono::seconds(30))) throw std::runtime_error("the writer got stuck");
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start) / rounds;
}

// Starts the writer again and again, kills each run at a random moment up to `latest` after it is
// ready, and has `look` examine what the kill left; false from `look` ends the runs. Gives the
// number of kills.
int kill_repeatedly(const std::vector<std::string>& arguments, std::chrono::microseconds latest,
                    const std::function<bool(int kill)>& look) {
    const unsigned seed = std::random_device{}();
    std::cout << "random seed " << seed << '\n';
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, latest.count());
    const auto began = Clock::now();
    int kills = 0;
    while (more_kills(kills, began)) {
        Writer writer(arguments);
        std::string line;
        EXPECT_TRUE(writer.next_line(line, std::chrono::seconds(30)) && line == "ready");
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        EXPECT_TRUE(writer.kill_now()) << "the writer ended before it was killed";
        if (!look(++kills) || testing::Test::HasFailure()) break;
    }
    return kills;
}

// Two demo installations under pf/, so that records of the two differ in their rows and path (the
// first one's path is the shorter).
const char* const demo_installations[] = {"pf/EA Games/The Sims 4", "pf/Origin Games/The Sims 4"};

void lay_out_demo_installations(const TempDir& dir) {
    for (const char* install : demo_installations) {
        const std::string command = std::string("\"") + TOLVANE_CMAKE_COMMAND + "\" -DDEST=\"" +
                                    (dir.path() / install).string() + "\" -P \"" + TOLVANE_SOURCE_DIR +
                                    "/scripts/make-demo-install.cmake\" >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
}

// The record's temporary files present now (each write has one of its own).
int temporaries_of_the_record(const fs::path& data) {
    int count = 0;
    std::error_code absent;
    for (const auto& entry : fs::directory_iterator(data, absent)) {
        const std::string name = entry.path().filename().string();
        count += name.starts_with("ultima-verificacao.") && name.ends_with(".tmp");
    }
    return count;
}

TEST(CrashSafety, TheLastCheckRecordIsWholeAfterEveryKill) {
    TempDir dir;
    lay_out_program(dir, R"({"manifest_url": ""})");
    lay_out_demo_installations(dir);
    const Json packs = read_json_file(dir.path() / "program/catalogo.json")["packs"];
    const fs::path record = dir.path() / "data/ultima-verificacao.json";
    const std::vector<std::string> arguments{"record", (dir.path() / "program").string(), (dir.path() / "data").string(),
                                             (dir.path() / "pf").string()};
    // The kills fall anywhere in the first three checks and saves.
    const std::chrono::microseconds latest = 3 * round_time(arguments, 10);
    fs::remove(record);

    int absent = 0, mid_replace = 0, changed = 0;
    std::string last_checked_at;
    const int kills = kill_repeatedly(arguments, latest, [&](int kill) {
        mid_replace += temporaries_of_the_record(dir.path() / "data") > 0;
        for (const auto& entry : fs::directory_iterator(dir.path() / "data")) {
            if (entry.path().extension() == ".tmp") fs::remove(entry.path());
        }
        if (!fs::exists(record)) {
            ++absent;
            return true;
        }
        const std::string text = read_file_bytes(record);
        const std::optional<Json> document = parse_strict_json(text);
        if (!document) {
            ADD_FAILURE() << "kill " << kill << " left a torn record of " << text.size() << " bytes";
            return false;
        }
        EXPECT_TRUE(app::restore_last_check(text, packs).has_value()) << "kill " << kill << ": not a whole record";
        // Every catalogued pack and the pack folder the catalogue lacks, all there.
        EXPECT_EQ((*document)["rows"].size(), packs.size() + 1);
        const std::string checked_at = (*document)["checked_at"];
        EXPECT_GE(checked_at, last_checked_at) << "kill " << kill << " brought an older record back";
        if (checked_at != last_checked_at) ++changed;
        last_checked_at = checked_at;
        return true;
    });
    std::cout << kills << " kills: " << absent << " before the first save, " << mid_replace
              << " with a replacement half done, the record replaced between kills " << changed << " times\n";
}

// Two copies of the program check at the same time, and the first one's disk is slow: it has made
// its temporary file when the second one writes and replaces the whole record. Sharing one
// temporary name, the first would then write its shorter record into the file that had just
// become the record, leaving the tail of the second one behind it.
TEST(CrashSafety, TwoCopiesCheckingAtOnceLeaveOneWholeRecord) {
    TempDir dir;
    lay_out_program(dir, R"({"manifest_url": ""})");
    lay_out_demo_installations(dir);
    const Json packs = read_json_file(dir.path() / "program/catalogo.json")["packs"];
    const auto once = [&](const char* installation, const char* pause_ms) {
        return std::vector<std::string>{"once", (dir.path() / "program").string(), (dir.path() / "data").string(),
                                        (dir.path() / "pf").string(), (dir.path() / installation).string(), pause_ms};
    };
    std::string line;
    Writer slow(once(demo_installations[0], "1500"));
    ASSERT_TRUE(slow.next_line(line, std::chrono::seconds(30)) && line == "ready") << line;
    ASSERT_TRUE(slow.next_line(line, std::chrono::seconds(30)) && line == "paused") << line;
    {
        Writer fast(once(demo_installations[1], "0"));
        ASSERT_TRUE(fast.next_line(line, std::chrono::seconds(30)) && line == "ready") << line;
        ASSERT_TRUE(fast.next_line(line, std::chrono::seconds(30))) << "the second copy did not finish";
        EXPECT_EQ(line, "saved 1");
    }
    ASSERT_TRUE(slow.next_line(line, std::chrono::seconds(30))) << "the first copy did not finish";
    EXPECT_EQ(line, "saved 1");

    const std::string text = read_file_bytes(dir.path() / "data/ultima-verificacao.json");
    const std::optional<Json> record = parse_strict_json(text);
    ASSERT_TRUE(record.has_value()) << "a torn record of " << text.size() << " bytes";
    EXPECT_TRUE(app::restore_last_check(text, packs).has_value());
    // The one that replaced the record last is the slow one.
    EXPECT_EQ((*record)["path"], (dir.path() / demo_installations[0]).string());
    EXPECT_EQ(temporaries_of_the_record(dir.path() / "data"), 0);
}

TEST(CrashSafety, NoUnverifiedInstallerIsLeftAfterAnyKill) {
    // An installer big enough that a download takes a while, served from memory.
    std::string installer(2 * 1024 * 1024, '\0');
    std::mt19937 filler(7);
    for (char& c : installer) c = static_cast<char>(filler());
    installer.replace(0, 2, "MZ");
    const std::string digest = sha256_hex(installer);

    std::string manifest;  // before the server: its handlers read it until the server has stopped
    LoopbackServer server(test_pki().server);
    server.routes().Get("/manifest.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(manifest, "application/json");
    });
    server.routes().Get("/setup.exe", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(installer, "application/octet-stream");
    });
    server.start();
    manifest = manifest_for(installer, server.url("/setup.exe")).dump();

    TempDir dir;
    lay_out_program(dir, compact_json(Json{{"manifest_url", server.url("/manifest.json")}, {"download_hosts", {"127.0.0.1"}}}));
    const fs::path authority = dir.write("authority.pem", test_pki().trusted.pem());
    const fs::path updates = dir.path() / "data/Atualizacoes";
    const std::vector<std::string> arguments{"download", (dir.path() / "program").string(), (dir.path() / "data").string(),
                                             authority.string()};
    // The kills fall anywhere in the first two checks and downloads.
    const std::chrono::microseconds latest = 2 * round_time(arguments, 3);
    fs::remove_all(updates);

    int with_part = 0, with_installer = 0, with_nothing = 0;
    const int kills = kill_repeatedly(arguments, latest, [&](int kill) {
        bool part = false, verified = false;
        std::error_code absent;
        for (const auto& entry : fs::directory_iterator(updates, absent)) {
            const fs::path& file = entry.path();
            if (file.extension() == ".part") part = true;
            if (file.extension() != ".exe") continue;
            verified = true;
            EXPECT_EQ(file.filename(), "Tolvane-Setup-1.2.0.exe");
            const std::string bytes = read_file_bytes(file);
            if (bytes.size() != installer.size() || sha256_hex(bytes) != digest) {
                ADD_FAILURE() << "kill " << kill << " left an unverified installer of " << bytes.size() << " bytes";
                return false;
            }
        }
        with_part += part;
        with_installer += verified;
        with_nothing += !part && !verified;
        // Whatever is there after the next kill was left by that run.
        fs::remove_all(updates);
        return true;
    });
    std::cout << kills << " kills: a part file after " << with_part << ", the verified installer after "
              << with_installer << ", nothing after " << with_nothing << '\n';
}

}  // namespace
}  // namespace tolvane::testing_support
