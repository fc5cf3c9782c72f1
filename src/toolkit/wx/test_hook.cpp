/*
 * Carries scripts from standard input into the page and writes outcomes and window events to
 * standard output. A detached thread only reads lines and posts them; parsing, queueing and
 * running happen on the UI thread, so the hook's own state needs no lock. Requests that arrive
 * before the first load wait in order and are started by that load.
 */
#include "toolkit/wx/test_hook.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/json_file.h"
#include "toolkit/main_window.h"
#include "toolkit/wx/backend.h"

namespace tolvane::toolkit::wx {

namespace {

// Observes the document, not its root element, which may not exist yet when a start script runs.
// Only the first change that leaves the value '1' is timed; later ones keep that time.
constexpr std::string_view marks_script = R"js((() => {
  const marks = {};
  Object.defineProperty(window, '__tolvaneMarks', { value: marks });
  const record = () => {
    const root = document.documentElement;
    if (!marks.rowsPainted && root && root.dataset.rowsPainted === '1') marks.rowsPainted = Date.now();
  };
  new MutationObserver(record).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-rows-painted'] });
})();
)js";

void write_line(const Json& line) {
    static std::mutex output;
    const std::string text = compact_json(line) + "\n";
    const std::lock_guard lock(output);
    // One write under the lock keeps lines whole, and the flush matters because a piped stdout is
    // block-buffered.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

std::unique_ptr<TestHook> TestHook::start(MainWindow& window, Backend& backend) {
    std::unique_ptr<TestHook> hook(new TestHook(window));
    backend.add_start_script(std::string(marks_script));
    // The window, and the hook with it, lasts until the process ends; so does this thread.
    std::thread([hook = hook.get(), &window] {
        std::string line;
        while (std::getline(std::cin, line)) {
            window.post([hook, line] { hook->request(line); });
        }
    }).detach();
    return hook;
}

void TestHook::loaded(const std::string& address) {
    write_line(Json{{"event", "loaded"}, {"address", address}});
    // Later loads only report their event, since the queue is drained once.
    if (_page_loaded) return;
    _page_loaded = true;
    for (const auto& [id, body] : _waiting) run(id, body);
    _waiting.clear();
}

void TestHook::cancelled(const std::string& address) { write_line(Json{{"event", "cancelled"}, {"address", address}}); }

void TestHook::request(const std::string& line) {
    const auto parsed = parse_strict_json(line);
    // An id such as 1.5 or "7" is refused, and that reply carries no id.
    if (!parsed || !parsed->is_object() || !parsed->contains("id") || !(*parsed)["id"].is_number_integer() ||
        !parsed->contains("script") || !(*parsed)["script"].is_string()) {
        write_line(Json{{"ok", false}, {"error", "pedido inválido: " + line}});
        return;
    }
    const long long id = (*parsed)["id"].get<long long>();
    const std::string body = (*parsed)["script"].get<std::string>();
    if (!_page_loaded) {
        _waiting.emplace_back(id, body);
        return;
    }
    run(id, body);
}

void TestHook::run(long long id, const std::string& body) {
    // Captures only the id, by which the reader matches replies.
    _window.evaluate(body, [id](ScriptResult result) {
        if (!result.ok) return write_line(Json{{"id", id}, {"ok", false}, {"error", result.error}});
        const auto value = parse_strict_json(result.value);
        // A result that does not parse is sent as null, with ok still true.
        write_line(Json{{"id", id}, {"ok", true}, {"value", value ? *value : Json()}});
    });
}

}  // namespace tolvane::toolkit::wx
