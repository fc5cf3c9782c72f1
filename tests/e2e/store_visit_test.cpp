// A store visit in the real store process, in a host window of the test's, with its pages on
// loopback: what the user does inside the store must not end the visit. A link followed before the
// first page has finished loading is no failure, nor is a link to something the engine does not
// show; a link that asks for a new window opens its page in the store window itself, if it is a
// web page.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/fs_text.h"
#include "core/json_file.h"
#include "core/temp_folder.h"
#include "driver.h"
#include "https_server.h"
#include "sandbox.h"

namespace tolvane::e2e {
namespace {

namespace fs = std::filesystem;

struct Stage {
    std::string stage, detail;
    bool operator==(const Stage&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Stage& seen) { return out << seen.stage << " \"" << seen.detail << '"'; }

// Every report the store process writes to its state file, in order. Each report replaces the
// file in one rename, which inotify tells; the file is read at each one, so a report that is soon
// replaced is still seen.
class StateReports {
public:
    explicit StateReports(fs::path state) : _state(std::move(state)) {
        _watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (_watch < 0 || inotify_add_watch(_watch, _state.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            throw std::runtime_error("inotify");
        }
        _reader = std::thread([this] { read_reports(); });
    }
    ~StateReports() {
        _stop = true;
        _reader.join();
        close(_watch);
    }
    StateReports(const StateReports&) = delete;
    StateReports& operator=(const StateReports&) = delete;

    std::vector<Stage> seen() const {
        const std::lock_guard lock(_mutex);
        return _seen;
    }
    // Whether the last report is `wanted` within `timeout`.
    bool wait_for(const Stage& wanted, std::chrono::milliseconds timeout = 20s) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                const std::lock_guard lock(_mutex);
                if (!_seen.empty() && _seen.back() == wanted) return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Whether any report so far, or within `timeout`, has this stage.
    bool wait_for_stage(std::string_view stage, std::chrono::milliseconds timeout = 20s) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                const std::lock_guard lock(_mutex);
                for (const Stage& seen : _seen) {
                    if (seen.stage == stage) return true;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    void read_reports() {
        alignas(inotify_event) char events[4096];
        while (!_stop) {
            pollfd ready{_watch, POLLIN, 0};
            if (poll(&ready, 1, 20) > 0) {
                while (read(_watch, events, sizeof events) > 0) {
                }
            }
            look();
        }
        look();
    }
    void look() {
        Json record;
        try {
            record = read_json_file(_state);
        } catch (...) {
            return;  // not written yet
        }
        const Stage now{record.value("stage", ""), record.value("detail", "")};
        const std::lock_guard lock(_mutex);
        // A report equal to the last one is written again only by a new load of the same page,
        // which these pages never have.
        if (_seen.empty() || !(_seen.back() == now)) _seen.push_back(now);
    }

    fs::path _state;
    int _watch = -1;
    std::atomic<bool> _stop = false;
    mutable std::mutex _mutex;
    std::vector<Stage> _seen;
    std::thread _reader;
};

constexpr unsigned long link_colour = 0x2a9d8f;

// A page whose whole area is one element of the link's colour, so that a click anywhere hits it.
std::string full_page(std::string_view title, std::string_view element) {
    return "<!doctype html><html><head><meta charset='utf-8'><title>" + std::string(title) +
           "</title><style>html,body{margin:0;height:100%}#alvo{display:block;width:100%;height:100%;border:0;"
           "background:#2a9d8f;color:#fff;font:32px sans-serif}</style></head><body>" +
           std::string(element) + "</body></html>";
}

std::string asked_for(const testing_support::LoopbackServer& server) {
    std::string paths = "asked for:";
    for (const auto& request : server.requests()) paths += " " + request.path;
    return paths + "; ";
}

std::string plain_page(std::string_view title) {
    return "<!doctype html><html><head><meta charset='utf-8'><title>" + std::string(title) +
           "</title><style>html{background:#fff}</style></head><body><h1>" + std::string(title) + "</h1></body></html>";
}

// A store process showing `address` inside a host window of the test's, with a stand-in for the
// desktop's browser opener on its PATH that notes every address it is handed.
struct StoreVisit {
    explicit StoreVisit(const std::string& address) {
        const fs::path opener = sandbox.root / "bin" / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\necho \"$@\" >> '" << handed_to_browser.string() << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        host = x.create_window(800, 600);
        store = start(test_program, sandbox, xvfb.name(),
                      {"--loja", address, "ORLIM | Vida", std::to_string(host), state.string()});
    }

    // A user's click at a point of the store window, once the page shows `colour` there.
    ::testing::AssertionResult click_at(int x_in_host, int y_in_host, unsigned long colour = link_colour) {
        const auto [left, top] = x.origin(host);
        // A loaded machine (the whole suite at once) can hold the first paint back for seconds.
        if (!x.wait_for_colour(left + x_in_host, top + y_in_host, colour, 30s)) {
            return ::testing::AssertionFailure() << "the page never showed its link; the store's stages: "
                                                 << ::testing::PrintToString(reports.seen()) << "; " << errors_of(sandbox);
        }
        x.click(left + x_in_host, top + y_in_host);
        return ::testing::AssertionSuccess();
    }
    // Off the middle, where a button's label is.
    ::testing::AssertionResult click_the_page() { return click_at(600, 450); }

    Sandbox sandbox;
    Xvfb xvfb;
    XConnection x{xvfb.name()};
    const fs::path state = sandbox.root / "tmp" / "visita.json";
    const fs::path handed_to_browser = sandbox.root / "navegador.txt";
    StateReports reports{state};
    unsigned long host = 0;
    std::unique_ptr<Process> store;
};

// The first page's load is cut short by the next navigation, while the server holds back part of
// it: the store's stage goes from "attached" to the second page's "loaded", never to "error", and
// the cut page is never reported as loaded.
TEST(StoreVisit, ALoadCutShortByTheNextNavigationIsNoFailure) {
    struct Case {
        std::string name;
        std::string first_page;  // a part of it, or a resource of it, never comes
        bool click;              // the user follows the link; else the page's own script does
    };
    const std::vector<Case> cases = {
        // The page is all there, but an image of it is held back: a user's click on its link.
        {"a click while an image loads",
         full_page("Primeira página", "<a id='alvo' href='/segunda'>Seguir</a><img src='/imagem-lenta.png' alt=''>"),
         true},
        // The page itself is held back after its beginning, whose script moves on.
        {"a script while the page loads",
         "<!doctype html><html><head><meta charset='utf-8'><title>Primeira página</title>"
         "<script>location.assign('/segunda')</script></head><body>" +
             std::string(2048, ' '),
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testing_support::Event image_asked;  // outlives the server's handlers
        testing_support::LoopbackServer server;
        server.routes().Get("/primeira", [&](const httplib::Request&, httplib::Response& response) {
            const std::string beginning = test.first_page;
            if (test.click) return response.set_content(beginning, "text/html; charset=utf-8");
            // A length is given: the server compresses streams of unknown length, which would
            // hold back the beginning too.
            response.set_content_provider(beginning.size() + 1024, "text/html; charset=utf-8",
                                          [&server, beginning](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset == 0) sink.write(beginning.data(), beginning.size());
                                              server.shutdown.wait_for(60s);  // the rest never comes
                                              return false;
                                          });
        });
        server.routes().Get("/imagem-lenta.png", [&](const httplib::Request&, httplib::Response& response) {
            image_asked.set();
            server.shutdown.wait_for(60s);
            response.status = 404;
        });
        server.routes().Get("/segunda", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(plain_page("Segunda página"), "text/html; charset=utf-8");
        });
        server.start();

        StoreVisit visit(server.url("/primeira"));
        if (test.click) {
            ASSERT_TRUE(visit.reports.wait_for_stage("attached")) << errors_of(visit.sandbox);
            ASSERT_TRUE(image_asked.wait_for(20s)) << errors_of(visit.sandbox);
            ASSERT_TRUE(visit.click_the_page());
        }
        EXPECT_TRUE(visit.reports.wait_for({"loaded", "Segunda página"})) << asked_for(server)
            << ::testing::PrintToString(visit.reports.seen()) << errors_of(visit.sandbox);
        for (const Stage& seen : visit.reports.seen()) {
            EXPECT_NE(seen.stage, "error") << seen;
            EXPECT_NE(seen, (Stage{"loaded", "Primeira página"}));
        }
        EXPECT_TRUE(visit.store->running());
        visit.x.destroy(visit.host);
        EXPECT_EQ(visit.store->wait_for_exit(2s), std::optional<int>(0)) << errors_of(visit.sandbox);
    }
}

// A page that did load is loaded, however its load ended: a shop's bot check answering 503, and a
// page that stops its own load (window.stop()) while the rest of it is still to come.
TEST(StoreVisit, APageThatDidLoadIsLoadedWhateverItsStatusOrItsStop) {
    struct Case {
        std::string name;
        int status;
        std::string beginning;  // the rest of the page never comes when `held` is true
        bool held;
    };
    const std::vector<Case> cases = {
        {"a bot check's 503", 503, plain_page("Verificando o navegador"), false},
        {"window.stop()", 200,
         "<!doctype html><html><head><meta charset='utf-8'><title>Verificando o navegador</title></head><body>"
         "<h1>Um momento</h1><script>setTimeout(() => window.stop(), 300)</script>" +
             std::string(2048, ' '),
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testing_support::LoopbackServer server;
        server.routes().Get("/loja", [&](const httplib::Request&, httplib::Response& response) {
            response.status = test.status;
            if (!test.held) return response.set_content(test.beginning, "text/html; charset=utf-8");
            const std::string beginning = test.beginning;
            response.set_content_provider(beginning.size() + 1024, "text/html; charset=utf-8",
                                          [&server, beginning](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset == 0) sink.write(beginning.data(), beginning.size());
                                              server.shutdown.wait_for(60s);
                                              return false;
                                          });
        });
        server.start();
        StoreVisit visit(server.url("/loja"));
        EXPECT_TRUE(visit.reports.wait_for({"loaded", "Verificando o navegador"})) << asked_for(server)
            << ::testing::PrintToString(visit.reports.seen()) << errors_of(visit.sandbox);
        for (const Stage& seen : visit.reports.seen()) EXPECT_NE(seen.stage, "error") << seen;
        visit.x.destroy(visit.host);
        EXPECT_EQ(visit.store->wait_for_exit(2s), std::optional<int>(0)) << errors_of(visit.sandbox);
    }
}

// A link to something the store window does not show (a type of file it does not know): the
// engine drops that load by its policy and the page stays, which is no failure; the next link
// followed loads as usual.
TEST(StoreVisit, ALinkToWhatTheEngineDoesNotShowIsNoFailure) {
    testing_support::LoopbackServer server;
    server.routes().Get("/loja", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            "<!doctype html><html><head><meta charset='utf-8'><title>Loja de teste</title><style>"
            "html,body{margin:0;height:100%}a{display:block;height:50%}</style></head><body>"
            "<a href='/arquivo' style='background:#2a9d8f'>Arquivo</a><a href='/segunda' style='background:#e76f51'>"
            "Seguir</a></body></html>",
            "text/html; charset=utf-8");
    });
    server.routes().Get("/arquivo", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("nada para mostrar", "application/x-tolvane-teste");
    });
    server.routes().Get("/segunda", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(plain_page("Segunda página"), "text/html; charset=utf-8");
    });
    server.start();

    StoreVisit visit(server.url("/loja"));
    ASSERT_TRUE(visit.reports.wait_for({"loaded", "Loja de teste"})) << errors_of(visit.sandbox);
    ASSERT_TRUE(visit.click_at(600, 150));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (asked_for(server).find("/arquivo") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(asked_for(server).find("/arquivo"), std::string::npos) << asked_for(server);
    // Whether the engine has dropped that load by now or this click stops it, neither is a failure.
    ASSERT_TRUE(visit.click_at(600, 450, 0xe76f51));
    EXPECT_TRUE(visit.reports.wait_for({"loaded", "Segunda página"}))
        << ::testing::PrintToString(visit.reports.seen()) << asked_for(server) << errors_of(visit.sandbox);
    for (const Stage& seen : visit.reports.seen()) EXPECT_NE(seen.stage, "error") << seen;
    EXPECT_FALSE(fs::exists(visit.handed_to_browser));
    visit.x.destroy(visit.host);
    EXPECT_EQ(visit.store->wait_for_exit(2s), std::optional<int>(0)) << errors_of(visit.sandbox);
}

// A link with a target and a script's window.open, each clicked by the user: the page loads in
// the store window itself. No other window shows and nothing is handed to the desktop's browser.
TEST(StoreVisit, ALinkForANewWindowOpensInTheStoreWindow) {
    struct Case {
        std::string name, element, path, title;
    };
    const std::vector<Case> cases = {
        {"target=_blank", "<a id='alvo' href='/nova' target='_blank'>Abrir</a>", "/nova", "Página nova"},
        {"window.open", "<button id='alvo' type='button' onclick=\"window.open('/aberta', 'outra')\">Abrir</button>",
         "/aberta", "Página aberta"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testing_support::LoopbackServer server;
        server.routes().Get("/loja", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content(full_page("Loja de teste", test.element), "text/html; charset=utf-8");
        });
        server.routes().Get(test.path, [&](const httplib::Request&, httplib::Response& response) {
            response.set_content(plain_page(test.title), "text/html; charset=utf-8");
        });
        server.start();

        StoreVisit visit(server.url("/loja"));
        ASSERT_TRUE(visit.reports.wait_for({"loaded", "Loja de teste"})) << errors_of(visit.sandbox);
        const std::vector<unsigned long> shown = visit.x.shown_windows();
        ASSERT_TRUE(visit.click_the_page());
        EXPECT_TRUE(visit.reports.wait_for({"loaded", test.title}))
            << ::testing::PrintToString(visit.reports.seen()) << errors_of(visit.sandbox);
        // The new page is in the store window, which is still the host's only child.
        const auto [left, top] = visit.x.origin(visit.host);
        EXPECT_TRUE(visit.x.wait_for_colour(left + 600, top + 450, 0xffffff));
        EXPECT_EQ(visit.x.wait_for_children(visit.host), (std::vector<std::pair<int, int>>{{800, 600}}));
        EXPECT_EQ(visit.x.shown_windows(), shown);
        EXPECT_FALSE(fs::exists(visit.handed_to_browser));
        std::size_t asked = 0;
        for (const auto& request : server.requests()) asked += request.path == test.path ? 1 : 0;
        EXPECT_EQ(asked, 1u);
        EXPECT_TRUE(visit.store->running());
        visit.x.destroy(visit.host);
        EXPECT_EQ(visit.store->wait_for_exit(2s), std::optional<int>(0)) << errors_of(visit.sandbox);
    }
}

// Only web pages are followed into the store window: a new window asked for a file of this
// computer is not opened at all (the engine lets no web page open one, but a load the program
// starts for it would). One click asks for a store page, then for a local file, each in a new
// window: the store page is what the store window shows.
TEST(StoreVisit, ANewWindowForALocalFileIsNotOpened) {
    TempFolder local("tolvane-e2e-local-");
    const fs::path file = local.path() / "local.html";
    std::ofstream(file) << plain_page("Arquivo local");
    testing_support::LoopbackServer server;
    server.routes().Get("/loja", [&](const httplib::Request&, httplib::Response& response) {
        const std::string element = "<button id='alvo' type='button' onclick=\"window.open('/nova'); window.open('file://" +
                                    file.string() + "')\">Abrir</button>";
        response.set_content(full_page("Loja de teste", element), "text/html; charset=utf-8");
    });
    server.routes().Get("/nova", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(plain_page("Página nova"), "text/html; charset=utf-8");
    });
    server.start();

    StoreVisit visit(server.url("/loja"));
    ASSERT_TRUE(visit.reports.wait_for({"loaded", "Loja de teste"})) << errors_of(visit.sandbox);
    const std::vector<unsigned long> shown = visit.x.shown_windows();
    ASSERT_TRUE(visit.click_the_page());
    EXPECT_TRUE(visit.reports.wait_for({"loaded", "Página nova"}))
        << ::testing::PrintToString(visit.reports.seen()) << errors_of(visit.sandbox);
    for (const Stage& seen : visit.reports.seen()) EXPECT_NE(seen, (Stage{"loaded", "Arquivo local"}));
    EXPECT_EQ(visit.x.shown_windows(), shown);
    visit.x.destroy(visit.host);
    EXPECT_EQ(visit.store->wait_for_exit(2s), std::optional<int>(0)) << errors_of(visit.sandbox);
}

}  // namespace
}  // namespace tolvane::e2e
