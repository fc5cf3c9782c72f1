// How much the installation check costs beyond the file-system calls it has to make.
//
// Lays out an installation with every pack folder of the shipped catalogue and about 5,000 files,
// then times, in paired rounds many times over, `scan` against a hand-written loop that makes the
// same listing and stat calls and nothing else, each as cheap as the system allows (the floor).
// Prints both medians and the median of the rounds' ratios with its quartiles.
//
//   build/bin/scan-bench [rounds]
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scanner/catalog.h"
#include "scanner/pack_names.h"
#include "scanner/scan.h"

namespace fs = std::filesystem;
using tolvane::Json;

namespace {

constexpr const char* languages[] = {"CHS_CN", "CHT_CN", "CZE_CZ", "DAN_DK", "DUT_NL", "ENG_US", "FIN_FI",
                                     "FRE_FR", "GER_DE", "ITA_IT", "JPN_JP", "KOR_KR", "NOR_NO", "POL_PL",
                                     "POR_BR", "RUS_RU", "SPA_ES", "SWE_SE"};

void write(const fs::path& file, const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

// 45 files per pack folder, as a real pack folder holds build, delta, string and thumbnail files.
std::size_t lay_out(const fs::path& root, const Json& packs) {
    std::size_t files = 0;
    fs::create_directories(root / "Game" / "Bin");
    write(root / "Game" / "Bin" / "TS4_x64.exe", "MZ");
    fs::create_directories(root / "Data" / "Client");
    for (const Json& pack : packs) {
        if (tolvane::scanner::is_manual(pack)) continue;
        const fs::path folder = root / pack.at("code").get<std::string>();
        fs::create_directories(folder);
        for (int i = 0; i < 4; ++i) {
            write(folder / ("ClientFullBuild" + std::to_string(i) + ".package"), "DBPF");
            write(folder / ("ClientDeltaBuild" + std::to_string(i) + ".package"), "DBPF");
        }
        write(folder / "SimulationFullBuild0.package", "DBPF");
        write(folder / "SimulationDeltaBuild0.package", "DBPF");
        for (const char* language : languages) write(folder / (std::string("Strings_") + language + ".package"), "DBPF");
        for (int i = 0; i < 17; ++i) write(folder / ("Thumbnails" + std::to_string(i) + ".package"), "DBPF");
        files += 45;
    }
    return files;
}

// A pack folder's name (two letters and two or three digits), with no allocation.
bool is_pack_folder_name(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length != 4 && length != 5) return false;
    const char first = static_cast<char>(name[0] & ~0x20), second = static_cast<char>(name[1] & ~0x20);
    if (second != 'P' || (first != 'E' && first != 'G' && first != 'S' && first != 'F')) return false;
    for (std::size_t i = 2; i < length; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

// The floor: the calls the check has to make and nothing else, each as cheap as the system
// allows. The marker is looked up relative to the root's descriptor, each folder is opened
// relative to it and each build file stat'ed relative to its folder's, so the kernel never walks
// the whole path again; listings go through getdents64 into buffers made once, so nothing is
// allocated in the loop. One listing of the root (a stat only for entries whose type it does not
// tell), one listing per pack folder, a stat per build file.
class Floor {
public:
    std::size_t run(const char* root) {
        std::size_t found = 0;
        struct stat info;
        const int root_fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root_fd < 0) return 0;
        if (fstatat(root_fd, "Game/Bin/TS4_x64.exe", &info, 0) == 0 && S_ISREG(info.st_mode)) {
            list(root_fd, _root_listing, [&](const dirent64& entry) {
                if (!is_pack_folder_name(entry.d_name)) return;
                if (entry.d_type != DT_DIR &&
                    !((entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) &&
                      fstatat(root_fd, entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode))) {
                    return;
                }
                const int folder_fd = openat(root_fd, entry.d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (folder_fd < 0) return;
                list(folder_fd, _folder_listing, [&](const dirent64& file) {
                    if (!tolvane::scanner::is_build_file_name(file.d_name)) return;
                    if (fstatat(folder_fd, file.d_name, &info, 0) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
                        ++found;
                    }
                });
                close(folder_fd);
            });
        }
        close(root_fd);
        return found;
    }

private:
    template <typename Visit>
    static void list(int fd, std::vector<char>& buffer, Visit&& visit) {
        for (;;) {
            const ssize_t count = getdents64(fd, buffer.data(), buffer.size());
            if (count <= 0) return;
            for (ssize_t at = 0; at < count;) {
                const auto& entry = *reinterpret_cast<const dirent64*>(buffer.data() + at);
                at += entry.d_reclen;
                if (std::strcmp(entry.d_name, ".") != 0 && std::strcmp(entry.d_name, "..") != 0) visit(entry);
            }
        }
    }

    // As large as glibc's readdir buffer, so both make as many getdents64 calls.
    std::vector<char> _root_listing = std::vector<char>(32768);
    std::vector<char> _folder_listing = std::vector<char>(32768);
};

template <typename Work>
double microseconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    const auto catalog = tolvane::scanner::Catalog::load(tolvane::platform::program_folder());
    const Json& packs = catalog.packs();

    std::string pattern = (fs::temp_directory_path() / "tolvane-scan-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path root = pattern;
    const std::size_t files = lay_out(root, packs);
    std::vector<std::string> codes;
    for (const Json& pack : packs) {
        if (!tolvane::scanner::is_manual(pack)) codes.push_back(pack.at("code").get<std::string>());
    }

    // Paired rounds: the two run back to back in each round, the one that goes first alternating,
    // and the ratio is taken within the round, so that a busy moment of a shared machine falls on
    // both sides of one ratio instead of on one side of the comparison.
    Floor floor;
    const std::string root_text = root.string();
    std::vector<double> scan_times, floor_times, ratios;
    std::size_t rows = 0, build_files = 0;
    for (int round = 0; round < rounds + 10; ++round) {
        double scan_us = 0, floor_us = 0;
        const auto time_scan = [&] {
            scan_us = microseconds([&] { rows = tolvane::scanner::scan(root_text, packs).size(); });
        };
        const auto time_floor = [&] { floor_us = microseconds([&] { build_files = floor.run(root_text.c_str()); }); };
        if (round % 2 == 0) {
            time_scan();
            time_floor();
        } else {
            time_floor();
            time_scan();
        }
        if (round < 10) continue;  // warm the caches first
        scan_times.push_back(scan_us);
        floor_times.push_back(floor_us);
        ratios.push_back(scan_us / floor_us);
    }
    fs::remove_all(root);

    std::sort(ratios.begin(), ratios.end());
    const auto quantile = [&](double q) { return ratios[static_cast<std::size_t>(q * static_cast<double>(ratios.size() - 1))]; };
    std::printf("installation: %zu pack folders, %zu files; %zu rows, %zu build files\n", codes.size(), files, rows,
                build_files);
    std::printf("medians of %d paired rounds: scan %.0f us   the floor (openat, fstatat, getdents64) %.0f us\n", rounds,
                median(scan_times), median(floor_times));
    std::printf("scan / floor: median of the rounds' ratios %.3f (quartiles %.3f to %.3f; goal <= 1.10)\n",
                median(ratios), quantile(0.25), quantile(0.75));
    return 0;
}
