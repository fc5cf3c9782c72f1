// Downloading and installing an offered update against a real HTTPS server on 127.0.0.1: the
// verified file, the progress, the refusals, every way a download can fail (none of which may
// leave or replace an installer of that version), and the checks before the installer starts.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/failure.h"
#include "core/utf8.h"
#include "platform/platform.h"
#include "loopback_pki.h"
#include "updater_harness.h"

namespace tolvane::testing_support {
namespace {

namespace fs = std::filesystem;
using updater::Updater;

constexpr const char* integrity_failure = "O download não passou na verificação de integridade. Tente novamente.";
constexpr const char* not_downloaded = "Baixe e verifique a atualização antes de instalar.";
constexpr const char* installer_changed = "O instalador foi alterado. Baixe a atualização novamente.";

Json ok_result() { return Json{{"ok", true}}; }
Json error_result(std::string_view text) { return Json{{"error", text}}; }

std::string sample_body(std::size_t size) {
    std::string body(size, '\0');
    std::uint32_t x = 2463534242U;
    for (char& c : body) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return body;
}

// Lets a test hold a body between pieces: the server sends piece n (from 0) once n + 1 are allowed.
class Pacer {
public:
    void allow_next() {
        {
            const std::lock_guard lock(_mutex);
            ++_allowed;
        }
        _changed.notify_all();
    }
    void wait_for_turn(std::size_t piece, Event& shutdown) {
        std::unique_lock lock(_mutex);
        while (_allowed <= piece) {
            if (shutdown.wait_for(std::chrono::milliseconds(0))) return;
            _changed.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::size_t _allowed = 0;
};

// The update server: "/manifest.json", the installer at "/setup.exe", a paced installer at
// "/paced", one cut short at "/cut", one that stalls at "/stall", and "/moved", a redirect to
// another host name.
class UpdateSite {
public:
    UpdateSite() : server(test_pki().server) {
        auto& routes = server.routes();
        routes.Get("/manifest.json", [this](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard lock(_mutex);
            response.set_content(_manifest, "application/json");
        });
        routes.Get("/setup.exe", [this](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard lock(_mutex);
            response.status = _status;
            if (_status == 200) response.set_content(installer, "application/octet-stream");
        });
        routes.Get("/paced", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(installer.size(), "application/octet-stream",
                                          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                std::size_t start = 0;
                for (std::size_t piece = 0; piece < pieces.size(); ++piece) {
                    if (offset == start) {
                        pacer.wait_for_turn(piece, server.shutdown);
                        return sink.write(installer.data() + start, pieces[piece]);
                    }
                    start += pieces[piece];
                }
                return false;
            });
        });
        routes.Get("/cut", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(installer.size(), "application/octet-stream",
                                          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset > 0) return false;  // the connection ends before the promised length
                return sink.write(installer.data(), installer.size() / 2);
            });
        });
        routes.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(installer.size(), "application/octet-stream",
                                          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset > 0) server.shutdown.wait_for(std::chrono::seconds(60));
                return sink.write(installer.data(), installer.size() / 2);
            });
        });
        // 100 bytes every 200 ms, each piece well within the time-out, for 30 seconds.
        routes.Get("/trickle", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(150 * 100, "application/octet-stream",
                                          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (server.shutdown.wait_for(std::chrono::milliseconds(200))) return false;
                return sink.write(installer.data() + offset % installer.size(), 100);
            });
        });
        routes.Get("/moved", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(server.url("/setup.exe", "localhost"), 302);
        });
        server.start();
    }

    void serve_manifest(const Json& manifest) {
        const std::lock_guard lock(_mutex);
        _manifest = compact_json(manifest);
    }
    void serve_status(int status) {
        const std::lock_guard lock(_mutex);
        _status = status;
    }
    // Offers `installer` (as found at `path`) through a check.
    void offer(Updater& updater, const std::string& path = "/setup.exe", const std::function<void(Json&)>& change = {}) {
        Json manifest = manifest_for(installer, path.starts_with("https:") ? path : server.url(path));
        if (change) change(manifest);
        serve_manifest(manifest);
        ASSERT_EQ(updater.check()["available"], true);
    }

    std::string installer = sample_body(1 << 20 | 7);  // several blocks, the last one short
    std::vector<std::size_t> pieces;
    Pacer pacer;
    LoopbackServer server;

private:
    std::mutex _mutex;
    std::string _manifest;
    int _status = 200;
};

// Polls the progress until `percent`, or gives up after ten seconds.
bool wait_for_percent(const Updater& updater, int percent) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
        if (updater.state.load()->percent == percent) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(UpdaterDownload, StoresTheVerifiedInstallerAndStartsItWithTheTwoSwitches) {
    struct Case {
        const char* name;
        bool capital_digest;
        const char* left_before;  // an earlier installer of this version and a stale part file
    };
    const Case cases[] = {{"lower-case digest", false, nullptr},
                          {"upper-case digest", true, nullptr},
                          {"over an earlier download", false, "versão anterior"}};
    for (const Case& c : cases) {
        UpdateSite site;
        UpdaterHarness harness(site.server.url("/manifest.json"));
        Updater& updater = harness.build(trusting_options());
        if (c.left_before != nullptr) {
            fs::create_directories(harness.installer().parent_path());
            harness.data_folder.write("Atualizacoes/Tolvane-Setup-1.2.0.exe", c.left_before);
            harness.data_folder.write("Atualizacoes/Tolvane-Setup-1.2.0.part", sample_body(3 << 20));
        }
        site.offer(updater, "/setup.exe", [&](Json& manifest) {
            if (c.capital_digest) manifest["sha256"] = ascii_upper(manifest["sha256"].get<std::string>());
        });
        const std::string digest = updater.offer.load()->sha256;

        EXPECT_EQ(updater.download(), (Json{{"ok", true}, {"version", "1.2.0"}})) << c.name;
        EXPECT_EQ(read_text(harness.installer()), site.installer) << c.name;
        EXPECT_FALSE(fs::exists(harness.part())) << c.name;
        EXPECT_EQ(updater.state.load()->to_json(), Json::parse(R"({"phase":"ready","percent":100})")) << c.name;
        const auto ready = updater.ready.load();
        ASSERT_NE(ready, nullptr);
        EXPECT_EQ(ready->path, harness.installer());
        EXPECT_EQ(ready->sha256, digest);
        // Runnable by the user it belongs to, and by nobody else.
        EXPECT_EQ(fs::status(harness.installer()).permissions() & fs::perms::all, fs::perms::owner_all) << c.name;

        EXPECT_EQ(updater.install(), ok_result()) << c.name;
        EXPECT_EQ(updater.install(), ok_result()) << c.name;  // checked and started again
        const std::vector<StartedProgram> started = harness.started();
        ASSERT_EQ(started.size(), 2U);
        for (const StartedProgram& program : started) {
            EXPECT_EQ(program.program, harness.installer());
            EXPECT_EQ(program.arguments, (std::vector<std::string>{"/SP-", "/CLOSEAPPLICATIONS"}));
        }
        const std::vector<SeenRequest> requests = site.server.requests();
        ASSERT_EQ(requests.size(), 2U);
        EXPECT_EQ(requests[1].path, "/setup.exe");
        EXPECT_EQ(requests[1].headers.find("User-Agent")->second, "ORLIM-Tolvane/1.0.0");
        EXPECT_EQ(requests[1].headers.find("Cache-Control")->second, "no-cache");
        EXPECT_EQ(requests[1].headers.count("Accept-Encoding"), 0U);
    }
}

TEST(UpdaterDownload, ReportsProgressAfterEveryBlockAndHundredOnlyOnceVerified) {
    struct Case {
        std::vector<std::size_t> pieces;
        std::vector<int> percents;  // after each piece but the last
    };
    const Case cases[] = {{{1, 1, 1}, {33, 66}}, {{999, 1}, {99}}, {{500, 250, 250}, {50, 75}}};
    for (const Case& c : cases) {
        UpdateSite site;
        std::size_t total = 0;
        for (const std::size_t piece : c.pieces) total += piece;
        site.installer = sample_body(total);
        site.pieces = c.pieces;
        UpdaterHarness harness(site.server.url("/manifest.json"));
        Updater& updater = harness.build(trusting_options());
        site.offer(updater, "/paced");

        Json result;
        std::thread download([&] { result = updater.download(); });
        for (const int percent : c.percents) {
            site.pacer.allow_next();
            EXPECT_TRUE(wait_for_percent(updater, percent)) << percent;
            EXPECT_EQ(updater.state.load()->phase, "downloading");
        }
        site.pacer.allow_next();
        download.join();
        EXPECT_EQ(result, (Json{{"ok", true}, {"version", "1.2.0"}}));
        EXPECT_EQ(updater.state.load()->percent, 100);
    }
}

TEST(UpdaterDownload, RefusesWithoutAnOfferOrWhileAnotherDownloadRunsAndTouchesNothing) {
    UpdateSite site;
    site.installer = sample_body(3);
    site.pieces = {1, 1, 1};
    UpdaterHarness harness(site.server.url("/manifest.json"));
    Updater& updater = harness.build(trusting_options());

    const auto idle = updater.state.load();
    EXPECT_EQ(updater.download(), error_result("Consulte uma atualização disponível primeiro."));
    EXPECT_EQ(updater.state.load(), idle);

    site.offer(updater, "/paced");
    Json first;
    std::thread download([&] { first = updater.download(); });
    site.pacer.allow_next();
    ASSERT_TRUE(wait_for_percent(updater, 33));
    const auto running = updater.state.load();

    EXPECT_EQ(updater.download(), error_result("Já existe um download em andamento."));
    EXPECT_EQ(updater.state.load(), running);
    // A check meanwhile that finds nothing newer clears the offer, but the running download
    // works on its own copy.
    site.serve_manifest(manifest_for("x", site.server.url("/setup.exe"), "1.0.0"));
    EXPECT_EQ(updater.check()["available"], false);
    EXPECT_EQ(updater.install(), error_result(not_downloaded));

    site.pacer.allow_next();
    site.pacer.allow_next();
    download.join();
    EXPECT_EQ(first, (Json{{"ok", true}, {"version", "1.2.0"}}));
    EXPECT_EQ(read_text(harness.installer()), site.installer);
    EXPECT_EQ(updater.offer.load(), nullptr);
}

TEST(UpdaterDownload, AFailedDownloadReportsItsCauseAndNeverLeavesOrReplacesTheInstaller) {
    const std::string stall_message =
        "Falha na comunicação com o servidor de atualização: o servidor não respondeu a tempo.";
    struct Case {
        const char* name;
        std::string path;                        // where the offer points, on the site
        std::function<void(Json&)> change;       // to the manifest
        std::function<void(UpdateSite&, UpdaterHarness&)> prepare;
        std::string message;                     // the whole text, or its start when `prefix`
        bool prefix = false;
        bool earlier_installer_possible = true;  // whether the updates folder can hold one
    };
    const Case cases[] = {
        {"one byte longer", "/setup.exe", [](Json& m) { m["size"] = m["size"].get<int>() - 1; }, {},
         "Tamanho do download não corresponde à atualização."},
        {"one byte shorter", "/setup.exe", [](Json& m) { m["size"] = m["size"].get<int>() + 1; }, {},
         integrity_failure},
        {"wrong digest", "/setup.exe", [](Json& m) { m["sha256"] = sha256_hex("outro"); }, {}, integrity_failure},
        {"empty body", "/setup.exe", [](Json& m) { m["size"] = 1; m["sha256"] = sha256_hex(""); },
         [](UpdateSite& site, UpdaterHarness&) { site.installer.clear(); }, integrity_failure},
        {"not found", "/setup.exe", {}, [](UpdateSite& site, UpdaterHarness&) { site.serve_status(404); },
         "O servidor de atualização respondeu com o status HTTP 404."},
        {"redirect to another host", "/moved", {}, {}, "Redirecionamento fora do canal de atualização."},
        {"cut short", "/cut", {}, {},
         "Falha na comunicação com o servidor de atualização: a conexão foi interrompida."},
        {"stalls", "/stall", {}, {}, stall_message},
        {"updates folder blocked", "/setup.exe", {},
         [](UpdateSite&, UpdaterHarness& harness) { harness.data_folder.write("Atualizacoes", "um arquivo"); },
         "Não foi possível criar a pasta \"", true, false},
        {"part file blocked", "/setup.exe", {},
         [](UpdateSite&, UpdaterHarness& harness) {
             harness.data_folder.make_folder("Atualizacoes/Tolvane-Setup-1.2.0.part/pasta");
         },
         "Não foi possível substituir o arquivo \"", true},
    };
    for (const Case& c : cases) {
        for (const bool earlier : {false, true}) {
            if (earlier && !c.earlier_installer_possible) continue;
            const std::string label = std::string(c.name) + (earlier ? ", over an earlier installer" : "");
            UpdateSite site;
            UpdaterHarness harness(site.server.url("/manifest.json"));
            Updater& updater = harness.build(trusting_options(std::chrono::seconds(1)));
            site.offer(updater, c.path, c.change);
            if (c.prepare) c.prepare(site, harness);
            if (earlier) harness.data_folder.write("Atualizacoes/Tolvane-Setup-1.2.0.exe", "versão anterior");
            const auto offer = updater.offer.load();

            const Json result = updater.download();
            ASSERT_TRUE(result.contains("error")) << label << ": " << result.dump();
            const std::string message = result["error"];
            if (c.prefix) {
                EXPECT_TRUE(message.starts_with(c.message)) << label << ": " << message;
            } else {
                EXPECT_EQ(message, c.message) << label;
            }
            EXPECT_EQ(result.size(), 1U) << label;
            EXPECT_EQ(updater.state.load()->to_json(), (Json{{"phase", "error"}, {"percent", 0}, {"error", message}}))
                << label;
            EXPECT_EQ(updater.ready.load(), nullptr) << label;
            EXPECT_EQ(updater.offer.load(), offer) << label;
            if (earlier) {
                EXPECT_EQ(read_text(harness.installer()), "versão anterior") << label;
            } else {
                EXPECT_FALSE(fs::exists(harness.installer())) << label;
            }
            // A body longer than announced never reaches the disk past the announced size.
            std::error_code ignored;
            if (fs::is_regular_file(harness.part(), ignored)) {
                EXPECT_LE(fs::file_size(harness.part()), static_cast<std::uintmax_t>(offer->size)) << label;
            }
            EXPECT_EQ(updater.install(), error_result(not_downloaded)) << label;
            EXPECT_TRUE(harness.started().empty()) << label;
        }
    }
}

TEST(UpdaterDownload, AFailedDownloadAfterASuccessfulOneWithdrawsTheVerifiedInstaller) {
    UpdateSite site;
    UpdaterHarness harness(site.server.url("/manifest.json"));
    Updater& updater = harness.build(trusting_options());
    site.offer(updater);
    ASSERT_EQ(updater.download()["ok"], true);
    site.serve_status(500);
    EXPECT_TRUE(updater.download().contains("error"));
    EXPECT_EQ(updater.ready.load(), nullptr);
    EXPECT_EQ(updater.install(), error_result(not_downloaded));
    EXPECT_EQ(read_text(harness.installer()), site.installer);  // the verified file stays
    EXPECT_TRUE(harness.started().empty());
}

TEST(UpdaterInstall, ChecksTheInstallerAgainAndStartsNothingWhenItChanged) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> tamper;
    };
    const Case cases[] = {
        {"deleted", [](const fs::path& installer) { fs::remove(installer); }},
        {"one byte appended", [](const fs::path& installer) { std::ofstream(installer, std::ios::app) << 'x'; }},
        {"same size, other bytes",
         [](const fs::path& installer) {
             std::fstream file(installer, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(1000);
             file.put('\x5A' ^ static_cast<char>(file.peek()));
         }},
        {"replaced by a folder",
         [](const fs::path& installer) {
             fs::remove(installer);
             fs::create_directory(installer);
         }},
        // The same bytes, but not the file that was verified: a link could be turned elsewhere.
        {"replaced by a link to a copy",
         [](const fs::path& installer) {
             const fs::path copy = installer.parent_path() / "copia.exe";
             fs::copy_file(installer, copy);
             fs::remove(installer);
             fs::create_symlink(copy, installer);
         }},
        {"replaced by a FIFO",
         [](const fs::path& installer) {
             fs::remove(installer);
             ASSERT_EQ(mkfifo(installer.c_str(), 0700), 0);
         }},
    };
    for (const Case& c : cases) {
        UpdateSite site;
        UpdaterHarness harness(site.server.url("/manifest.json"));
        Updater& updater = harness.build(trusting_options());
        EXPECT_EQ(updater.install(), error_result(not_downloaded)) << c.name;
        site.offer(updater);
        ASSERT_EQ(updater.download()["ok"], true);
        c.tamper(harness.installer());
        EXPECT_EQ(updater.install(), error_result(installer_changed)) << c.name;
        EXPECT_TRUE(harness.started().empty()) << c.name;
    }
}

// The system's hold on the installer, with a change to the file on disk at a chosen moment: after
// the first block of the check, or right before the start.
class MeddledHold final : public platform::HeldProgram {
public:
    MeddledHold(std::unique_ptr<platform::HeldProgram> real, std::function<void()> during_check,
                std::function<void()> before_start)
        : _real(std::move(real)), _during_check(std::move(during_check)), _before_start(std::move(before_start)) {}

    std::size_t read(char* buffer, std::size_t limit) override {
        const std::size_t count = _real->read(buffer, limit);
        if (std::exchange(_first, false) && _during_check) _during_check();
        return count;
    }
    void start(const std::vector<std::string>& arguments) override {
        if (_before_start) _before_start();
        _real->start(arguments);
    }

private:
    std::unique_ptr<platform::HeldProgram> _real;
    std::function<void()> _during_check, _before_start;
    bool _first = true;
};

// The installer is rewritten in place while install() checks it, or after the check and before the
// start. Checked by one path and started by another, the rewritten bytes would run. So with both
// images of the held bytes: the memory file, and the private copy used where memory files are
// refused, which leaves nothing behind once the installer has started.
TEST(UpdaterInstall, WhatStartsIsExactlyWhatWasChecked) {
    TempDir out_folder;
    const fs::path out = out_folder.path() / "executado.txt";
    // A script larger than one block, so that the check reads it in several; the two differ in
    // their first block and their last.
    const auto installer_saying = [&](std::string_view word, char padding) {
        return "#!/bin/sh\necho " + std::string(word) + " \"$@\" > '" + out.string() + "'\nexit 0\n#" +
               std::string(300000, padding) + "\n";
    };
    const std::string original = installer_saying("original", 'x');
    const std::string rewritten = installer_saying("alterado", 'y');
    ASSERT_EQ(original.size(), rewritten.size());

    for (const auto image : {platform::ProgramImage::memory_file, platform::ProgramImage::private_copy})
    for (const bool during_check : {true, false}) {
        const std::string label = std::string(during_check ? "rewritten during the check" : "rewritten before the start") +
                                  (image == platform::ProgramImage::memory_file ? ", memory file" : ", private copy");
        fs::remove(out);
        UpdateSite site;
        site.installer = original;
        UpdaterHarness harness(site.server.url("/manifest.json"));
        harness.start_for_real = true;
        const fs::path installer = harness.installer();
        const auto rewrite = [&] {
            std::ofstream file(installer, std::ios::binary | std::ios::in | std::ios::out);
            file.write(rewritten.data(), static_cast<std::streamsize>(rewritten.size()));
        };
        harness.hold_installer = [&](const fs::path& path) -> std::unique_ptr<platform::HeldProgram> {
            std::unique_ptr<platform::HeldProgram> real = platform::hold_program(path, image);
            if (!real) return nullptr;
            return std::make_unique<MeddledHold>(std::move(real), during_check ? rewrite : std::function<void()>(),
                                                 during_check ? std::function<void()>() : rewrite);
        };
        Updater& updater = harness.build(trusting_options());
        site.offer(updater);
        ASSERT_EQ(updater.download()["ok"], true) << label;

        if (during_check) {
            EXPECT_EQ(updater.install(), error_result(installer_changed)) << label;
            EXPECT_TRUE(harness.started().empty()) << label;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_FALSE(fs::exists(out)) << label;
            continue;
        }
        EXPECT_EQ(updater.install(), ok_result()) << label;
        EXPECT_EQ(read_text(installer), rewritten) << label << ": the file on disk did change";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read_text(out).find('\n') == std::string::npos && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(read_text(out), "original /SP- /CLOSEAPPLICATIONS\n") << label;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(installer.parent_path())) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{installer.filename()}) << label;
    }
}

// Whatever was planted at the names of the updates folder, the download writes a file of its own and
// never through a link.
TEST(UpdaterDownload, NeverWritesThroughWhatIsPlantedInTheUpdatesFolder) {
    struct Case {
        const char* name;
        bool at_part;  // else at the installer's name
        bool fifo;     // else a link to a file of the test's
    };
    const Case cases[] = {{"a link at the part file", true, false},
                          {"a FIFO at the part file", true, true},
                          {"a link at the installer", false, false}};
    for (const Case& c : cases) {
        UpdateSite site;
        UpdaterHarness harness(site.server.url("/manifest.json"));
        Updater& updater = harness.build(trusting_options());
        site.offer(updater);
        const fs::path victim = harness.data_folder.write("alvo.txt", "do teste");
        fs::create_directories(harness.installer().parent_path());
        const fs::path at = c.at_part ? harness.part() : harness.installer();
        if (c.fifo) ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
        else fs::create_symlink(victim, at);

        const std::optional<Json> downloaded =
            finished_within<Json>(std::chrono::seconds(20), [&updater] { return updater.download(); });
        ASSERT_TRUE(downloaded.has_value()) << c.name << ": still downloading";
        EXPECT_EQ(*downloaded, (Json{{"ok", true}, {"version", "1.2.0"}})) << c.name;
        EXPECT_EQ(read_text(victim), "do teste") << c.name;
        EXPECT_EQ(fs::symlink_status(harness.installer()).type(), fs::file_type::regular) << c.name;
        EXPECT_EQ(read_text(harness.installer()), site.installer) << c.name;
        EXPECT_EQ(fs::status(victim).permissions() & fs::perms::owner_exec, fs::perms::none) << c.name;
        EXPECT_EQ(updater.install(), ok_result()) << c.name;
    }
}

// A server that sends a little now and then, each piece within the time-out, cannot hold a
// download for ever: slower than the floor for a whole period, it fails, and the next one may run.
TEST(UpdaterDownload, AServerThatTricklesFailsTheDownloadAndFreesIt) {
    UpdateSite site;
    UpdaterHarness harness(site.server.url("/manifest.json"));
    updater::HttpOptions options = trusting_options();
    options.download = {std::chrono::milliseconds(0), 1024, std::chrono::seconds(1)};
    Updater& updater = harness.build(options);
    site.offer(updater, "/trickle");
    const std::string message =
        "Falha na comunicação com o servidor de atualização: o servidor enviou os dados devagar demais.";
    EXPECT_EQ(updater.download(), error_result(message));
    EXPECT_EQ(updater.state.load()->to_json(), (Json{{"phase", "error"}, {"percent", 0}, {"error", message}}));
    site.offer(updater);
    EXPECT_EQ(updater.download(), (Json{{"ok", true}, {"version", "1.2.0"}}));
}

}  // namespace
}  // namespace tolvane::testing_support
