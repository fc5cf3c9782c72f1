// What a player chooses in the real program stays chosen at its next start: the installation
// picked among several (the next check does not ask again), the theme and the compact list (the
// page's own storage, kept in the browser profile). On the way: the compact list shows at least
// fifteen packs on a 1366x768 screen, a notice given while the list is scrolled far down is on
// screen with the summary on the desktop's clipboard, and the pictures of the compact list, a status
// explanation and "O que falta" are saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "core/fs_text.h"
#include "driver.h"
#include "page_scripts.h"
#include "running_program.h"
#include "sandbox.h"

namespace tolvane::e2e {
namespace {

const std::string chooser_paths =
    "const d = document.querySelector('[data-testid=installation-chooser]');"
    " return d && d.open ? [...d.querySelectorAll('[data-testid=installation-option]')].map((b) => b.dataset.path) : null;";

std::string option_centre(const std::string& path) {
    return "const b = [...document.querySelectorAll('[data-testid=installation-option]')].find((o) => o.dataset.path === " +
           js_text(path) +
           "); if (!b) return null; const r = b.getBoundingClientRect();"
           " return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };";
}

std::string install_path_is(const std::string& path) {
    return "const p = document.querySelector('[data-testid=install-path]').textContent; return p === " + js_text(path) +
           " ? p : null;";
}

// The element the list scrolls in (the page keeps its bars in place and scrolls the result).
const std::string list_scroller = R"js(
  let e = document.querySelector('[data-testid=rows]');
  while (e && !(e.scrollHeight > e.clientHeight && /(auto|scroll)/.test(getComputedStyle(e).overflowY))) e = e.parentElement;
  const scroller = e || document.scrollingElement;
)js";

// How many rows are wholly in sight, below the list's bar, once the list is scrolled to its middle.
const std::string rows_in_view = list_scroller + R"js(
  scroller.scrollTop = scroller.scrollHeight / 2;
  const bar = document.querySelector('[data-testid=list-bar]').getBoundingClientRect();
  const bottom = Math.min(innerHeight, scroller.getBoundingClientRect().bottom);
  return [...document.querySelectorAll('[data-testid=row]')].filter((row) => {
    if (row.hidden) return false;
    const r = row.getBoundingClientRect();
    return r.height > 0 && r.top >= bar.bottom && r.bottom <= bottom;
  }).length;
)js";

void save_picture(const Xvfb& xvfb, const std::string& name) {
    screenshot(xvfb.name(), fs::path(TOLVANE_SCREENSHOT_DIR) / name);
}

TEST(PlayerChoices, TheInstallationThemeAndCompactListComeBackAtTheNextStart) {
    Sandbox sandbox;
    make_demo_installation(sandbox.demo());
    const fs::path steam = sandbox.root / "home" / ".steam" / "steam" / "steamapps" / "common" / "The Sims 4";
    make_demo_installation(steam);
    const std::string steam_path = path_to_utf8(steam);
    Xvfb xvfb(1366, 768);
    XConnection x(xvfb.name());
    std::string chosen_theme;
    {
        RunningProgram app(test_program, sandbox, xvfb, x);
        Page& page = app.page;
        // Two installations and no check yet: the player is asked, and picks Steam's.
        app.click("welcome-check");
        EXPECT_EQ(page.wait_for(chooser_paths).size(), 2u);
        app.click_at(option_centre(steam_path));
        EXPECT_EQ(page.wait_for(install_path_is(steam_path)), steam_path);
        EXPECT_EQ(page.wait_for(painted_rows).value("GP02", ""), "Pasta sem confirmação");

        // The other theme than the one the page started with.
        const std::string started_with = page.run("return document.documentElement.dataset.theme;").get<std::string>();
        app.click("theme");
        chosen_theme = page.wait_for("const t = document.documentElement.dataset.theme; return t !== " +
                                     js_text(started_with) + " ? t : null;")
                           .get<std::string>();

        app.click("view-compact");
        EXPECT_EQ(page.wait_for("return document.querySelector('[data-testid=results]').dataset.view === 'compacta';"), true);
        EXPECT_GE(page.wait_for(rows_in_view).get<int>(), 15) << "packs in sight in the compact list at 1366x768";
        save_picture(xvfb, "compact-list.png");

        // A status explained at its row: the unconfirmed folder's details opened.
        app.click_at(R"js(
          const row = document.querySelector('[data-testid=row][data-code=GP02]');
          const toggle = row && row.querySelector('[data-testid=row-toggle]');
          if (!toggle) return null;
          row.scrollIntoView({ block: 'center' });
          const r = toggle.getBoundingClientRect();
          return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
        )js");
        EXPECT_NE(page.wait_for("const h = document.querySelector('[data-testid=row][data-code=GP02] [data-testid=row-help]');"
                                " return h && h.offsetParent !== null ? h.textContent : null;")
                      .get<std::string>()
                      .find("Reparar"),
                  std::string::npos);
        save_picture(xvfb, "status-explanation.png");

        // A notice given far down the list is where the player is looking.
        page.run(list_scroller + "scroller.scrollTop = scroller.scrollHeight;"
                                 " document.querySelector('[data-testid=copy-summary]').click();");
        const Json notice = page.wait_for(list_scroller + R"js(
          const n = document.querySelector('[data-testid=notice][data-channel=summary]');
          if (!n) return null;
          const r = n.getBoundingClientRect();
          return { scrolled: scroller.scrollTop, top: r.top, bottom: r.bottom, height: innerHeight };
        )js");
        EXPECT_GT(notice["scrolled"].get<double>(), 1000) << notice.dump();
        EXPECT_GE(notice["top"].get<double>(), 0) << notice.dump();
        EXPECT_LE(notice["bottom"].get<double>(), notice["height"].get<double>()) << notice.dump();
        // And the summary is on the desktop's clipboard, for another program to paste.
        const std::optional<std::string> copied = x.clipboard_text();
        ASSERT_TRUE(copied.has_value()) << "nothing on the clipboard";
        EXPECT_NE(copied->find(steam_path), std::string::npos) << *copied;
        EXPECT_NE(copied->find("Pasta sem confirmação"), std::string::npos) << *copied;

        // "O que falta", with each shop's total, once the notice is put away.
        app.click("notice-close");
        page.wait_for("return document.querySelector('[data-testid=notice][data-channel=summary]') === null;");
        page.run(list_scroller + "scroller.scrollTop = 0;");
        app.click("missing-toggle");
        EXPECT_EQ(page.wait_for("const m = document.querySelector('[data-testid=missing]');"
                                " return m && !m.hidden && m.querySelector('[data-testid=total-value]') !== null;"),
                  true);
        page.run(list_scroller + "scroller.scrollTop = 0;");
        save_picture(xvfb, "o-que-falta.png");

        EXPECT_EQ(app.close(), std::optional<int>(0)) << errors_of(sandbox);
    }

    // The next start: the theme and the compact list as left, the last check of Steam's folder,
    // and a new check that goes on with it without asking.
    RunningProgram app(test_program, sandbox, xvfb, x);
    Page& page = app.page;
    EXPECT_EQ(page.run("return document.documentElement.dataset.theme;"), chosen_theme);
    EXPECT_EQ(page.run("return document.querySelector('[data-testid=view-compact]').getAttribute('aria-pressed');"), "true");
    EXPECT_EQ(page.wait_for(install_path_is(steam_path)), steam_path);
    const int answered = page.run("return Number(document.documentElement.dataset.checksAnswered || 0);").get<int>();
    app.click("check");
    page.wait_for("return Number(document.documentElement.dataset.checksAnswered || 0) > " + std::to_string(answered) + ";");
    EXPECT_EQ(page.run("return document.querySelector('[data-testid=installation-chooser]').open;"), false);
    EXPECT_EQ(page.wait_for(install_path_is(steam_path)), steam_path);
    EXPECT_EQ(app.close(), std::optional<int>(0)) << errors_of(sandbox);
}

// Packs whose name is wholly in sight below the list's bar, at the top of the result, and whether
// the summary's count is in sight with them.
const std::string packs_at_the_top = list_scroller + R"js(
  scroller.scrollTop = 0;
  const bar = document.querySelector('[data-testid=list-bar]').getBoundingClientRect();
  const bottom = Math.min(innerHeight, scroller.getBoundingClientRect().bottom);
  const names = [...document.querySelectorAll('[data-testid=row]')].filter((row) => {
    if (row.hidden) return false;
    const r = row.querySelector('.row-name').getBoundingClientRect();
    return r.height > 0 && r.top >= bar.bottom - 1 && r.bottom <= bottom + 1;
  }).length;
  const count = document.getElementById('summary-found').getBoundingClientRect();
  return { names, count: count.top >= 0 && count.bottom <= innerHeight };
)js";

// The element is on screen and is what a click at its centre would hit.
std::string in_sight(const std::string& selector) {
    return "const e = document.querySelector(" + js_text(selector) + "); if (!e) return false;"
           " const r = e.getBoundingClientRect(); if (r.top < 0 || r.bottom > innerHeight) return false;"
           " const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
           " return hit !== null && (hit === e || e.contains(hit));";
}

// On the screens players have: the first start's view, the packs in sight with the count, every
// status filter and the footer in the sidebar, and the list as one Tab stop moved with the arrows.
TEST(PlayerChoices, TheListOnLaptopScreensHasRoomAndIsOneTabStop) {
    struct Screen {
        int width, height;
        int detailed, compact;  // packs in sight at least
    };
    for (const Screen screen : {Screen{1366, 768, 6, 15}, Screen{1280, 720, 5, 13}, Screen{1024, 600, 3, 10}}) {
        const std::string label = std::to_string(screen.width) + "x" + std::to_string(screen.height);
        SCOPED_TRACE(label);
        Sandbox sandbox;
        make_demo_installation(sandbox.demo());
        Xvfb xvfb(screen.width, screen.height);
        XConnection x(xvfb.name());
        RunningProgram app(test_program, sandbox, xvfb, x);
        Page& page = app.page;
        app.click("welcome-check");
        page.wait_for(painted_rows);
        // A screen under 800 px high starts with the compact view.
        EXPECT_EQ(page.run("return document.querySelector('[data-testid=results]').dataset.view;"), "compacta");

        for (const auto& [view, least] : {std::pair<std::string, int>{"detalhada", screen.detailed}, {"compacta", screen.compact}}) {
            app.click(view == "detalhada" ? "view-detailed" : "view-compact");
            page.wait_for("return document.querySelector('[data-testid=results]').dataset.view === " + js_text(view) + ";");
            const Json top = page.wait_for(packs_at_the_top);
            std::cout << "[ figures  ] " << label << " " << view << ": " << top["names"] << " packs in sight\n";
            EXPECT_GE(top["names"].get<int>(), least) << view;
            EXPECT_EQ(top["count"], true) << view << ": the summary's count in sight";
            save_picture(xvfb, "list-" + label + "-" + view + ".png");
        }

        // The sidebar: all eight status filters, the version and "Procurar atualizações" at once.
        EXPECT_EQ(page.run("return document.querySelectorAll('[data-testid=status-filter]').length;"), 8);
        for (int i = 1; i <= 8; ++i) {
            EXPECT_EQ(page.run(in_sight("[data-testid=status-filter]:nth-child(" + std::to_string(i) + ")")), true) << "filter " << i;
        }
        EXPECT_EQ(page.run(in_sight("[data-testid=version]")), true);
        EXPECT_EQ(page.run(in_sight("[data-testid=update-check]")), true);

        // The keyboard: from the top of the page to the first row in a few presses of Tab, then
        // the arrows down the list, and one Tab out of it.
        x.focus(app.window);
        page.run("document.activeElement && document.activeElement.blur(); return true;");
        tab_to(x, page, "row", false, 40);
        const Json first = page.run("return document.activeElement.dataset.code;");
        x.key("Down");
        EXPECT_NE(page.wait_for("const c = document.activeElement.dataset.code; return c && c !== " + js_text(first.get<std::string>()) +
                                " ? c : null;"),
                  first);
        x.key("End");
        EXPECT_EQ(page.wait_for("const rows = [...document.querySelectorAll('[data-testid=rows] > [data-testid=row]')].filter((r) => !r.hidden);"
                                " return document.activeElement === rows.at(-1) ? 'last' : null;"),
                  "last");
        x.key("Tab");
        EXPECT_EQ(page.wait_for("const e = document.activeElement;"
                                " return e && e !== document.body && !e.closest('[data-testid=rows]') ? 'out' : null;"),
                  "out");
        EXPECT_EQ(app.close(), std::optional<int>(0)) << errors_of(sandbox);
    }
}

}  // namespace
}  // namespace tolvane::e2e
