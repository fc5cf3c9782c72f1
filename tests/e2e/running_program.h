#pragma once
// The real program as a user meets it: started in a sandbox on a display until its page is ready,
// clicked where its elements are, reached by Tab, and closed by its window's close button.
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "driver.h"
#include "page_scripts.h"
#include "sandbox.h"

namespace tolvane::e2e {

// The data-testid (and data-value, for a filter) of the focused element.
inline const std::string focused = R"js(
  const e = document.activeElement;
  if (!e || e === document.body) return '';
  return (e.dataset.testid || e.tagName.toLowerCase()) + (e.dataset.value ? ':' + e.dataset.value : '');
)js";

// Presses Tab until the element `target` (as `focused` names it) has the focus, and fails the
// test when `limit` presses never reach it. Every element on the way must show that it has the
// focus (a keyboard user sees where they are).
inline void tab_to(XConnection& x, Page& page, const std::string& target, bool backwards = false, int limit = 80) {
    std::string path;
    for (int press = 0; press < limit; ++press) {
        const Json now = page.run(focused);
        if (now == target) return;
        if (now != "") {
            EXPECT_EQ(page.run("const e = document.activeElement; const s = getComputedStyle(e);"
                               " return e.matches(':focus-visible') && (s.outlineStyle !== 'none' || s.boxShadow !== 'none');"),
                      true)
                << now << " has the focus without showing it";
        }
        path += now.get<std::string>() + " ";
        x.key("Tab", backwards);
        // The key reaches the page a moment later: wait until the focus has moved on.
        for (int look = 0; look < 100 && page.run(focused) == now; ++look) std::this_thread::sleep_for(10ms);
    }
    FAIL() << target << " not reached with " << limit << " presses of Tab, past: " << path;
}

// The codes of the rows the page shows, once they are `expected`.
inline Json wait_for_shown_codes(Page& page, const std::string& expected) {
    return page.wait_for(R"js(
        const codes = [...document.querySelectorAll('[data-testid=row]')].filter((row) => !row.hidden)
                                                                         .map((row) => row.dataset.code).join(' ');
        return codes === )js" + js_text(expected) + R"js( ? codes : null;
    )js");
}

// The program of a sandbox on a display, once its page has loaded and has its start-up payload
// and its main window is shown, with a user's clicks on that page.
class RunningProgram {
public:
    RunningProgram(const fs::path& executable, const Sandbox& sandbox, const Xvfb& xvfb, XConnection& x)
        : process(start(executable, sandbox, xvfb.name())), page(*process), _x(x) {
        // A first start of the web engine, with other tests' engines starting beside it, has
        // taken more than 15 s on a busy machine.
        if (!page.wait_for_event("loaded", "app://local/index.html", 45s)) {
            throw std::runtime_error("the page did not load: " + errors_of(sandbox));
        }
        page.wait_for("return document.documentElement.dataset.pageReady === '1';");
        const auto shown = x.wait_for_window(main_title);
        if (!shown) throw std::runtime_error("no main window: " + errors_of(sandbox));
        window = *shown;
    }

    // A click at the point `script` gives ({x, y} in the page's coordinates), once it gives one.
    void click_at(const std::string& script) {
        const Json at = page.wait_for(script);
        const auto [left, top] = _x.origin(window);
        _x.click(left + at["x"].get<int>(), top + at["y"].get<int>());
    }
    // A click on the shown element with this data-testid.
    void click(const std::string& testid) { click_at(element_centre(testid)); }
    // Closes the main window as the window manager's close button does, and gives the exit status.
    std::optional<int> close() {
        _x.close(window);
        return process->wait_for_exit(15s);
    }

    std::unique_ptr<Process> process;
    Page page;
    unsigned long window = 0;

private:
    XConnection& _x;
};

// The text of the notice the page shows for `channel`, once there is one.
inline std::string notice_text(const std::string& channel) {
    return "const n = document.querySelector('[data-testid=notice][data-channel=" + channel +
           "] [data-testid=notice-text]'); return n ? n.textContent : null;";
}

}  // namespace tolvane::e2e
