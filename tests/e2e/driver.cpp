#include "driver.h"

// Before X11's headers, whose macros (None, Success) would reach into it.
#include "updater/address.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>


extern char** environ;

namespace tolvane::e2e {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A descriptor that survives exec only where it is put (dup2 on a descriptor onto itself would
// leave its close-on-exec flag set).
int high_copy(int fd) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 20);
    if (copy < 0) fail("fcntl: " + std::string(std::strerror(errno)));
    return copy;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (auto& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace

Process::Process(const Options& options) {
    // A child that has gone must not take the test with it when it is written to.
    signal(SIGPIPE, SIG_IGN);
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (options.pipe_input && pipe2(input, O_CLOEXEC) != 0) fail("pipe");
    if (options.pipe_output && pipe2(output, O_CLOEXEC) != 0) fail("pipe");
    const int hand_over = options.hand_over_fd >= 0 ? high_copy(options.hand_over_fd) : -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipe_input) {
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (options.pipe_output) {
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    const std::string errors = options.error_file.empty() ? "/dev/null" : options.error_file.string();
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (hand_over >= 0) posix_spawn_file_actions_adddup2(&actions, hand_over, 3);

    std::vector<std::string> arguments = options.arguments;
    std::vector<std::string> environment = options.environment;
    auto argv = pointers(arguments);
    auto envp = pointers(environment);
    const int error = posix_spawnp(&_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    for (const int fd : {input[0], output[1], hand_over}) {
        if (fd >= 0) close(fd);
    }
    if (error != 0) {
        for (const int fd : {input[1], output[0]}) {
            if (fd >= 0) close(fd);
        }
        fail("cannot start " + options.arguments.front() + ": " + std::strerror(error));
    }
    _input = input[1];
    _output = output[0];
}

Process::~Process() { stop(); }

std::optional<int> Process::wait_for_exit(Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!_status) {
        int status = 0;
        const pid_t done = waitpid(_pid, &status, WNOHANG);
        if (done == _pid) {
            _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    return _status;
}

bool Process::running() { return !wait_for_exit(0ms).has_value(); }

void Process::stop() {
    if (_pid > 0 && running()) {
        kill(_pid, SIGTERM);
        if (!wait_for_exit(3s)) {
            kill(_pid, SIGKILL);
            wait_for_exit(10s);
        }
    }
    for (int* fd : {&_input, &_output}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

Finished run_to_end(const std::vector<std::string>& arguments, Milliseconds timeout,
                    const std::vector<std::string>& environment) {
    std::vector<std::string> inherited;
    for (char** entry = environ; *entry != nullptr; ++entry) inherited.emplace_back(*entry);
    Process process({arguments, environment.empty() ? inherited : environment, false, true, {}, -1});
    const auto deadline = Clock::now() + timeout;
    Finished finished;
    char chunk[4096];
    for (;;) {
        pollfd ready{process.output(), POLLIN, 0};
        if (poll(&ready, 1, remaining_ms(deadline)) <= 0) fail(arguments.front() + " did not finish in time");
        const ssize_t count = read(process.output(), chunk, sizeof chunk);
        if (count <= 0) break;
        finished.output.append(chunk, static_cast<std::size_t>(count));
    }
    const auto status = process.wait_for_exit(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()));
    if (!status) fail(arguments.front() + " did not end in time");
    finished.status = *status;
    return finished;
}

Xvfb::Xvfb(int width, int height) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) fail("pipe");
    std::vector<std::string> inherited;
    for (char** entry = environ; *entry != nullptr; ++entry) inherited.emplace_back(*entry);
    _server.emplace(Process::Options{
        {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        inherited, false, false, {}, ready[1]});
    close(ready[1]);
    // The server writes its display number once it accepts clients.
    const auto deadline = Clock::now() + 15s;
    std::string text;
    char chunk[32];
    while (text.find('\n') == std::string::npos) {
        pollfd wait{ready[0], POLLIN, 0};
        if (poll(&wait, 1, remaining_ms(deadline)) <= 0) break;
        const ssize_t count = read(ready[0], chunk, sizeof chunk);
        if (count <= 0) break;
        text.append(chunk, static_cast<std::size_t>(count));
    }
    close(ready[0]);
    if (text.find('\n') == std::string::npos) fail("Xvfb did not start");
    _display = std::stoi(text);
}

std::optional<Json> Page::next_line(Clock::time_point deadline) {
    for (;;) {
        if (const std::size_t end = _buffer.find('\n'); end != std::string::npos) {
            const std::string line = _buffer.substr(0, end);
            _buffer.erase(0, end + 1);
            const auto parsed = parse_strict_json(line);
            if (!parsed) fail("not a line of the test hook: " + line);
            return parsed;
        }
        pollfd ready{_program.output(), POLLIN, 0};
        if (poll(&ready, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
        char chunk[65536];
        const ssize_t count = read(_program.output(), chunk, sizeof chunk);
        if (count <= 0) fail("the program closed its output (did it end?)");
        _buffer.append(chunk, static_cast<std::size_t>(count));
    }
}

Json Page::run(const std::string& body, Milliseconds timeout) {
    const long long id = _next_id++;
    const std::string request = compact_json(Json{{"id", id}, {"script", body}}) + "\n";
    if (write(_program.input(), request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        fail("cannot reach the program's test hook");
    }
    const auto deadline = Clock::now() + timeout;
    while (const auto line = next_line(deadline)) {
        if (line->contains("event")) {
            _events.push_back(*line);
            continue;
        }
        if (!line->contains("id") || (*line)["id"] != id) continue;
        if (!(*line)["ok"].get<bool>()) fail("script failed: " + (*line)["error"].get<std::string>() + "\n" + body);
        return (*line)["value"];
    }
    fail("no answer from the page within the time-out:\n" + body);
}

Json Page::wait_for(const std::string& body, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        Json value = run(body, timeout);
        if (!value.is_null() && value != Json(false)) return value;
        if (Clock::now() >= deadline) fail("the page never got there:\n" + body);
        std::this_thread::sleep_for(50ms);
    }
}

bool Page::wait_for_event(std::string_view event, std::string_view address, Milliseconds timeout) {
    const auto matches = [&](const Json& line) { return line["event"] == event && line["address"] == address; };
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        for (auto it = _events.begin(); it != _events.end(); ++it) {
            if (matches(*it)) {
                _events.erase(it);
                return true;
            }
        }
        const auto line = next_line(deadline);
        if (!line) return false;
        if (line->contains("event")) _events.push_back(*line);
    }
}

namespace {

XErrorHandler default_x_error_handler = nullptr;

// The programs' windows come and go while the test walks the window tree: a window that is gone
// between a listing and a look at it is no error of the test (the look reports a failure, which
// the callers take as "not there"). Any other error stays fatal, as Xlib makes it by default.
int ignore_vanished_windows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    return default_x_error_handler != nullptr ? default_x_error_handler(display, error) : 0;
}

}  // namespace

XConnection::XConnection(const std::string& display) {
    _display = XOpenDisplay(display.c_str());
    if (_display == nullptr) fail("cannot open display " + display);
    const XErrorHandler previous = XSetErrorHandler(ignore_vanished_windows);
    if (previous != ignore_vanished_windows) default_x_error_handler = previous;
}

XConnection::~XConnection() { XCloseDisplay(static_cast<Display*>(_display)); }

namespace {

std::string title_of(Display* display, Window window) {
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    return title;
}

std::optional<Window> find_window(Display* display, Window parent, std::string_view title) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            title_of(display, children[i]) == title) {
            found = children[i];
        } else {
            found = find_window(display, children[i], title);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

std::optional<unsigned long> XConnection::wait_for_window(std::string_view title, Milliseconds timeout) {
    auto* display = static_cast<Display*>(_display);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const auto window = find_window(display, DefaultRootWindow(display), title)) return *window;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(50ms);
    }
}

std::pair<int, int> XConnection::origin(unsigned long window) {
    auto* display = static_cast<Display*>(_display);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

void XConnection::click(int x, int y) {
    auto* display = static_cast<Display*>(_display);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

void XConnection::focus(unsigned long window) {
    auto* display = static_cast<Display*>(_display);
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
}

namespace {

void press_keysym(Display* display, KeySym symbol, bool shift, bool control) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    if (code == 0) fail("no key for the key symbol " + std::to_string(symbol));
    // A symbol on the key's second level needs Shift on this layout ("A", "/" on some, ":").
    const bool second_level = XkbKeycodeToKeysym(display, code, 0, 0) != symbol &&
                              XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
    const KeyCode shift_key = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode control_key = XKeysymToKeycode(display, XK_Control_L);
    if (shift || second_level) XTestFakeKeyEvent(display, shift_key, True, CurrentTime);
    if (control) XTestFakeKeyEvent(display, control_key, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (control) XTestFakeKeyEvent(display, control_key, False, CurrentTime);
    if (shift || second_level) XTestFakeKeyEvent(display, shift_key, False, CurrentTime);
    XSync(display, False);
}

}  // namespace

void XConnection::key(std::string_view name, bool shift, bool control) {
    const KeySym symbol = XStringToKeysym(std::string(name).c_str());
    if (symbol == NoSymbol) fail("unknown key " + std::string(name));
    press_keysym(static_cast<Display*>(_display), symbol, shift, control);
}

void XConnection::type(std::string_view text) {
    for (const char c : text) {
        // Printable ASCII characters are their own key symbols.
        if (c < 0x20 || c > 0x7e) fail("only printable ASCII can be typed");
        press_keysym(static_cast<Display*>(_display), static_cast<KeySym>(c), false, false);
    }
}

bool XConnection::wait_for_colour(int x, int y, unsigned long colour, Milliseconds timeout) {
    auto* display = static_cast<Display*>(_display);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Without a compositor the root window's contents are what the screen shows.
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long pixel = image != nullptr ? XGetPixel(image, 0, 0) & 0xffffff : 0;
        if (image != nullptr) XDestroyImage(image);
        if (pixel == colour) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

std::optional<std::string> XConnection::clipboard_text(Milliseconds timeout) {
    auto* display = static_cast<Display*>(_display);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom target = XInternAtom(display, "TOLVANE_E2E_CLIPBOARD", False);
    if (XGetSelectionOwner(display, clipboard) == None) return std::nullopt;
    const Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(display, clipboard, utf8, target, requestor, CurrentTime);
    XFlush(display);
    std::optional<std::string> text;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        XEvent event;
        if (XCheckTypedWindowEvent(display, requestor, SelectionNotify, &event)) {
            if (event.xselection.property == None) break;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, requestor, target, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                                   &after, &data) == Success &&
                data != nullptr) {
                text = std::string(reinterpret_cast<const char*>(data), count);
            }
            if (data != nullptr) XFree(data);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    XDestroyWindow(display, requestor);
    XSync(display, False);
    return text;
}

void XConnection::close(unsigned long window) {
    auto* display = static_cast<Display*>(_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

bool XConnection::has_icon(unsigned long window) {
    auto* display = static_cast<Display*>(_display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 4, False,
                                          XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
                       count > 0;
    if (data != nullptr) XFree(data);
    return found;
}

std::vector<std::string> XConnection::asked_states(unsigned long window) {
    auto* display = static_cast<Display*>(_display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> states;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            if (char* name = XGetAtomName(display, atoms[i]); name != nullptr) {
                states.emplace_back(name);
                XFree(name);
            }
        }
    }
    if (data != nullptr) XFree(data);
    return states;
}

unsigned long XConnection::parent(unsigned long window) {
    auto* display = static_cast<Display*>(_display);
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &up, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    return up;
}

unsigned long XConnection::root() { return DefaultRootWindow(static_cast<Display*>(_display)); }

std::vector<unsigned long> XConnection::shown_windows() {
    auto* display = static_cast<Display*>(_display);
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> shown;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count) == 0) return shown;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable) {
            shown.push_back(children[i]);
        }
    }
    if (children != nullptr) XFree(children);
    return shown;
}

unsigned long XConnection::create_window(int width, int height) {
    auto* display = static_cast<Display*>(_display);
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                              WhitePixel(display, screen));
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

void XConnection::resize(unsigned long window, int width, int height) {
    auto* display = static_cast<Display*>(_display);
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

void XConnection::move_resize(unsigned long window, int left, int top, int width, int height) {
    auto* display = static_cast<Display*>(_display);
    XMoveResizeWindow(display, window, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

XConnection::Frame XConnection::frame(unsigned long window) {
    auto* display = static_cast<Display*>(_display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return {};
    const auto [left, top] = origin(window);
    return {left, top, attributes.width, attributes.height};
}

XConnection::Frame XConnection::wait_for_frame(unsigned long window, const Frame& expected, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Frame seen = frame(window);
    while (!(seen == expected) && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        seen = frame(window);
    }
    return seen;
}

void XConnection::destroy(unsigned long window) {
    auto* display = static_cast<Display*>(_display);
    XDestroyWindow(display, window);
    XSync(display, False);
}

std::vector<std::pair<int, int>> XConnection::wait_for_children(unsigned long window, Milliseconds timeout) {
    auto* display = static_cast<Display*>(_display);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<std::pair<int, int>> sizes;
        if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, children[i], &attributes) != 0) {
                    sizes.emplace_back(attributes.width, attributes.height);
                }
            }
            if (children != nullptr) XFree(children);
        }
        if (!sizes.empty() || Clock::now() > deadline) return sizes;
        std::this_thread::sleep_for(20ms);
    }
}

namespace {

bool is_loopback_host(const std::string& host) {
    if (host == "[::1]" || host == "::1") return true;
    int octets[4] = {-1, -1, -1, -1};
    char rest = 0;
    if (std::sscanf(host.c_str(), "%d.%d.%d.%d%c", &octets[0], &octets[1], &octets[2], &octets[3], &rest) != 4) {
        return false;
    }
    for (const int octet : octets) {
        if (octet < 0 || octet > 255) return false;
    }
    // sscanf takes "+1" or " 1" for a number; only the plain dotted form is what it seems.
    return octets[0] == 127 && host.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

void refuse_unless_loopback_updates(const std::filesystem::path& program) {
    const std::filesystem::path settings = program.parent_path() / "updates.json";
    const auto refuse = [&](const std::string& why) {
        fail("refusing to start " + program.string() + ": " + why + " in " + settings.string() +
             " (only loopback addresses may be used by a test run)");
    };
    Json config;
    try {
        config = read_json_file(settings);
    } catch (const std::exception& failure) {
        refuse(failure.what());
    }
    if (!config.is_object() || !config.contains("manifest_url") || !config["manifest_url"].is_string()) {
        refuse("no manifest_url");
    }
    const std::string manifest = config["manifest_url"].get<std::string>();
    const auto parts = updater::parse_address(manifest);
    if (!parts || parts->scheme != "https" || !is_loopback_host(parts->host)) {
        refuse("manifest_url " + manifest + " is not https on a loopback address");
    }
    if (config.contains("download_hosts")) {
        if (!config["download_hosts"].is_array()) refuse("download_hosts is not a list");
        for (const Json& host : config["download_hosts"]) {
            if (!host.is_string() || !is_loopback_host(host.get<std::string>())) {
                refuse("download host " + compact_json(host) + " is not a loopback address");
            }
        }
    }
}

void screenshot(const std::string& display, const std::filesystem::path& file) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0) environment.emplace_back(*entry);
    }
    environment.push_back("DISPLAY=" + display);
    std::filesystem::create_directories(file.parent_path());
    if (run_to_end({"import", "-window", "root", file.string()}, 30s, environment).status != 0) {
        fail("import could not take the screenshot");
    }
    const auto spread = run_to_end({"identify", "-format", "%[fx:standard_deviation]", file.string()}, 30s);
    if (spread.status != 0 || std::stod(spread.output) < 0.01) fail("the screenshot is blank: " + file.string());
}

void make_demo_installation(const std::filesystem::path& destination) {
    const auto made = run_to_end({TOLVANE_CMAKE_COMMAND, "-DDEST=" + destination.string(), "-P",
                                  std::string(TOLVANE_SOURCE_DIR) + "/scripts/make-demo-install.cmake"},
                                 60s);
    if (made.status != 0) fail("make-demo-install.cmake failed");
}

std::string js_text(std::string_view text) { return compact_json(Json(std::string(text))); }

}  // namespace tolvane::e2e
