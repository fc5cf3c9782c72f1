// The real tolvane under an Xvfb server of the test's own: the page found through discovery, a
// check started with a click, the rows read back from the page, the navigation guard, the profile
// that survives a restart, the closing, a start that fails (its files, its page), the test hook
// that only the test build has, the drivers' refusal of update settings off the loopback, and
// the store branch.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/fs_text.h"
#include "core/json_file.h"
#include "core/seller.h"
#include "core/temp_folder.h"
#include "driver.h"
#include "https_server.h"
#include "page_scripts.h"
#include "sandbox.h"

namespace tolvane::e2e {
namespace {

namespace fs = std::filesystem;

// The stage and detail of a state file, once it says `stage`.
std::optional<Json> wait_for_stage(const fs::path& state, std::string_view stage, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            const Json record = read_json_file(state);
            if (record.value("stage", "") == stage) return record;
        } catch (...) {
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// A listener on 127.0.0.1 that only takes connections and never answers: a page that has started
// makes its update check, and the check's connection is the sign that the page runs; a store page
// on it stays loading until the listener stops.
class Listener {
public:
    Listener() {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (_fd < 0 || bind(_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(_fd, 4) != 0 ||
            getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("no listener on 127.0.0.1");
        }
        port = ntohs(address.sin_port);
    }
    ~Listener() { stop(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // Closes the port: the connections waiting in its backlog are reset.
    void stop() {
        if (_fd >= 0) close(_fd);
        _fd = -1;
    }
    bool connected(std::chrono::milliseconds timeout) {
        pollfd ready{_fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return false;
        const int connection = accept(_fd, nullptr, nullptr);
        if (connection >= 0) close(connection);
        return connection >= 0;
    }
    int port = 0;

private:
    int _fd = -1;
};

TEST(MainWindow, ChecksTheDemoInstallationKeepsToItsOriginAndRestoresItsProfile) {
    Sandbox sandbox;
    make_demo_installation(sandbox.demo());
    // The store process opens a port on 127.0.0.1 that never answers instead of the seller's site:
    // the page stays loading, with the store window in the panel, until the test stops the port
    // and the load fails. (A port where nothing listens fails at once, and the panel may close
    // before the test has seen the window.)
    Listener store_site;
    sandbox.more_environment.push_back("TOLVANE_E2E_STORE_PAGE=http://127.0.0.1:" + std::to_string(store_site.port) + "/");
    Xvfb xvfb;
    XConnection x(xvfb.name());

    {
        auto app = start(test_program, sandbox, xvfb.name());
        Page page(*app);
        ASSERT_TRUE(page.wait_for_event("loaded", "app://local/index.html")) << errors_of(sandbox);
        EXPECT_EQ(ui_temp_folders(sandbox).size(), 1u);

        // A user's click on the check button.
        const Json target = page.wait_for(check_button);
        const auto window = x.wait_for_window(main_title);
        ASSERT_TRUE(window.has_value());
        EXPECT_TRUE(x.has_icon(*window));  // app.ico, set before the window was shown
        const auto [left, top] = x.origin(*window);
        x.click(left + target["x"].get<int>(), top + target["y"].get<int>());

        // Every status a check of the demo can give, read from the rows the page shows.
        const Json rows = page.wait_for(painted_rows);
        const std::map<std::string, std::string> expected = {
            {"EP01", "Arquivos encontrados"}, {"EP09", "Arquivos encontrados"}, {"GP02", "Pasta sem confirmação"},
            {"SP04", "Sem acesso"},           {"EP03", "Não encontrado"},       {"SP99", "Fora do catálogo"},
        };
        for (const auto& [code, status] : expected) EXPECT_EQ(rows.value(code, ""), status) << code;
        EXPECT_EQ(rows.size(), 113u);
        int manual = 0;
        for (const auto& [code, status] : rows.items()) manual += status == "Verificação manual";
        EXPECT_EQ(manual, 1);
        // The bridge behind the page holds the same check, of the installation discovery found.
        EXPECT_EQ(page.run("return (await window.tolvane.call('initialize')).last_scan.path;"),
                  path_to_utf8(sandbox.demo()));
        screenshot(xvfb.name(), fs::path(TOLVANE_SCREENSHOT_DIR) / "main-window.png");

        // A store visit: the panel over the page gives the store process its window, the process
        // (still without its browser) reports its failure, and the program tells the page through
        // window.storeState, a script it runs in the page.
        EXPECT_EQ(page.run(R"js(
            window.__reports = [];
            const shown = window.storeState;
            window.storeState = (report) => { window.__reports.push(report); shown(report); };
            return await window.tolvane.call('open_store', 'EP03', 'orlim');
        )js"),
                  (Json{{"ok", true}}));
        // The store process has started; its page cannot be reached, so its load fails, the process
        // reports "error", and the page is told.
        EXPECT_FALSE(store_processes(sandbox.root).empty());
        // Its window, shown inside the main window's panel (the engine's error page, until the
        // program closes the panel at its next look at the state file).
        const auto store = x.wait_for_window("Loja interna • ORLIM | The Sims 4 Vida na Cidade", 10s);
        ASSERT_TRUE(store.has_value()) << errors_of(sandbox);
        const unsigned long panel = x.parent(*store);
        EXPECT_NE(panel, x.root());
        EXPECT_EQ(x.parent(panel), *window);
        screenshot(xvfb.name(), fs::path(TOLVANE_SCREENSHOT_DIR) / "store-visit-panel.png");
        store_site.stop();
        EXPECT_EQ(page.wait_for("return window.__reports.length ? window.__reports[0].stage : null;"), "error");
        EXPECT_EQ(page.run("return window.__reports[0].detail;"),
                  "Não foi possível carregar a loja. Verifique a conexão e tente novamente.");
        // The panel closed with the notice; the store process ends by itself.
        EXPECT_TRUE(wait_until_no_store_process(sandbox.root, 15s));

        // Something for the profile to keep until the next start.
        page.run("localStorage.setItem('e2e', 'guardado'); return true;");

        // Another origin: cancelled, and the page stays as it was.
        // (file:// needs no guard: WebKit itself refuses it to a page of another scheme.)
        for (const std::string address : {"https://example.com/", "app://outro/index.html", "http://local/index.html"}) {
            page.run("window.__stay = 'ainda aqui'; location.href = " + js_text(address) + "; return true;");
            EXPECT_TRUE(page.wait_for_event("cancelled", address)) << address;
            EXPECT_EQ(page.run("return location.href + ' ' + window.__stay;"), "app://local/index.html ainda aqui")
                << address;
        }
        // No new window, and no crash (wx 3.2's own handling aborts WebKitGTK 2.50 here).
        EXPECT_EQ(page.run("return window.open('https://example.com/') === null;"), true);
        EXPECT_TRUE(app->running());

        // Another path of the app origin: goes ahead.
        const std::string other = "app://local/catalogo.json?de=e2e#fim";
        page.run("location.href = " + js_text(other) + "; return true;");
        EXPECT_TRUE(page.wait_for_event("loaded", other));
        EXPECT_EQ(page.run("return location.href;"), other);

        // Closing, with a store visit under way: the process ends with 0 and takes its temp folder
        // with it, and the store process ends too (the program waits for it, three seconds at
        // most; a store process still starting on a busy machine may take longer to notice).
        EXPECT_EQ(page.run("return await window.tolvane.call('open_store', 'EP03', 'ea');"), (Json{{"ok", true}}));
        EXPECT_FALSE(store_processes(sandbox.root).empty());
        x.close(*window);
        EXPECT_EQ(app->wait_for_exit(15s), std::optional<int>(0)) << errors_of(sandbox);
        EXPECT_TRUE(wait_until_no_store_process(sandbox.root, 15s));
        EXPECT_TRUE(ui_temp_folders(sandbox).empty());
    }

    // The profile is in "Interface" under the data folder, not in WebKit's shared one.
    EXPECT_TRUE(fs::is_directory(sandbox.root / "data" / "Tolvane" / "Interface" / "localstorage"));
    EXPECT_FALSE(fs::exists(sandbox.root / "home" / ".local" / "share" / "webkitgtk"));

    // The next start shows the restored check without a click, and the page's storage is back.
    auto again = start(test_program, sandbox, xvfb.name());
    Page page(*again);
    ASSERT_TRUE(page.wait_for_event("loaded", "app://local/index.html")) << errors_of(sandbox);
    EXPECT_EQ(page.wait_for(painted_rows).value("GP02", ""), "Pasta sem confirmação");
    // The restored rows came inside the document the program served, with no call before them.
    EXPECT_EQ(page.run("return document.documentElement.dataset.startPayload;"), "placed");
    EXPECT_EQ(page.run("return localStorage.getItem('e2e');"), "guardado");

    // The page's own flows on WebKitGTK, as a user drives them.
    const auto shown_codes = R"js(
        return [...document.querySelectorAll('[data-testid=row]')].filter((row) => !row.hidden)
                                                                   .map((row) => row.dataset.code).join(' ');
    )js";
    page.run(R"js(
        const search = document.querySelector('[data-testid=search]');
        search.value = 'vida na cidade';
        search.dispatchEvent(new Event('input', { bubbles: true }));
        return true;
    )js");
    EXPECT_EQ(page.wait_for("const codes = (() => {" + std::string(shown_codes) + "})(); return codes === 'EP03' ? codes : null;"),
              "EP03");
    page.run(R"js(
        document.querySelector('[data-testid=clear-filters]').click();
        document.querySelector('[data-testid=status-filter][data-value="Sem acesso"]').click();
        return true;
    )js");
    EXPECT_EQ(page.wait_for("const codes = (() => {" + std::string(shown_codes) + "})(); return codes === 'SP04' ? codes : null;"),
              "SP04");
    // The sound switch is saved by the program in the data folder.
    page.run("document.querySelector('[data-testid=mute]').click(); return true;");
    EXPECT_EQ(page.wait_for("const b = document.querySelector('[data-testid=mute]');"
                            " return b.getAttribute('aria-checked') === 'false' ? 'mudo' : null;"),
              "mudo");
    const fs::path preferences = sandbox.root / "data" / "Tolvane" / "preferencias.json";
    for (int i = 0; i < 100 && !fs::exists(preferences); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(read_file_bytes(preferences), R"({"audio_muted":true})");
    // No update server is reachable: the page shows the program's one message for it.
    EXPECT_EQ(page.wait_for("const t = document.querySelector('[data-testid=update-status]').textContent;"
                            " return t.includes('canal de atualizações') ? 'mostrada' : null;"),
              "mostrada");

    const auto window = x.wait_for_window(main_title);
    ASSERT_TRUE(window.has_value());
    x.close(*window);
    EXPECT_EQ(again->wait_for_exit(15s), std::optional<int>(0)) << errors_of(sandbox);
}

TEST(MainWindow, AStartWithoutItsFilesEndsWithAMessage) {
    Sandbox sandbox;
    // A program folder with the program alone: no version file, no catalogue (only the update
    // settings every driver asks for, which the program never gets to).
    const fs::path lone = sandbox.root / "programa" / "tolvane";
    fs::create_directories(lone.parent_path());
    fs::copy_file(program, lone);
    fs::copy_file(program.parent_path() / "updates.json", lone.parent_path() / "updates.json");

    // No display: the message goes to the error output only.
    {
        auto app = start(lone, sandbox, std::nullopt);
        EXPECT_EQ(app->wait_for_exit(15s), std::optional<int>(1));
        EXPECT_NE(errors_of(sandbox).find("O programa não pôde ser iniciado."), std::string::npos) << errors_of(sandbox);
    }
    // A display: a box with the main window's title, and the process ends once it is closed.
    Xvfb xvfb;
    XConnection x(xvfb.name());
    auto app = start(lone, sandbox, xvfb.name());
    const auto box = x.wait_for_window(main_title);
    ASSERT_TRUE(box.has_value()) << errors_of(sandbox);
    EXPECT_TRUE(app->running());
    x.close(*box);
    EXPECT_EQ(app->wait_for_exit(15s), std::optional<int>(1));
    EXPECT_TRUE(ui_temp_folders(sandbox).empty());

    // A `kill` while the box is shown: there is no window to close, and the signal ends the
    // process as it would any program.
    auto killed = start(lone, sandbox, xvfb.name());
    ASSERT_TRUE(x.wait_for_window(main_title).has_value()) << errors_of(sandbox);
    kill(killed->pid(), SIGTERM);
    EXPECT_EQ(killed->wait_for_exit(15s), std::optional<int>(128 + SIGTERM));
}

// Whatever keeps the start from going on, the program ends with its start-failure message and
// exit 1, never by an abort: without /proc it cannot find its own folder, and with no absolute
// LOCALAPPDATA, XDG_DATA_HOME or HOME it has no place for the user's data (and writes none in the
// folder it was started from).
TEST(MainWindow, AStartWithoutItsOwnPathOrADataFolderEndsWithAMessage) {
    struct Case {
        std::string name;
        std::vector<std::string> environment;  // replaces HOME and LOCALAPPDATA of the sandbox's
        bool without_proc;
        std::string named;  // in the message
    };
    const std::vector<Case> cases = {
        {"/proc not mounted", {}, true, "/proc"},
        {"LOCALAPPDATA empty, HOME unset", {"LOCALAPPDATA="}, false, "HOME"},
        {"LOCALAPPDATA and HOME relative", {"LOCALAPPDATA=dados", "HOME=casa"}, false, "LOCALAPPDATA, XDG_DATA_HOME e HOME"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.without_proc && system("unshare --mount --propagation private -- true 2>/dev/null") != 0) {
            ADD_FAILURE() << "this machine lets no test unmount /proc in a namespace of its own (unshare)";
            continue;
        }
        Sandbox sandbox;
        const fs::path here = sandbox.root / "aqui";
        fs::create_directories(here);
        std::vector<std::string> environment;
        for (const std::string& variable : sandbox.environment(std::nullopt)) {
            if (!test.environment.empty() && (variable.starts_with("HOME=") || variable.starts_with("LOCALAPPDATA="))) continue;
            environment.push_back(variable);
        }
        environment.insert(environment.end(), test.environment.begin(), test.environment.end());
        // Started from a folder of the test's own, through a shell that first takes /proc away.
        const std::string script = std::string(test.without_proc ? "umount -l /proc || exit 99; " : "") +
                                   "cd \"$1\" && exec \"$2\"";
        std::vector<std::string> arguments = {"/bin/sh", "-c", script, "sh", here.string(), program.string()};
        if (test.without_proc) {
            arguments.insert(arguments.begin(), {"unshare", "--mount", "--propagation", "private", "--"});
            arguments.front() = "/usr/bin/unshare";
        }
        Process app(Process::Options{arguments, environment, false, false, sandbox.errors(), -1});
        EXPECT_EQ(app.wait_for_exit(15s), std::optional<int>(1));
        const std::string errors = errors_of(sandbox);
        EXPECT_NE(errors.find("O programa não pôde ser iniciado.\n\n"), std::string::npos) << errors;
        EXPECT_NE(errors.find(test.named), std::string::npos) << errors;
        EXPECT_TRUE(fs::is_empty(here));
        EXPECT_TRUE(ui_temp_folders(sandbox).empty());
    }
}

// A copy of the program folder the drivers use (the shipped files, the loopback update settings)
// with `executable` alone of its two programs, for a test to change.
fs::path program_folder_copy(const Sandbox& sandbox, const fs::path& executable, const std::string& name = "programa") {
    const fs::path folder = sandbox.root / name;
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(program.parent_path())) {
        if (entry.path() == program || entry.path() == test_program) continue;
        fs::copy(entry.path(), folder / entry.path().filename(), fs::copy_options::recursive);
    }
    fs::copy_file(executable, folder / executable.filename());
    return folder;
}

// A program folder whose name is any bytes but UTF-8 ("é" in Latin-1): the page, the icon and every
// shipped file are found by the path's bytes, and the toolkit has nothing to complain about.
TEST(MainWindow, AProgramFolderWhoseNameIsNotUtf8OpensWithItsPageAndIcon) {
    Sandbox sandbox;
    const fs::path folder = program_folder_copy(sandbox, test_program, "programa\xE9");
    Xvfb xvfb;
    XConnection x(xvfb.name());
    auto app = start(folder / test_program.filename(), sandbox, xvfb.name());
    Page page(*app);
    ASSERT_TRUE(page.wait_for_event("loaded", "app://local/index.html")) << errors_of(sandbox);
    page.wait_for(check_button);
    const auto window = x.wait_for_window(main_title);
    ASSERT_TRUE(window.has_value()) << errors_of(sandbox);
    EXPECT_TRUE(x.has_icon(*window));
    x.close(*window);
    EXPECT_EQ(app->wait_for_exit(15s), std::optional<int>(0)) << errors_of(sandbox);
    EXPECT_EQ(errors_of(sandbox).find("wxWidgets"), std::string::npos) << errors_of(sandbox);
}

TEST(MainWindow, APageThatCannotBeReadIsAStartFailureWithItsName) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& page)> spoil;
    };
    const std::vector<Case> cases = {
        {"missing", [](const fs::path& page) { fs::remove(page); }},
        {"a folder in its place", [](const fs::path& page) {
             fs::remove(page);
             fs::create_directory(page);
         }},
        {"a link to nothing", [](const fs::path& page) {
             fs::remove(page);
             fs::create_symlink("nada.html", page);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Sandbox sandbox;
        const fs::path folder = program_folder_copy(sandbox, program);
        test.spoil(folder / "index.html");
        // No display: the message on the error output, naming the page's file.
        auto app = start(folder / "tolvane", sandbox, std::nullopt);
        EXPECT_EQ(app->wait_for_exit(15s), std::optional<int>(1));
        const std::string errors = errors_of(sandbox);
        EXPECT_NE(errors.find("O programa não pôde ser iniciado.\n\n"), std::string::npos) << errors;
        EXPECT_NE(errors.find("\"" + (folder / "index.html").string() + "\""), std::string::npos) << errors;
        EXPECT_TRUE(ui_temp_folders(sandbox).empty());
    }

    // A display: the start-failure box (with the main window's title) instead of a window on
    // nothing; the process ends with 1 once the box is closed.
    Sandbox sandbox;
    const fs::path folder = program_folder_copy(sandbox, program);
    fs::remove(folder / "index.html");
    Xvfb xvfb;
    XConnection x(xvfb.name());
    auto app = start(folder / "tolvane", sandbox, xvfb.name());
    const auto box = x.wait_for_window(main_title);
    ASSERT_TRUE(box.has_value()) << errors_of(sandbox);
    x.close(*box);
    EXPECT_EQ(app->wait_for_exit(15s), std::optional<int>(1)) << errors_of(sandbox);
    EXPECT_TRUE(ui_temp_folders(sandbox).empty());
}

// Whatever its environment says, the shipped program never reads a script from its standard
// input; the test build does and answers it.
TEST(Entry, OnlyTheTestBuildAnswersAScriptOnItsStandardInput) {
    Xvfb xvfb;
    XConnection x(xvfb.name());
    struct Case {
        fs::path executable;
        bool answers;
    };
    for (const Case& test : {Case{program, false}, Case{test_program, true}}) {
        SCOPED_TRACE(test.executable.filename().string());
        Sandbox sandbox;  // TOLVANE_TEST_HOOK=stdio, as for every run of the drivers
        Listener update_host;
        const fs::path folder = program_folder_copy(sandbox, test.executable);
        write_file_directly(folder / "updates.json",
                            compact_json(Json{{"manifest_url", "https://127.0.0.1:" + std::to_string(update_host.port) + "/m.json"},
                                              {"download_hosts", Json::array({"127.0.0.1"})}}));
        auto app = start(folder / test.executable.filename(), sandbox, xvfb.name());
        const std::string request = "{\"id\":1,\"script\":\"return 6 * 7;\"}\n";
        ASSERT_EQ(write(app->input(), request.data(), request.size()), static_cast<ssize_t>(request.size()));
        const auto window = x.wait_for_window(main_title);
        ASSERT_TRUE(window.has_value()) << errors_of(sandbox);
        // The page runs: a hook would have its script by now.
        EXPECT_TRUE(update_host.connected(15s)) << errors_of(sandbox);

        std::string output;
        const auto read_available = [&](std::chrono::milliseconds wait) {
            pollfd ready{app->output(), POLLIN, 0};
            while (poll(&ready, 1, static_cast<int>(wait.count())) > 0) {
                char chunk[4096];
                const ssize_t count = read(app->output(), chunk, sizeof chunk);
                if (count <= 0) break;
                output.append(chunk, static_cast<std::size_t>(count));
                wait = 0ms;
            }
        };
        if (test.answers) {
            const auto deadline = std::chrono::steady_clock::now() + 15s;
            while (output.find("\"id\":1") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
                read_available(100ms);
            }
        }
        x.close(*window);
        EXPECT_EQ(app->wait_for_exit(15s), std::optional<int>(0)) << errors_of(sandbox);
        read_available(0ms);
        // What the program left unread of its input, now that it has ended.
        int unread = -1;
        ASSERT_EQ(ioctl(app->input(), FIONREAD, &unread), 0);
        if (test.answers) {
            EXPECT_NE(output.find(R"({"id":1,"ok":true,"value":42})"), std::string::npos) << output;
            EXPECT_EQ(unread, 0);
        } else {
            EXPECT_EQ(output, "");
            EXPECT_EQ(unread, static_cast<int>(request.size()));
        }
    }
}

// The drivers start no program whose update settings name anything but the loopback interface.
TEST(Entry, TheDriversStartOnlyProgramsWhoseUpdateSettingsStayOnTheLoopback) {
    // The shipped folder beside the build's executables names the real update host.
    EXPECT_THROW(refuse_unless_loopback_updates(fs::path(TOLVANE_BIN_DIR) / "tolvane"), std::runtime_error);
    EXPECT_NO_THROW(refuse_unless_loopback_updates(program));

    struct Case {
        std::optional<std::string> settings;  // updates.json; none when absent
        bool accepted;
    };
    const std::vector<Case> cases = {
        {R"({"manifest_url": "https://127.0.0.1:9/m.json", "download_hosts": ["127.0.0.1"]})", true},
        {R"({"manifest_url": "https://127.4.5.6/m.json"})", true},
        {R"({"manifest_url": "https://[::1]:9/m.json", "download_hosts": ["[::1]"]})", true},
        {read_file_bytes(fs::path(TOLVANE_BIN_DIR) / "updates.json"), false},
        {R"({"manifest_url": "https://127.0.0.1.nip.io/m.json"})", false},
        {R"({"manifest_url": "https://localhost/m.json"})", false},
        // A name to the program's URI reader, though a resolver may read it as 127.0.0.1: refused.
        {R"({"manifest_url": "https://0x7f000001/m.json"})", false},
        {R"({"manifest_url": "https://10.0.0.1/m.json"})", false},
        {R"({"manifest_url": "http://127.0.0.1:9/m.json"})", false},
        {R"({"manifest_url": "https://127.0.0.1:9/m.json", "download_hosts": ["atualizacoes.orlimgames.com.br"]})", false},
        {R"({"manifest_url": "https://127.0.0.1:9/m.json", "download_hosts": "127.0.0.1"})", false},
        {R"({"download_hosts": ["127.0.0.1"]})", false},
        {std::nullopt, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.settings.value_or("(no updates.json)"));
        TempFolder folder("tolvane-e2e-settings-");
        if (test.settings) write_file_directly(folder.path() / "updates.json", *test.settings);
        if (test.accepted) {
            EXPECT_NO_THROW(refuse_unless_loopback_updates(folder.path() / "tolvane"));
        } else {
            EXPECT_THROW(refuse_unless_loopback_updates(folder.path() / "tolvane"), std::runtime_error);
        }
    }
}

TEST(Entry, TheStoreBranchReportsInItsStateFileAndFewerArgumentsStartTheMainProgram) {
    Sandbox sandbox;
    const fs::path state = sandbox.root / "tmp" / "77.json";
    const std::string allowed = "https://" + std::string(seller::publisher_host) + "/";
    Xvfb xvfb;
    struct Case {
        std::string address, handle;
        std::optional<std::string> display;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {allowed, "x77", std::nullopt, "O identificador da janela da loja não é um número inteiro: \"x77\"."},
        {"https://loja.exemplo/", "77", xvfb.name(), "O endereço inicial deve pertencer a uma das lojas configuradas."},
        // No window has this id on a fresh server.
        {allowed, "77", xvfb.name(), "Painel interno da loja não está disponível."},
        // No display: the toolkit cannot start.
        {allowed, "77", std::nullopt, "Não foi possível abrir a janela: nenhuma tela disponível."},
    };
    for (const Case& test : cases) {
        auto store = start(program, sandbox, test.display, {"--loja", test.address, "ORLIM | Vida", test.handle, state.string()});
        EXPECT_EQ(store->wait_for_exit(15s), std::optional<int>(1)) << test.detail;
        EXPECT_EQ(read_json_file(state), (Json{{"stage", "error"}, {"detail", test.detail}}));
    }

    // "--loja" with three more: the main program, which finds no display here.
    auto main_program = start(program, sandbox, std::nullopt, {"--loja", "https://loja.exemplo/", "ORLIM | Vida", "77"});
    EXPECT_EQ(main_program->wait_for_exit(15s), std::optional<int>(1));
    EXPECT_NE(errors_of(sandbox).find("Não foi possível abrir a janela"), std::string::npos) << errors_of(sandbox);
    EXPECT_TRUE(ui_temp_folders(sandbox).empty());
}

}  // namespace
}  // namespace tolvane::e2e

namespace tolvane::e2e {
namespace {

// The store process on its own, in a host window of the test's: a page on loopback loads inside
// it and follows its size; an unreachable address is an error; the host's end ends the process.
TEST(StoreBrowser, EmbedsInTheHostFollowsItsSizeReportsTheLoadAndEndsWithIt) {
    Sandbox sandbox;
    Xvfb xvfb;
    XConnection x(xvfb.name());
    testing_support::LoopbackServer page;
    page.routes().Get("/loja", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<!doctype html><html><head><title>Loja de teste</title></head>"
                             "<body style='margin:0;background:#2a9d8f;color:#fff;font:48px sans-serif'>"
                             "<h1>Loja de teste</h1><p>Pacote de expansão</p></body></html>",
                             "text/html; charset=utf-8");
    });
    page.start();
    const fs::path state = sandbox.root / "tmp" / "host.json";
    {
        const unsigned long host = x.create_window(800, 600);
        auto store = start(test_program, sandbox, xvfb.name(),
                           {"--loja", page.url("/loja"), "ORLIM | Vida", std::to_string(host), state.string()});
        const auto loaded = wait_for_stage(state, "loaded");
        ASSERT_TRUE(loaded.has_value()) << errors_of(sandbox);
        EXPECT_EQ(loaded->value("detail", ""), "Loja de teste");
        EXPECT_EQ(x.wait_for_children(host), (std::vector<std::pair<int, int>>{{800, 600}}));

        // The host grows smaller: the store window follows at its next look.
        x.resize(host, 640, 480);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (x.wait_for_children(host) != std::vector<std::pair<int, int>>{{640, 480}} &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(x.wait_for_children(host), (std::vector<std::pair<int, int>>{{640, 480}}));
        screenshot(xvfb.name(), fs::path(TOLVANE_SCREENSHOT_DIR) / "store-visit.png");
        EXPECT_TRUE(fs::is_directory(sandbox.root / "data" / "Tolvane" / "LojaWebView"));

        // The host goes: the process ends by itself, within a second, with 0.
        x.destroy(host);
        EXPECT_EQ(store->wait_for_exit(1s), std::optional<int>(0)) << errors_of(sandbox);
    }
    {
        // Nothing listens on a port that was just free.
        const std::string unreachable = [] {
            testing_support::LoopbackServer gone;
            gone.start();
            return gone.url("/");
        }();
        const unsigned long host = x.create_window(400, 300);
        auto store = start(test_program, sandbox, xvfb.name(),
                           {"--loja", unreachable, "EA | Vida", std::to_string(host), state.string()});
        const auto failed = wait_for_stage(state, "error");
        ASSERT_TRUE(failed.has_value()) << read_file_bytes(state) << errors_of(sandbox);
        EXPECT_EQ(failed->value("detail", ""), "Falha de conexão ao carregar a página da loja.");
        EXPECT_TRUE(store->running());
        x.destroy(host);
        EXPECT_EQ(store->wait_for_exit(1s), std::optional<int>(0)) << errors_of(sandbox);
    }
}

}  // namespace
}  // namespace tolvane::e2e
