// Downloads and verifies a 256 MiB installer from a loopback HTTPS server with Updater::download(),
// and the same file with (a) `curl -o FILE`, which verifies nothing, (b) one pass of
// `curl | tee FILE | openssl dgst -sha256`, and (c) `curl -o /dev/null`, the connection alone,
// from the same server in the same run. Each round runs all four in an order that rotates from
// round to round, so that none always goes first or after the same one; the ratios are taken
// within each round, and their median and range printed, with the processor time of each side
// and of the server, and how much our process's peak memory grew. The server runs in a child
// process so that its memory and work are not counted as ours.
//
//   build/bin/update_download_bench [rounds]      (default 7)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/json_file.h"
#include "https_server.h"
#include "updater/sha256.h"
#include "updater/updater.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tolvane::Json;

constexpr std::size_t installer_size = 256u << 20;
constexpr std::size_t pattern_size = 1u << 20;

std::string make_pattern() {
    std::string pattern(pattern_size, '\0');
    std::uint64_t x = 88172645463325252ULL;
    for (char& c : pattern) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 32);
    }
    return pattern;
}

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

// Resets the peak resident size to the present one (Linux 4.0 and later).
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The child: serves the installer (the pattern repeated) and its manifest until `stop` closes.
[[noreturn]] void serve(const tolvane::testing_support::ServerIdentity& identity, const std::string& pattern,
                        const std::string& digest, int port_pipe, int stop_pipe) {
    tolvane::testing_support::LoopbackServer server(identity);
    std::string manifest;
    server.routes().Get("/manifest.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(manifest, "application/json");
    });
    server.routes().Get("/Tolvane-Setup-2.0.0.exe", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(installer_size, "application/octet-stream",
                                      [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::size_t start = offset % pattern_size;
            return sink.write(pattern.data() + start, std::min(length, pattern_size - start));
        });
    });
    server.start();
    manifest = tolvane::compact_json(Json{{"version", "2.0.0"},
                                          {"download_url", server.url("/Tolvane-Setup-2.0.0.exe")},
                                          {"sha256", digest},
                                          {"size", installer_size},
                                          {"notes", Json::array()}});
    const int port = server.port();
    if (write(port_pipe, &port, sizeof port) != sizeof port) std::_Exit(1);
    char ignored;
    while (read(stop_pipe, &ignored, 1) > 0) {
    }
    std::_Exit(0);  // the server's threads go with the process
}

// Runs `stages` as one pipeline (each stage's output into the next one's input), its last
// stage's output collected; spawned directly, so no shell's start-up is counted in a baseline.
struct Finished {
    bool ok = false;  // every stage exited with 0
    std::string output;
};

Finished run_pipeline(const std::vector<std::vector<std::string>>& stages) {
    std::vector<pid_t> children;
    int input = -1;
    int collected[2];
    if (pipe2(collected, O_CLOEXEC) != 0) return {};
    for (std::size_t i = 0; i < stages.size(); ++i) {
        int next[2] = {-1, -1};
        const bool last = i + 1 == stages.size();
        if (!last && pipe2(next, O_CLOEXEC) != 0) break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, last ? collected[1] : next[1], STDOUT_FILENO);
        for (const int fd : {input, next[0], next[1], collected[0], collected[1]}) {
            if (fd >= 0) posix_spawn_file_actions_addclose(&actions, fd);
        }
        std::vector<char*> argv;
        for (const std::string& argument : stages[i]) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t child = -1;
        if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) children.push_back(child);
        posix_spawn_file_actions_destroy(&actions);
        if (input >= 0) close(input);
        if (!last) {
            close(next[1]);
            input = next[0];
        }
    }
    close(collected[1]);
    Finished finished;
    char buffer[4096];
    ssize_t count;
    while ((count = read(collected[0], buffer, sizeof buffer)) > 0) finished.output.append(buffer, static_cast<std::size_t>(count));
    close(collected[0]);
    finished.ok = children.size() == stages.size();
    for (const pid_t child : children) {
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) finished.ok = false;
    }
    return finished;
}

std::uintmax_t size_of(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

double cpu_seconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processor time used so far by our process, or by the children we have waited for.
double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return cpu_seconds(usage);
}

// The processor time the server process has used so far.
double process_cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index >= 14) ticks += std::stod(field);  // utime, stime
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Spread {
    double median, low, high;
};

Spread spread_of(const std::vector<double>& values) {
    return {median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string pattern = make_pattern();
    tolvane::updater::Sha256 expected_digest;
    for (std::size_t done = 0; done < installer_size; done += pattern_size) expected_digest.update(pattern);
    const std::string digest = expected_digest.hex_digest();

    const tolvane::testing_support::CertificateAuthority authority("Tolvane bench authority");
    const auto identity = authority.issue("IP:127.0.0.1");

    int port_pipe[2];
    int stop_pipe[2];
    // Kept from the baselines' processes: the server ends when the last copy of the stop pipe closes.
    if (pipe2(port_pipe, O_CLOEXEC) != 0 || pipe2(stop_pipe, O_CLOEXEC) != 0) return 1;
    std::fflush(nullptr);
    const pid_t server_pid = fork();
    if (server_pid < 0) return 1;
    if (server_pid == 0) {
        close(port_pipe[0]);
        close(stop_pipe[1]);
        serve(identity, pattern, digest, port_pipe[1], stop_pipe[0]);
    }
    close(port_pipe[1]);
    close(stop_pipe[0]);
    int port = 0;
    if (read(port_pipe[0], &port, sizeof port) != sizeof port) return 1;
    const std::string base_url = "https://127.0.0.1:" + std::to_string(port);
    const std::string installer_url = base_url + "/Tolvane-Setup-2.0.0.exe";

    const fs::path work = fs::temp_directory_path() / ("tolvane-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "program");
    std::ofstream(work / "program" / "version.json") << R"({"version": "1.0.0"})";
    std::ofstream(work / "program" / "updates.json")
        << tolvane::compact_json(Json{{"manifest_url", base_url + "/manifest.json"}, {"download_hosts", {"127.0.0.1"}}});
    const fs::path ca_file = work / "ca.pem";
    std::ofstream(ca_file) << authority.pem();
    const fs::path curl_file = work / "curl-download.exe";

    tolvane::updater::UpdaterServices services;
    services.data_folder = work / "data";
    services.http.test_authorities_pem = authority.pem();
    tolvane::updater::Updater updater(work / "program", services);

    const std::vector<std::string> curl = {"curl", "-sS", "--fail", "--cacert", ca_file.string()};
    auto curl_to = [&](const std::string& target) {
        auto command = curl;
        command.insert(command.end(), {"-o", target, installer_url});
        return command;
    };
    auto curl_to_output = curl;
    curl_to_output.push_back(installer_url);

    // The baselines, each a pipeline; the updater is contender 0. (c) only receives: no copy of
    // the bytes ends up anywhere, so it is what one connection can carry, the floor of the others.
    struct Baseline {
        const char* name;
        std::vector<std::vector<std::string>> stages;
        bool writes_file;
        bool prints_digest;
    };
    const Baseline baselines[] = {
        {"(a) curl -o FILE", {curl_to(curl_file.string())}, true, false},
        {"(b) curl | tee FILE | openssl dgst -sha256",
         {curl_to_output, {"tee", curl_file.string()}, {"openssl", "dgst", "-sha256", "-r"}}, true, true},
        {"(c) curl -o /dev/null", {curl_to("/dev/null")}, false, false},
    };
    constexpr int contenders = 1 + std::size(baselines);

    std::cout << "installer: " << (installer_size >> 20) << " MiB over HTTPS from 127.0.0.1, " << rounds
              << " rounds; in each, download() and the baselines in an order that rotates from round to round\n"
              << "(a) curl -o FILE: no verification\n"
              << "(b) curl | tee FILE | openssl dgst -sha256: one pass, three processes\n"
              << "(c) curl -o /dev/null: the connection alone, neither written nor verified\n";

    int failures = 0;
    long growth = 0;
    std::vector<double> times[contenders], ratios[contenders];
    // Processor time of each contender's own processes, and of the server meanwhile: where a
    // contender's time goes, and whether the server is the limit of all.
    std::vector<double> client_cpu[contenders], server_cpu[contenders];
    for (int round = 0; round < rounds && failures == 0; ++round) {
        double took[contenders] = {};
        for (int turn = 0; turn < contenders; ++turn) {
            const int which = (round + turn) % contenders;
            const int who = which == 0 ? RUSAGE_SELF : RUSAGE_CHILDREN;
            const double server_before = process_cpu_seconds(server_pid);
            const double client_before = cpu_seconds(who);
            if (which == 0) {
                const Json check = updater.check();
                if (check.value("available", false) != true) {
                    std::cerr << "check failed: " << check.dump() << "\n";
                    ++failures;
                    break;
                }
                reset_peak_memory();
                const long resident_before = status_kib("VmRSS:");
                const auto start = Clock::now();
                const Json download = updater.download();
                took[0] = seconds_since(start);
                growth = std::max(growth, status_kib("VmHWM:") - resident_before);
                if (download.value("ok", false) != true) {
                    std::cerr << "download failed: " << download.dump() << "\n";
                    ++failures;
                }
            } else {
                const Baseline& baseline = baselines[which - 1];
                const auto start = Clock::now();
                const Finished finished = run_pipeline(baseline.stages);
                took[which] = seconds_since(start);
                // (a) verifies nothing, so only the size tells that it got the whole file.
                const bool whole = !baseline.writes_file || size_of(curl_file) == installer_size;
                if (!finished.ok || !whole || (baseline.prints_digest && finished.output.rfind(digest, 0) != 0)) {
                    std::cerr << baseline.name << " failed: " << finished.output << "\n";
                    ++failures;
                }
            }
            client_cpu[which].push_back(cpu_seconds(who) - client_before);
            server_cpu[which].push_back(process_cpu_seconds(server_pid) - server_before);
            fs::remove(curl_file);
            if (updater.ready.load()) fs::remove(updater.ready.load()->path);
        }
        if (failures != 0) break;
        std::printf("round %d: download() %.3f s", round + 1, took[0]);
        times[0].push_back(took[0]);
        for (int which = 1; which < contenders; ++which) {
            times[which].push_back(took[which]);
            ratios[which].push_back(took[0] / took[which]);
            std::printf("   (%c) %.3f s", 'a' + which - 1, took[which]);
        }
        std::printf("   ratios to them");
        for (int which = 1; which < contenders; ++which) std::printf(" %.2f", ratios[which].back());
        std::printf("\n");
    }

    close(stop_pipe[1]);  // the server ends when it sees the pipe close
    int child_status = 0;
    waitpid(server_pid, &child_status, 0);
    fs::remove_all(work);
    if (failures != 0 || times[0].empty()) return 1;

    std::printf("\nmedians of %zu rounds        wall      processor   the server's processor time meanwhile\n",
                times[0].size());
    std::printf("download()                 %.3f s   %.3f s     %.3f s\n", median(times[0]), median(client_cpu[0]),
                median(server_cpu[0]));
    for (int which = 1; which < contenders; ++which) {
        std::printf("(%c)                        %.3f s   %.3f s     %.3f s\n", 'a' + which - 1, median(times[which]),
                    median(client_cpu[which]), median(server_cpu[which]));
    }
    const double goals[contenders] = {0, 1.0, 0.7, 0};
    std::printf("\ndownload() against each, the median of the rounds' ratios (and their range):\n");
    bool met = growth < 32 * 1024;
    for (int which = 1; which < contenders; ++which) {
        const Spread ratio = spread_of(ratios[which]);
        std::printf("  %-44s %.2f  (%.2f to %.2f)", baselines[which - 1].name, ratio.median, ratio.low, ratio.high);
        if (goals[which] > 0) {
            std::printf("  goal <= %.2f", goals[which]);
            met = met && ratio.median <= goals[which];
        }
        std::printf("\n");
    }
    std::printf("peak memory growth of download(): %.1f MiB (goal < 32 MiB)\n", static_cast<double>(growth) / 1024);
    std::printf("%s\n", met ? "goals met" : "goals NOT met");
    return met ? 0 : 1;
}
