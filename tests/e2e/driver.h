#pragma once
// Drives the real program from outside: child processes started and stopped by their PID, an
// Xvfb server of the test's own on a display number it picks itself, the program's test hook
// (TOLVANE_TEST_HOOK=stdio) to look into the page, and X11 to find, click and close windows.
// Every wait polls with a time-out; nothing sleeps for a fixed time.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_file.h"

namespace tolvane::e2e {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// A child process. The destructor stops one that still runs (SIGTERM, then SIGKILL) by its PID
// and reaps it.
class Process {
public:
    struct Options {
        std::vector<std::string> arguments;  // the program first
        std::vector<std::string> environment;  // "NAME=value", the whole environment
        bool pipe_input = false;
        bool pipe_output = false;
        std::filesystem::path error_file;  // where standard error goes; /dev/null when empty
        int hand_over_fd = -1;  // given to the child as file descriptor 3
    };

    explicit Process(const Options& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return _pid; }
    // The exit status once the process has ended within `timeout`; nullopt if it still runs.
    std::optional<int> wait_for_exit(Milliseconds timeout);
    bool running();
    void stop();

    int input() const { return _input; }
    int output() const { return _output; }

private:
    pid_t _pid = -1;
    std::optional<int> _status;
    int _input = -1;
    int _output = -1;
};

// A program run to its end, with its standard output.
struct Finished {
    int status = -1;
    std::string output;
};
Finished run_to_end(const std::vector<std::string>& arguments, Milliseconds timeout,
                    const std::vector<std::string>& environment = {});

// An Xvfb server of its own: -displayfd lets the server pick a free display number and say when
// it is ready, so neither a guess nor a wait is needed. Its one screen is `width` x `height`.
class Xvfb {
public:
    explicit Xvfb(int width = 1920, int height = 1080);
    int display() const { return _display; }
    std::string name() const { return ":" + std::to_string(_display); }

private:
    std::optional<Process> _server;
    int _display = -1;
};

// The page of a running program, through its test hook.
class Page {
public:
    explicit Page(Process& program) : _program(program) {}

    // Runs `body` (the body of an async function) in the page and gives its value; fails the test
    // on a script failure or when no answer comes within `timeout`.
    Json run(const std::string& body, Milliseconds timeout = 10s);
    // Runs `body` again and again until it gives something other than null or false.
    Json wait_for(const std::string& body, Milliseconds timeout = 15s);
    // Waits for a window event ("loaded", "cancelled") for `address`.
    bool wait_for_event(std::string_view event, std::string_view address, Milliseconds timeout = 15s);

private:
    std::optional<Json> next_line(std::chrono::steady_clock::time_point deadline);

    Process& _program;
    std::string _buffer;
    std::vector<Json> _events;
    long long _next_id = 1;
};

// A connection to the X server of a display.
class XConnection {
public:
    explicit XConnection(const std::string& display);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // A shown top-level window with this title, once there is one.
    std::optional<unsigned long> wait_for_window(std::string_view title, Milliseconds timeout = 15s);
    // The window's top-left corner on the screen.
    std::pair<int, int> origin(unsigned long window);
    // A click of the first button at a point of the screen, as a user's would be.
    void click(int x, int y);
    // Gives the window the keyboard, as a window manager does for the window a user clicks.
    void focus(unsigned long window);
    // A press and release of one key named by its X key symbol ("Tab", "Return", "a"), with
    // Shift or Control held if asked, as a user's would be.
    void key(std::string_view name, bool shift = false, bool control = false);
    // Types printable ASCII text key by key (Shift where the layout needs it).
    void type(std::string_view text);
    // The colour (0xRRGGBB) the screen shows at a point, once it is `colour`; false when it is not
    // within `timeout`.
    bool wait_for_colour(int x, int y, unsigned long colour, Milliseconds timeout = 10s);
    // The text on the clipboard (the CLIPBOARD selection as UTF-8), once its owner has answered;
    // nullopt when nobody owns it or no answer comes within `timeout`.
    std::optional<std::string> clipboard_text(Milliseconds timeout = 5s);
    // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    void close(unsigned long window);
    // Whether the window has an icon for the window manager to show (_NET_WM_ICON).
    bool has_icon(unsigned long window);
    // The states a window asks the window manager for (_NET_WM_STATE): "_NET_WM_STATE_MAXIMIZED_VERT"...
    std::vector<std::string> asked_states(unsigned long window);
    // The window's parent (the root window for a top-level one without a window manager).
    unsigned long parent(unsigned long window);
    unsigned long root();
    // The shown top-level windows of the screen (the root's mapped children), whoever owns them.
    std::vector<unsigned long> shown_windows();
    // A plain shown top-level window of this connection, as a host for another process's window.
    unsigned long create_window(int width, int height);
    void resize(unsigned long window, int width, int height);
    // Moves and resizes a top-level window, as a window manager does when the user drags it.
    void move_resize(unsigned long window, int left, int top, int width, int height);
    // A window's place on the screen and its size.
    struct Frame {
        int left = 0, top = 0, width = 0, height = 0;
        bool operator==(const Frame&) const = default;
    };
    Frame frame(unsigned long window);
    // The frame once it is `expected`; the last one seen when it is not within `timeout`.
    Frame wait_for_frame(unsigned long window, const Frame& expected, Milliseconds timeout = 10s);
    void destroy(unsigned long window);
    // The window's child windows' sizes, once there is at least one.
    std::vector<std::pair<int, int>> wait_for_children(unsigned long window, Milliseconds timeout = 15s);

private:
    void* _display = nullptr;
};

// Fails unless every address the update settings beside `program` (its updates.json) name is
// on the loopback interface: the manifest address https on 127.x.x.x or [::1], and each download
// host one of those. Every driver calls it before it starts a program, so that no test, benchmark
// or demo run asks the real update host for anything.
void refuse_unless_loopback_updates(const std::filesystem::path& program);

// The root window as a PNG file; fails the test when the picture is blank (one colour only).
void screenshot(const std::string& display, const std::filesystem::path& file);

// The demo installation of scripts/make-demo-install.cmake at `destination`.
void make_demo_installation(const std::filesystem::path& destination);

// A JavaScript string literal holding `text`.
std::string js_text(std::string_view text);

}  // namespace tolvane::e2e
