// Downloads and verifies a 256 MiB installer from a loopback HTTPS server with Updater::download(),
// and the same file with `curl -o` followed by `sha256sum`, in the same run against the same
// server; prints both times, their ratio and how much our process's peak memory grew.
// The server runs in a child process so that its memory is not counted as ours.
//
//   build/bin/update_download_bench [rounds]      (default 3; the best round of each counts)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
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

// The command's standard output (empty when it could not run).
std::string run_command(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
    return output;
}

struct Round {
    double ours = 0;
    double curl = 0;        // curl -o and sha256sum
    double curl_alone = 0;  // of which curl -o
    long memory_growth_kib = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string pattern = make_pattern();
    tolvane::updater::Sha256 expected_digest;
    for (std::size_t done = 0; done < installer_size; done += pattern_size) expected_digest.update(pattern);
    const std::string digest = expected_digest.hex_digest();

    const tolvane::testing_support::CertificateAuthority authority("Tolvane bench authority");
    const auto identity = authority.issue("IP:127.0.0.1");

    int port_pipe[2];
    int stop_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) return 1;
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

    const std::string curl_command = "curl -sS --fail --cacert '" + ca_file.string() + "' -o '" + curl_file.string() +
                                     "' " + base_url + "/Tolvane-Setup-2.0.0.exe 2>&1";
    const std::string sha_command = "sha256sum '" + curl_file.string() + "'";
    std::cout << "installer: " << (installer_size >> 20) << " MiB over HTTPS from 127.0.0.1, " << rounds << " rounds\n"
              << "baseline:  " << curl_command << " && " << sha_command << "\n";

    int failures = 0;
    std::vector<Round> results;
    for (int round = 0; round < rounds; ++round) {
        Round result;

        auto start = Clock::now();
        const std::string curl_output = run_command(curl_command);
        result.curl_alone = seconds_since(start);
        const std::string output = run_command(sha_command);
        result.curl = seconds_since(start);
        if (output.rfind(digest, 0) != 0) {
            std::cerr << "curl + sha256sum failed: " << curl_output << output << "\n";
            ++failures;
        }
        fs::remove(curl_file);

        const Json check = updater.check();
        if (check.value("available", false) != true) {
            std::cerr << "check failed: " << check.dump() << "\n";
            ++failures;
            break;
        }
        reset_peak_memory();
        const long resident_before = status_kib("VmRSS:");
        start = Clock::now();
        const Json download = updater.download();
        result.ours = seconds_since(start);
        result.memory_growth_kib = status_kib("VmHWM:") - resident_before;
        if (download.value("ok", false) != true) {
            std::cerr << "download failed: " << download.dump() << "\n";
            ++failures;
        }
        fs::remove(updater.ready.load() ? updater.ready.load()->path : fs::path());

        std::printf("round %d: download() %.3f s; curl -o + sha256sum %.3f s (curl -o %.3f s); "
                    "peak memory growth %.1f MiB\n",
                    round + 1, result.ours, result.curl, result.curl_alone,
                    static_cast<double>(result.memory_growth_kib) / 1024);
        results.push_back(result);
    }

    close(stop_pipe[1]);  // the server ends when it sees the pipe close
    int child_status = 0;
    waitpid(server_pid, &child_status, 0);
    fs::remove_all(work);
    if (results.empty()) return 1;

    double best_ours = results[0].ours;
    double best_curl = results[0].curl;
    long growth = 0;
    for (const Round& r : results) {
        best_ours = std::min(best_ours, r.ours);
        best_curl = std::min(best_curl, r.curl);
        growth = std::max(growth, r.memory_growth_kib);
    }
    const double ratio = best_ours / best_curl;
    std::printf("best: download() %.3f s, curl -o + sha256sum %.3f s, ratio %.2f (goal <= 0.70)\n", best_ours,
                best_curl, ratio);
    std::printf("peak memory growth of download(): %.1f MiB (goal < 32 MiB)\n", static_cast<double>(growth) / 1024);
    const bool met = failures == 0 && ratio <= 0.7 && growth < 32 * 1024;
    std::printf("%s\n", met ? "goals met" : "goals NOT met");
    return met ? 0 : 1;
}
