// startup-bench [ROUNDS]: the time from process start to the first rows painted, and the main
// process's memory then, for tolvane (its test build, which alone has the test hook, from the
// folder whose update settings stay on 127.0.0.1; on the demo installation, its last check
// restored, so the rows come at start-up) against minimal-webview (a wxWebView window on a static
// page), in turns under one Xvfb server of its own. Prints each round, the medians and the ratios.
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
#include <fstream>
#include <string>
#include <vector>

#include "core/temp_folder.h"
#include "driver.h"
#include "page_scripts.h"

namespace {

using namespace tolvane::e2e;
namespace fs = std::filesystem;

struct Sample {
    double startup_ms = 0;     // process start to rows painted
    double navigation_ms = 0;  // process start to the page's navigation start
    double rss_mb = 0;
};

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
                            static_cast<double>(times[1].get<long long>() - start), resident_mb(program.pid())};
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
                            resident_mb(program.pid())};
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
        std::vector<double> base_ms, base_nav, base_mb, ours_ms, ours_nav, ours_mb;
        for (int round = 1; round <= rounds; ++round) {
            const Sample base = bench.baseline();
            const Sample ours = bench.tolvane();
            base_ms.push_back(base.startup_ms);
            base_nav.push_back(base.navigation_ms);
            base_mb.push_back(base.rss_mb);
            ours_ms.push_back(ours.startup_ms);
            ours_nav.push_back(ours.navigation_ms);
            ours_mb.push_back(ours.rss_mb);
            std::printf("round %d: minimal-webview %4.0f ms (page from %3.0f ms) %6.1f MB   "
                        "tolvane %4.0f ms (page from %3.0f ms) %6.1f MB\n",
                        round, base.startup_ms, base.navigation_ms, base.rss_mb, ours.startup_ms, ours.navigation_ms,
                        ours.rss_mb);
        }
        const double b_ms = median(base_ms), t_ms = median(ours_ms);
        const double b_nav = median(base_nav), t_nav = median(ours_nav);
        const double b_mb = median(base_mb), t_mb = median(ours_mb);
        std::printf("\nmedians of %d rounds          minimal-webview   tolvane   ratio\n", rounds);
        std::printf("start to rows painted         %8.0f ms   %6.0f ms   %5.2f  (goal <= 1.25)\n", b_ms, t_ms, t_ms / b_ms);
        std::printf("  of which start to the page  %8.0f ms   %6.0f ms   %5.2f\n", b_nav, t_nav, t_nav / b_nav);
        std::printf("  and the page to its rows    %8.0f ms   %6.0f ms   %5.2f\n", b_ms - b_nav, t_ms - t_nav,
                    (t_ms - t_nav) / (b_ms - b_nav));
        std::printf("main process RSS then         %8.1f MB   %6.1f MB   %5.2f  (goal <= 1.30)\n", b_mb, t_mb, t_mb / b_mb);
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "startup-bench: %s\n", failure.what());
        return 1;
    }
}
