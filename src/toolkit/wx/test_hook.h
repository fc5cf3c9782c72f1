#pragma once
// A way for the end-to-end test and the benchmark to look into the running page, there only when
// the window's settings ask for it (PageHook::stdio, which only a test build sets). Each line on
// standard input, {"id": N, "script": "<body of an async function>"}, runs in the page once the
// first page has loaded, and its outcome comes back as one line on standard output:
//   {"id": N, "ok": true, "value": <the JSON value>}  or  {"id": N, "ok": false, "error": "<text>"}
// The window's own events come as lines too:
//   {"event": "loaded", "address": "..."}      a page finished loading
//   {"event": "cancelled", "address": "..."}   the navigation guard cancelled a navigation
// and window.__tolvaneMarks.rowsPainted holds the time (Date.now()) at which the page set
// data-rows-painted="1" on its root element.
#include <memory>
#include <string>
#include <vector>

namespace tolvane::toolkit {
class MainWindow;
}

namespace tolvane::toolkit::wx {

class Backend;

class TestHook {
public:
    // Starts the thread that reads the input.
    static std::unique_ptr<TestHook> start(MainWindow& window, Backend& backend);

    // UI thread, from the window's events.
    void loaded(const std::string& address);
    void cancelled(const std::string& address);

private:
    explicit TestHook(MainWindow& window) : _window(window) {}
    void request(const std::string& line);
    void run(long long id, const std::string& body);

    MainWindow& _window;
    bool _page_loaded = false;
    std::vector<std::pair<long long, std::string>> _waiting;
};

}  // namespace tolvane::toolkit::wx
