// startup-bench [ROUNDS]: the time from process start to the first rows painted, and the memory
// then (the main process's RSS, and the PSS summed over it and the web engine's helper processes
// it started), for tolvane (its test build, which alone has the test hook, from the
// folder whose update settings stay on 127.0.0.1; on the demo installation, its last check
// restored, so the rows come at start-up) against minimal-webview (a wxWebView window on a static
// page), in paired rounds under one Xvfb server of its own. Prints each round, the medians and
// the median of the rounds' ratios.
//
// Each program's page writes the time (Date.now()) at which its rows are painted: tolvane's page
// marks data-rows-painted, which its test hook records; the baseline's page writes it into its
// title. The difference to the moment just before the process was started is the start-up time.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/temp_folder.h"
#include "driver.h"
#include "page_scripts.h"

namespace {

using namespace tolvane::e2e;
namespace fs = std::filesystem;


long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// VmRSS of a process, in MB.
double resident_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// The process and all its descendants (the web engine's helpers are children of the program),
// from the parent ids in /proc.
std::vector<pid_t> process_tree(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // "pid (command) state ppid ...": the command may hold spaces and parentheses.
        const auto end = text.rfind(')');
        if (end == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(text.c_str() + end + 1, " %c %d", &state, &parent) == 2) {
            parents.emplace_back(static_cast<pid_t>(std::stoi(name)), static_cast<pid_t>(parent));
        }
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, parent] : parents) {
            if (parent == tree[i]) tree.push_back(pid);
        }
    }
    return tree;
}

// Proportional set size (Pss in /proc/PID/smaps_rollup), in MB: each page shared by n processes
// counts 1/n in each, so the sum over a tree counts the engine's libraries, which every helper maps,
// once, where the sum of RSS would count them once per process.
double proportional_mb(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.starts_with("Pss:")) return std::stod(line.substr(4)) / 1024.0;
    }
    return 0;
}

struct TreeMemory {
    double pss_mb = 0;
    int processes = 0;
};

struct Sample {
    double startup_ms = 0;     // process start to rows painted
    double navigation_ms = 0;  // process start to the page's navigation start
    double rss_mb = 0;         // the main process's, once the rows are painted
    TreeMemory tree;           // the main process's and its descendants', then
};

TreeMemory tree_memory(pid_t root) {
    TreeMemory memory;
    for (const pid_t pid : process_tree(root)) {
        memory.pss_mb += proportional_mb(pid);
        ++memory.processes;
    }
    return memory;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string line_of(int fd, Milliseconds timeout) {
    std::string text;
    char c = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t count = read(fd, &c, 1);
        if (count <= 0) break;
        if (c == '\n') return text;
        text += c;
    }
    throw std::runtime_error("no line from the baseline");
}

class Bench {
public:
    Bench() {
        refuse_unless_loopback_updates(_executable);
        for (const char* folder : {"data", "home", "tmp"}) fs::create_directories(_root / folder);
        make_demo_installation(_root / "pf" / "EA Games" / "The Sims 4");
    }

    std::vector<std::string> environment() const {
        return {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + (_root / "home").string(),
                "TMPDIR=" + (_root / "tmp").string(), "DISPLAY=" + _xvfb.name()};
    }

    std::vector<std::string> program_environment() const {
        auto variables = environment();
        variables.push_back("LOCALAPPDATA=" + (_root / "data").string());
        variables.push_back("ProgramFiles=" + (_root / "pf").string());
        variables.push_back("TOLVANE_TEST_HOOK=stdio");
        return variables;
    }

    // A first check, so that every measured start restores its rows.
    void prime() {
        Process started({{_executable.string()}, program_environment(), true, true, {}, -1});
        Page page(started);
        if (!page.wait_for_event("loaded", "app://local/index.html")) throw std::runtime_error("tolvane did not load");
        page.run("return (await window.tolvane.call('scan_collection')).rows.length;", 30s);
        close(main_title, started);
    }

    Sample tolvane() {
        const long long start = now_ms();
        Process program({{_executable.string()}, program_environment(), true, true, {}, -1});
        Page page(program);
        const tolvane::Json times = page.wait_for(
            "const painted = window.__tolvaneMarks && window.__tolvaneMarks.rowsPainted;"
            "return painted ? [painted, Math.round(performance.timeOrigin)] : null;",
            30s);
        const Sample sample{static_cast<double>(times[0].get<long long>() - start),
                            static_cast<double>(times[1].get<long long>() - start), resident_mb(program.pid()),
                            tree_memory(program.pid())};
        close(main_title, program);
        return sample;
    }

    Sample baseline() {
        const long long start = now_ms();
        Process program({{std::string(TOLVANE_BIN_DIR) + "/minimal-webview", std::string(TOLVANE_BENCH_DIR) + "/static_page.html"},
                         environment(), false, true, {}, -1});
        long long painted = 0, navigation = 0;
        const std::string line = line_of(program.output(), 30s);
        if (std::sscanf(line.c_str(), "painted %lld %lld", &painted, &navigation) != 2) throw std::runtime_error(line);
        const Sample sample{static_cast<double>(painted - start), static_cast<double>(navigation - start),
                            resident_mb(program.pid()), tree_memory(program.pid())};
        close("baseline", program);
        return sample;
    }

private:
    inline static const fs::path _executable = fs::path(TOLVANE_OFFLINE_DIR) / "tolvane-e2e-program";

    void close(const std::string& title, Process& program) {
        if (const auto window = _x.wait_for_window(title)) _x.close(*window);
        if (!program.wait_for_exit(15s)) program.stop();
    }

    tolvane::TempFolder _scratch{"tolvane-startup-"};
    const fs::path _root = _scratch.path();
    Xvfb _xvfb;
    XConnection _x{_xvfb.name()};
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    try {
        Bench bench;
        bench.prime();
        bench.baseline();  // a first start of each warms the system's caches
        bench.tolvane();
        // Paired rounds: each round starts both, the one that goes first alternating, and the
        // ratios are taken within the round.
        std::vector<double> base_ms, base_nav, base_mb, base_tree, ours_ms, ours_nav, ours_mb, ours_tree;
        std::vector<double> time_ratios, page_ratios, rss_ratios, tree_ratios;
        for (int round = 1; round <= rounds; ++round) {
            Sample base, ours;
            if (round % 2 == 1) {
                base = bench.baseline();
                ours = bench.tolvane();
            } else {
                ours = bench.tolvane();
                base = bench.baseline();
            }
            base_ms.push_back(base.startup_ms);
            base_nav.push_back(base.navigation_ms);
            base_mb.push_back(base.rss_mb);
            base_tree.push_back(base.tree.pss_mb);
            ours_ms.push_back(ours.startup_ms);
            ours_nav.push_back(ours.navigation_ms);
            ours_mb.push_back(ours.rss_mb);
            ours_tree.push_back(ours.tree.pss_mb);
            time_ratios.push_back(ours.startup_ms / base.startup_ms);
            page_ratios.push_back((ours.startup_ms - ours.navigation_ms) / (base.startup_ms - base.navigation_ms));
            rss_ratios.push_back(ours.rss_mb / base.rss_mb);
            tree_ratios.push_back(ours.tree.pss_mb / base.tree.pss_mb);
            std::printf("round %d: minimal-webview %4.0f ms (page from %3.0f ms) %6.1f MB, tree %6.1f MB PSS in %d   "
                        "tolvane %4.0f ms (page from %3.0f ms) %6.1f MB, tree %6.1f MB PSS in %d\n",
                        round, base.startup_ms, base.navigation_ms, base.rss_mb, base.tree.pss_mb, base.tree.processes,
                        ours.startup_ms, ours.navigation_ms, ours.rss_mb, ours.tree.pss_mb, ours.tree.processes);
        }
        const double b_ms = median(base_ms), t_ms = median(ours_ms);
        const double b_nav = median(base_nav), t_nav = median(ours_nav);
        std::printf("\nmedians of %d paired rounds    minimal-webview   tolvane   median of the rounds' ratios\n",
                    rounds);
        std::printf("start to rows painted         %8.0f ms   %6.0f ms   %5.2f  (goal <= 1.15)\n", b_ms, t_ms,
                    median(time_ratios));
        std::printf("  of which start to the page  %8.0f ms   %6.0f ms\n", b_nav, t_nav);
        std::printf("  and the page to its rows    %8.0f ms   %6.0f ms   %5.2f\n", b_ms - b_nav, t_ms - t_nav,
                    median(page_ratios));
        std::printf("main process RSS then         %8.1f MB   %6.1f MB   %5.2f\n", median(base_mb), median(ours_mb),
                    median(rss_ratios));
        std::printf("process tree PSS then         %8.1f MB   %6.1f MB   %5.2f  (goal <= 1.10)\n", median(base_tree),
                    median(ours_tree), median(tree_ratios));
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "startup-bench: %s\n", failure.what());
        return 1;
    }
}
