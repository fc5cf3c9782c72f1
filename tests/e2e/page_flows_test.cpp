// The page's flows in the real program on WebKitGTK, driven as a user drives them: by keyboard
// alone (the check, the search, a status filter, the export through GTK's save dialog and its
// cancel); what a check cannot do, the folder picker and the choice among installations; an
// evidence path copied, a store page in the panel closed with "Fechar loja", and support; the end
// a logout or a `kill` asks for; and an update found on an HTTPS server, refused once for its
// digest, then downloaded with its progress shown and handed to its installer.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/fs_text.h"
#include "core/json_file.h"
#include "core/seller.h"
#include "driver.h"
#include "https_server.h"
#include "page_scripts.h"
#include "running_program.h"
#include "sandbox.h"
#include "updater/sha256.h"

namespace tolvane::e2e {
namespace {

const fs::path cli = fs::path(TOLVANE_BIN_DIR) / "tolvane-cli";

TEST(PageFlows, AKeyboardAloneChecksSearchesFiltersAndExportsThroughTheSaveDialog) {
    Sandbox sandbox;
    make_demo_installation(sandbox.demo());
    Xvfb xvfb;
    XConnection x(xvfb.name());
    RunningProgram app(test_program, sandbox, xvfb, x);
    Page& page = app.page;
    const unsigned long window = app.window;
    x.focus(window);

    // The first run: the welcome's check button, then Enter.
    tab_to(x, page, "welcome-check");
    x.key("Return");
    const Json rows = page.wait_for(painted_rows);
    EXPECT_EQ(rows.value("EP01", ""), "Arquivos encontrados");
    EXPECT_EQ(rows.size(), 113u);
    // The welcome is gone with its button: the keyboard goes on from the result's heading.
    EXPECT_EQ(page.run(focused), "h2");

    // The search by code, typed.
    tab_to(x, page, "search", true);
    x.type("sp04");
    EXPECT_EQ(wait_for_shown_codes(page, "SP04"), "SP04");
    x.key("a", false, true);
    x.key("BackSpace");
    // A status filter, with the space bar.
    tab_to(x, page, "status-filter:Pasta sem confirmação");
    x.key("space");
    EXPECT_EQ(wait_for_shown_codes(page, "GP02"), "GP02");
    EXPECT_EQ(page.run("return document.querySelector('[data-testid=status-filter][data-value=\"Pasta sem confirmação\"]')"
                       ".getAttribute('aria-pressed');"),
              "true");

    // The export: GTK's save dialog, a path typed into its name field, Enter.
    const fs::path saved = sandbox.root / "home" / "minha-colecao.csv";
    tab_to(x, page, "export");
    x.key("Return");
    auto dialog = x.wait_for_window("Salvar planilha");
    ASSERT_TRUE(dialog.has_value()) << errors_of(sandbox);
    x.focus(*dialog);
    // The name field has the focus with the suggested name in it.
    x.key("a", false, true);
    x.type(saved.string());
    x.key("Return");
    EXPECT_EQ(page.wait_for("const n = document.querySelector('[data-testid=notice][data-channel=export] [data-testid=notice-text]');"
                            " return n ? n.textContent : null;"),
              path_to_utf8(saved));
    // The same bytes as the command line's export of the same installation.
    const fs::path expected = sandbox.root / "esperado.csv";
    ASSERT_EQ(run_to_end({cli.string(), "scan", sandbox.demo().string(), "--csv", expected.string()}, 30s).status, 0);
    EXPECT_EQ(read_file_bytes(saved), read_file_bytes(expected));

    // Another export, cancelled with Escape: the notice goes, nothing is written, and the page
    // has the keyboard again.
    x.focus(window);
    EXPECT_EQ(page.run(focused), "export");
    x.key("Return");
    dialog = x.wait_for_window("Salvar planilha");
    ASSERT_TRUE(dialog.has_value());
    x.focus(*dialog);
    x.key("Escape");
    EXPECT_EQ(page.wait_for("return document.querySelector('[data-channel=export]') ? null : 'sem aviso';"), "sem aviso");
    EXPECT_EQ(page.wait_for("return document.getElementById('live').textContent || null;"), "Exportação cancelada.");
    x.focus(window);
    EXPECT_EQ(page.run(focused), "export");

    EXPECT_EQ(app.close(), std::optional<int>(0)) << errors_of(sandbox);
}

TEST(PageFlows, ShowsWhatACheckCannotDoPicksAFolderAndChoosesAmongInstallations) {
    Sandbox sandbox;
    // The last-check record cannot be written where a folder has its name.
    fs::create_directories(sandbox.root / "data" / "Tolvane" / "ultima-verificacao.json");
    Xvfb xvfb;
    XConnection x(xvfb.name());
    RunningProgram app(test_program, sandbox, xvfb, x);
    Page& page = app.page;
    const auto checks_answered = [&](int count) {
        page.wait_for("return Number(document.documentElement.dataset.checksAnswered || 0) >= " + std::to_string(count) + ";");
    };

    // No installation anywhere: the program's own words.
    app.click("welcome-check");
    EXPECT_EQ(page.wait_for(notice_text("check")),
              "Não encontramos o jogo automaticamente. Abra Mais opções e escolha Selecionar instalação.");

    // The folder picker, cancelled: nothing changes.
    const auto open_picker = [&] {
        // The options stay open after a pick.
        if (page.run("return document.querySelector('[data-testid=more-options]').getAttribute('aria-expanded');") != "true") {
            app.click("more-options");
        }
        app.click("select-installation");
        const auto dialog = x.wait_for_window("Selecionar instalação do The Sims 4");
        if (!dialog) throw std::runtime_error("no folder dialog: " + errors_of(sandbox));
        x.focus(*dialog);
        return *dialog;
    };
    open_picker();
    x.key("Escape");
    checks_answered(2);
    EXPECT_EQ(page.wait_for(notice_text("check")), "Nenhuma pasta foi escolhida. Nada foi alterado.");

    // Two installations: the standard folder and Steam's.
    make_demo_installation(sandbox.demo());
    const fs::path steam = sandbox.root / "home" / ".steam" / "steam" / "steamapps" / "common" / "The Sims 4";
    make_demo_installation(steam);

    // Steam's picked in GTK's folder dialog: Ctrl+L opens its location field, the path is typed,
    // the "/" GTK completes is deleted, and Enter chooses the folder. The dialog moves its focus by
    // itself once its first view has loaded, which can swallow keys typed before; until it answers,
    // the path is typed again.
    const unsigned long dialog = open_picker();
    for (int attempt = 0; attempt < 5; ++attempt) {
        x.focus(dialog);
        x.key("l", false, true);
        x.key("a", false, true);  // what an earlier try left in the field
        x.type(steam.string());
        x.key("Delete");
        x.key("Return");
        try {
            page.wait_for("return Number(document.documentElement.dataset.checksAnswered || 0) >= 3;", 2s);
            break;
        } catch (const std::exception&) {
        }
    }
    checks_answered(3);
    EXPECT_EQ(page.wait_for(painted_rows).value("GP02", ""), "Pasta sem confirmação");
    EXPECT_EQ(page.run("return document.querySelector('[data-testid=install-path]').textContent;"), path_to_utf8(steam));
    // The result could not be saved: the page says it will not be remembered.
    EXPECT_EQ(page.run("return document.querySelector('[data-testid=saved-hint]').hidden;"), false);

    // The check without a folder finds both and goes on with Steam's, the one picked last,
    // without asking again.
    app.click("check");
    checks_answered(5);
    EXPECT_EQ(page.run("return document.querySelector('[data-testid=installation-chooser]').open;"), false);
    EXPECT_EQ(page.run("return document.querySelector('[data-testid=install-path]').textContent;"), path_to_utf8(steam));

    // "Trocar instalação" asks, in discovery's order with the one picked last selected; the
    // standard folder is taken.
    if (page.run("return document.querySelector('[data-testid=more-options]').getAttribute('aria-expanded');") != "true") {
        app.click("more-options");
    }
    app.click("choose-installation");
    EXPECT_EQ(page.wait_for("const d = document.querySelector('[data-testid=installation-chooser]');"
                            " return d.open ? [...d.querySelectorAll('[data-testid=installation-option]')]"
                            ".map((b) => b.dataset.path) : null;"),
              Json::array({path_to_utf8(sandbox.demo()), path_to_utf8(steam)}));
    EXPECT_EQ(page.run("return document.activeElement.dataset.path;"), path_to_utf8(steam));
    app.click_at("const b = document.querySelectorAll('[data-testid=installation-option]')[0];"
                 " if (!b) return null; const r = b.getBoundingClientRect();"
                 " return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };");
    checks_answered(7);
    EXPECT_EQ(page.wait_for("const p = document.querySelector('[data-testid=install-path]').textContent;"
                            " return p === " + js_text(path_to_utf8(sandbox.demo())) + " ? p : null;"),
              path_to_utf8(sandbox.demo()));
    EXPECT_EQ(page.wait_for(painted_rows).value("EP01", ""), "Arquivos encontrados");

    EXPECT_EQ(app.close(), std::optional<int>(0)) << errors_of(sandbox);
}

TEST(PageFlows, CopiesAnEvidencePathShowsAStoreInThePanelUntilFecharLojaAndOpensSupport) {
    // The store page: no store site can be reached from here, so the test build's store process
    // opens this one instead of the page the main program checked and handed over.
    testing_support::LoopbackServer store;
    store.routes().Get("/loja", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<!doctype html><html lang='pt-BR'><head><meta charset='utf-8'><title>Loja ORLIM</title></head>"
                             "<body style='margin:0;padding:40px;background:#f4f1ea;color:#1d1d1f;font:22px sans-serif'>"
                             "<h1>The Sims 4 Vida na Cidade</h1><p>Pacote de Expansão</p><p><b>R$ 149,90</b></p>"
                             "<button style='font:inherit;padding:10px 24px'>Comprar</button></body></html>",
                             "text/html; charset=utf-8");
    });
    store.start();

    Sandbox sandbox;
    make_demo_installation(sandbox.demo());
    sandbox.more_environment.push_back("TOLVANE_E2E_STORE_PAGE=" + store.url("/loja"));
    Xvfb xvfb;
    XConnection x(xvfb.name());
    RunningProgram app(test_program, sandbox, xvfb, x);
    Page& page = app.page;
    const auto in_row = [](const std::string& code, const std::string& testid) {
        return "const b = document.querySelector('[data-testid=row][data-code=" + code + "] [data-testid=" + testid + "]');"
               " if (!b || b.offsetParent === null) return null; b.scrollIntoView({ block: 'center' });"
               " const r = b.getBoundingClientRect();"
               " return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };";
    };
    app.click_at(check_button);
    page.wait_for(painted_rows);

    // The evidence path, copied with its button, is on the system's clipboard.
    const Json evidence = page.run("return document.querySelector('[data-testid=row][data-code=EP01] [data-testid=row-evidence]').textContent;");
    ASSERT_NE(evidence, "");
    app.click_at(in_row("EP01", "copy-evidence"));
    EXPECT_EQ(page.wait_for("const t = document.getElementById('live').textContent;"
                            " return t.includes('copi') ? t : null;"),
              "Caminho copiado.");
    EXPECT_EQ(x.clipboard_text(), std::optional<std::string>(evidence.get<std::string>()));

    // The seller's store for EP03: the store process's window inside the panel, the page's own
    // bar above it with the pack's name.
    app.click_at(in_row("EP03", "store-orlim"));
    EXPECT_EQ(page.wait_for("const b = document.querySelector('[data-testid=store-bar]');"
                            " return b.hidden ? null : document.querySelector('[data-testid=store-title]').textContent;"),
              "ORLIM | The Sims 4 Vida na Cidade");
    const auto store_window = x.wait_for_window("Loja interna • ORLIM | The Sims 4 Vida na Cidade");
    ASSERT_TRUE(store_window.has_value()) << errors_of(sandbox);
    EXPECT_EQ(x.parent(x.parent(*store_window)), app.window);
    // The store's page is drawn there: its background shows in the middle of the panel.
    const auto [panel_left, panel_top] = x.origin(x.parent(*store_window));
    EXPECT_TRUE(x.wait_for_colour(panel_left + 400, panel_top + 400, 0xf4f1ea)) << errors_of(sandbox);
    EXPECT_EQ(store.requests().size(), 1u);
    screenshot(xvfb.name(), fs::path(TOLVANE_SCREENSHOT_DIR) / "store-open.png");
    // The page loaded: no notice comes.
    EXPECT_EQ(page.run("return document.querySelector('[data-channel=store]') === null;"), true);

    // "Fechar loja": the panel and the store process go, the list is back with the focus on the
    // button the visit started from.
    app.click_at(element_centre("close-store"));
    EXPECT_EQ(page.wait_for("return document.querySelector('[data-testid=store-bar]').hidden &&"
                            " !document.querySelector('[data-testid=results]').hidden ? 'lista' : null;"),
              "lista");
    EXPECT_EQ(page.wait_for("const e = document.activeElement;"
                            " return e && e.dataset.testid === 'store-orlim' ? e.dataset.code : null;"),
              "EP03");
    EXPECT_TRUE(wait_until_no_store_process(sandbox.root, 15s));

    // Support: the program hands the address to the desktop's opener (here one of the test's
    // that writes down what it was given).
    const fs::path opened = sandbox.root / "aberto.txt";
    write_file_directly(sandbox.root / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s' \"$*\" > " + opened.string() + "\n");
    fs::permissions(sandbox.root / "bin" / "xdg-open", fs::perms::owner_all);
    app.click_at(element_centre("support"));
    EXPECT_EQ(page.wait_for(notice_text("support")),
              "O endereço do atendimento da ORLIM GAMES foi entregue ao navegador do computador.");
    for (int i = 0; i < 200 && !fs::exists(opened); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read_file_bytes(opened), seller::support_url);

    EXPECT_EQ(app.close(), std::optional<int>(0)) << errors_of(sandbox);
}

// What the program has under way when the system asks it to end.
enum class Under { start, nothing, store_visit, folder_dialog };

// Whether the process's main thread sleeps in poll() with a time-out other than zero: GLib's loop
// with nothing to do, wx's idle work included (wx keeps an idle source, polled with no wait, as
// long as it has any). Linux on x86-64, where poll is system call 7.
bool main_loop_sleeps(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, fds, count, timeout;
    return file >> number >> fds >> count >> timeout && number == "7" && timeout != "0x0";
}

// A logout (SIGHUP), a `kill` (SIGTERM), Ctrl-C (SIGINT) or Ctrl-\ (SIGQUIT) in the terminal end the
// program as a user's close of its window does: exit 0, the UI temp folder gone, the window's place
// recorded, and no store process left; also when the signal comes while the program is still
// starting, and while a dialog of its own is open.
TEST(PageFlows, ALogoutOrAKillEndsTheProgramAsClosingItsWindowDoes) {
    testing_support::LoopbackServer store;
    store.routes().Get("/loja", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<!doctype html><title>Loja ORLIM</title><body style='background:#f4f1ea'>Loja</body>",
                             "text/html; charset=utf-8");
    });
    store.start();
    Xvfb xvfb;
    XConnection x(xvfb.name());
    struct Case {
        int signal;
        Under under;
        std::string name;
    };
    const std::vector<Case> cases = {
        {SIGTERM, Under::start, "SIGTERM while starting"},
        {SIGHUP, Under::start, "SIGHUP while starting"},
        {SIGTERM, Under::nothing, "SIGTERM with nothing else going on"},
        {SIGTERM, Under::store_visit, "SIGTERM with a store visit open"},
        {SIGHUP, Under::store_visit, "SIGHUP with a store visit open"},
        {SIGTERM, Under::folder_dialog, "SIGTERM with the folder dialog open"},
        {SIGINT, Under::start, "SIGINT while starting"},
        {SIGQUIT, Under::start, "SIGQUIT while starting"},
        {SIGINT, Under::nothing, "SIGINT with nothing else going on"},
        {SIGQUIT, Under::nothing, "SIGQUIT with nothing else going on"},
        {SIGQUIT, Under::store_visit, "SIGQUIT with a store visit open"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Sandbox sandbox;
        sandbox.more_environment.push_back("TOLVANE_E2E_STORE_PAGE=" + store.url("/loja"));
        std::unique_ptr<Process> ending;
        std::optional<RunningProgram> app;
        if (test.under == Under::start) {
            // The shipped program; the signal comes as soon as its UI temp folder exists, before
            // its window's loop runs.
            ending = start(program, sandbox, xvfb.name());
            const auto deadline = std::chrono::steady_clock::now() + 15s;
            while (ui_temp_folders(sandbox).empty() && ending->running() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            ASSERT_EQ(ui_temp_folders(sandbox).size(), 1u) << errors_of(sandbox);
            kill(ending->pid(), test.signal);
        } else {
            app.emplace(test_program, sandbox, xvfb, x);
            if (test.under == Under::nothing) {
                // The page's start is over (its update check has failed) and the loop has gone
                // quiet: no event of wx's own would come after the signal's.
                app->page.wait_for("return document.querySelector('[data-testid=update-status]')"
                                   ".textContent.includes('canal de atualizações');");
                const auto deadline = std::chrono::steady_clock::now() + 10s;
                while (!main_loop_sleeps(app->process->pid()) && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(5ms);
                }
                ASSERT_TRUE(main_loop_sleeps(app->process->pid()));
            } else if (test.under == Under::store_visit) {
                EXPECT_EQ(app->page.run("return await window.tolvane.call('open_store', 'EP01', 'orlim');"),
                          (Json{{"ok", true}}));
                const auto shown = x.wait_for_window("Loja interna • ORLIM | The Sims 4 Ao Trabalho");
                ASSERT_TRUE(shown.has_value()) << errors_of(sandbox);
                EXPECT_EQ(x.parent(x.parent(*shown)), app->window);
                ASSERT_FALSE(store_processes(sandbox.root).empty());
            } else {
                app->click("more-options");
                app->click("select-installation");
                ASSERT_TRUE(x.wait_for_window("Selecionar instalação do The Sims 4").has_value()) << errors_of(sandbox);
            }
            kill(app->process->pid(), test.signal);
        }
        Process& process = ending ? *ending : *app->process;
        EXPECT_EQ(process.wait_for_exit(15s), std::optional<int>(0)) << errors_of(sandbox);
        EXPECT_TRUE(ui_temp_folders(sandbox).empty());
        EXPECT_TRUE(wait_until_no_store_process(sandbox.root, 15s));
        // Written as the window closes, which a signal that killed the process would skip.
        if (test.under != Under::start) {
            EXPECT_TRUE(fs::is_regular_file(sandbox.root / "data" / "Tolvane" / "janela.json"));
        }
    }
}

// A copy of the test build's program folder whose update settings name `manifest_url`.
fs::path program_folder_for_updates(const Sandbox& sandbox, const std::string& manifest_url) {
    const fs::path folder = sandbox.root / "programa";
    fs::create_directories(folder);
    for (const char* shipped : {"index.html", "css", "js", "img", "app.ico", "catalogo.json", "lojas.json", "version.json"}) {
        const fs::path from = fs::path(TOLVANE_BIN_DIR) / shipped;
        if (fs::exists(from)) fs::copy(from, folder / shipped, fs::copy_options::recursive);
    }
    fs::copy_file(test_program, folder / "tolvane");
    write_file_directly(folder / "updates.json",
                        compact_json(Json{{"manifest_url", manifest_url}, {"download_hosts", Json::array({"127.0.0.1"})}}));
    return folder;
}

std::string hex_sha256(const std::string& bytes) {
    updater::Sha256 digest;
    digest.update(bytes);
    return digest.hex_digest();
}

TEST(PageFlows, AnUpdateIsFoundRefusedForItsDigestThenDownloadedWithProgressAndHandedToItsInstaller) {
    using testing_support::CertificateAuthority;
    using testing_support::Event;
    using testing_support::LoopbackServer;

    // The installer: a script that writes down the arguments it was started with beside the
    // downloaded file (what runs is the verified copy, so its own name is no path to that folder);
    // the comment after its end gives the download a size worth showing progress for.
    const std::string installer =
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$LOCALAPPDATA/Tolvane/Atualizacoes/Tolvane-Setup-9.9.9.exe.argumentos\"\n"
        "exit 0\n" +
                                  std::string(4 * 1024 * 1024, '#') + "\n";
    const CertificateAuthority authority("Tolvane e2e");
    const auto identity = authority.issue("IP:127.0.0.1");
    LoopbackServer server(identity);
    std::mutex mutex;
    std::string digest = std::string(64, '0');  // wrong at first
    Event halfway_seen;
    server.routes().Get("/manifest.json", [&](const httplib::Request&, httplib::Response& response) {
        const std::lock_guard lock(mutex);
        const Json manifest{{"version", "9.9.9"},
                            {"download_url", server.url("/Tolvane-Setup-9.9.9.exe")},
                            {"sha256", digest},
                            {"size", installer.size()},
                            {"notes", Json::array({"Verificação mais rápida", "Novos pacotes no catálogo"})},
                            {"system", "linux"}};  // the installer is a script: an offer for this program
        response.set_content(manifest.dump(), "application/json");
    });
    server.routes().Get("/Tolvane-Setup-9.9.9.exe", [&](const httplib::Request&, httplib::Response& response) {
        const bool right = [&] {
            const std::lock_guard lock(mutex);
            return digest == hex_sha256(installer);
        }();
        // The second download stops halfway until the test has seen its progress.
        response.set_content_provider(installer.size(), "application/octet-stream",
                                      [&, right](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            const std::size_t half = installer.size() / 2;
            if (right && offset == half) halfway_seen.wait_for(std::chrono::seconds(30));
            const std::size_t end = offset < half ? half : installer.size();
            return sink.write(installer.data() + offset, end - offset);
        });
    });
    server.start();

    Sandbox sandbox;
    const fs::path authority_file = sandbox.root / "autoridade.pem";
    write_file_directly(authority_file, authority.pem());
    sandbox.more_environment.push_back("TOLVANE_E2E_AUTHORITY=" + authority_file.string());
    const fs::path folder = program_folder_for_updates(sandbox, server.url("/manifest.json"));
    Xvfb xvfb;
    XConnection x(xvfb.name());
    RunningProgram app(folder / "tolvane", sandbox, xvfb, x);
    Page& page = app.page;
    const auto text_of = [&](const std::string& id) { return "return document.getElementById('" + id + "').textContent;"; };

    // The check at start finds the offer: the banner with the version and its notes.
    EXPECT_EQ(page.wait_for("const b = document.querySelector('[data-testid=update-banner]');"
                            " return b.hidden ? null : b.dataset.phase;"),
              "available");
    EXPECT_EQ(page.run(text_of("update-title")), "Nova versão 9.9.9 disponível");
    EXPECT_EQ(page.run("return [...document.querySelectorAll('[data-testid=update-notes] li')].map((li) => li.textContent);"),
              Json::array({"Verificação mais rápida", "Novos pacotes no catálogo"}));
    EXPECT_EQ(page.run(text_of("update-status")), "Nova versão 9.9.9 disponível.");
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.headers.find("User-Agent")->second, "ORLIM-Tolvane/1.0.0") << request.path;
    }

    // The offer's digest does not match what arrives: the page says so and offers a new try.
    app.click("update-download");
    EXPECT_EQ(page.wait_for("const b = document.querySelector('[data-testid=update-banner]');"
                            " return b.dataset.phase === 'failed' ? b.dataset.phase : null;"),
              "failed");
    EXPECT_EQ(page.run(text_of("update-message")), "O download não passou na verificação de integridade. Tente novamente.");
    const fs::path updates = sandbox.root / "data" / "Tolvane" / "Atualizacoes";
    EXPECT_FALSE(fs::exists(updates / "Tolvane-Setup-9.9.9.exe"));

    // The publisher mends the manifest; the user looks again and downloads again.
    {
        const std::lock_guard lock(mutex);
        digest = hex_sha256(installer);
    }
    const auto manifest_requests = [&] {
        int count = 0;
        for (const auto& request : server.requests()) count += request.path == "/manifest.json";
        return count;
    };
    app.click("update-check");
    for (int i = 0; i < 500 && manifest_requests() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(manifest_requests(), 2);
    page.wait_for("return document.querySelector('[data-testid=update-check]').getAttribute('aria-busy') === null;");
    app.click("update-retry");
    const Json percent = page.wait_for(R"js(
        const p = Number(document.querySelector('[data-testid=update-progress]').getAttribute('aria-valuenow'));
        return p > 0 && p < 100 ? p : null;
    )js");
    EXPECT_EQ(page.run(text_of("update-percent")), std::to_string(percent.get<int>()) + "%");
    EXPECT_EQ(page.run(text_of("update-title")), "Baixando a versão 9.9.9");
    // The bar's fill has grown to its share of the track.
    EXPECT_NEAR(page.wait_for(R"js(
        const fill = document.getElementById('update-progress-fill').getBoundingClientRect().width;
        const track = document.querySelector('[data-testid=update-progress]').getBoundingClientRect().width;
        return fill > 0 && !document.getAnimations().length ? (fill * 100) / track : null;
    )js").get<double>(), percent.get<double>(), 1.0);
    screenshot(xvfb.name(), fs::path(TOLVANE_SCREENSHOT_DIR) / "update-download.png");
    halfway_seen.set();

    EXPECT_EQ(page.wait_for("const b = document.querySelector('[data-testid=update-banner]');"
                            " return b.dataset.phase === 'ready' ? b.dataset.phase : null;"),
              "ready");
    EXPECT_EQ(page.run(text_of("update-percent")), "100%");
    EXPECT_EQ(read_file_bytes(updates / "Tolvane-Setup-9.9.9.exe"), installer);

    // Installing starts the verified installer with its two switches, and the program closes
    // itself to let it replace the files.
    app.click("update-install");
    EXPECT_EQ(page.wait_for("const m = document.querySelector('[data-testid=update-message]');"
                            " return m.hidden ? null : m.textContent;"),
              "O instalador foi iniciado. O Tolvane vai fechar em instantes para concluir a atualização.");
    EXPECT_EQ(app.process->wait_for_exit(15s), std::optional<int>(0)) << errors_of(sandbox);
    const fs::path arguments = updates / "Tolvane-Setup-9.9.9.exe.argumentos";
    for (int i = 0; i < 100 && !fs::exists(arguments); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(read_file_bytes(arguments), "/SP-\n/CLOSEAPPLICATIONS\n");
}

}  // namespace
}  // namespace tolvane::e2e
