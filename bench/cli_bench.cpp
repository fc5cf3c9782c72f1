// cli-bench [ROUNDS]: a whole run of `tolvane-cli scan DEMO --json` (start, catalogue, check,
// output) against `find DEMO -maxdepth 2 -printf ...`, which lists the same two levels with each
// entry's type and size, on the demo installation (scripts/make-demo-install.cmake). The rounds are
// paired: each runs both programs 25 times, in turns, and gives the ratio of their medians; the
// result is the median of the rounds' ratios and their spread (goal: at most 2.0).
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int runs_per_round = 25;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The wall time of one run, in milliseconds, its output thrown away; negative when it failed.
double timed_run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    tolvane::TempFolder scratch("tolvane-cli-bench-");
    const fs::path demo = scratch.path() / "The Sims 4";
    const std::string make_demo = "cmake -DDEST='" + demo.string() + "' -P '" TOLVANE_SOURCE_DIR
                                  "/scripts/make-demo-install.cmake' >/dev/null";
    if (std::system(make_demo.c_str()) != 0) {
        std::fprintf(stderr, "cli-bench: could not lay out the demo installation\n");
        return 1;
    }
    const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8",
                                                  "LOCALAPPDATA=" + (scratch.path() / "dados").string()};
    const std::vector<std::string> cli = {TOLVANE_BIN_DIR "/tolvane-cli", "scan", demo.string(), "--json"};
    const std::vector<std::string> find = {"/usr/bin/find", demo.string(), "-maxdepth", "2", "-printf", "%y %s %p\n"};

    // One of each first: the files are in the page cache for every measured run.
    if (timed_run(cli, environment) < 0 || timed_run(find, environment) < 0) {
        std::fprintf(stderr, "cli-bench: tolvane-cli or find failed on the demo installation\n");
        return 1;
    }
    std::printf("round  tolvane-cli (ms)  find (ms)  ratio\n");
    std::vector<double> ratios, cli_medians, find_medians;
    for (int round = 1; round <= rounds; ++round) {
        std::vector<double> cli_times, find_times;
        for (int run = 0; run < runs_per_round; ++run) {
            // In turns, the one that goes first changing every run.
            const bool cli_first = run % 2 == 0;
            const double a = timed_run(cli_first ? cli : find, environment);
            const double b = timed_run(cli_first ? find : cli, environment);
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "cli-bench: a run failed\n");
                return 1;
            }
            cli_times.push_back(cli_first ? a : b);
            find_times.push_back(cli_first ? b : a);
        }
        const double c = median(cli_times), f = median(find_times);
        cli_medians.push_back(c);
        find_medians.push_back(f);
        ratios.push_back(c / f);
        std::printf("%5d  %16.2f  %9.2f  %5.2f\n", round, c, f, c / f);
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("median: tolvane-cli %.2f ms, find %.2f ms, ratio %.2f (rounds %.2f-%.2f; goal: at most 2.0)\n",
                median(cli_medians), median(find_medians), median(ratios), *low, *high);
    return 0;
}
