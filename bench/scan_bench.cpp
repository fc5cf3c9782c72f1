// How much the installation check costs beyond the file-system calls it has to make.
//
// Lays out an installation with every pack folder of the shipped catalogue and about 5,000 files,
// then times, interleaved and many times over, `scan` against a hand-written POSIX loop that makes
// the same listing and stat calls and nothing else. Prints both medians and their ratio.
//
//   build/bin/scan-bench [rounds]
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// The same calls `scan` makes: the marker stat, one listing of the root (a stat only for entries
// whose type the listing does not tell), one listing per pack folder and a stat per build file.
std::size_t baseline(const std::string& root, const std::vector<std::string>& codes) {
    struct stat info;
    std::size_t found = 0;
    if (stat((root + "/Game/Bin/TS4_x64.exe").c_str(), &info) != 0) return 0;
    std::vector<std::pair<std::string, std::string>> folders;
    DIR* dir = opendir(root.c_str());
    while (dirent* entry = readdir(dir)) {
        auto code = tolvane::scanner::pack_code_of_folder_name(entry->d_name);
        if (!code) continue;
        std::string path = root + "/" + entry->d_name;
        if (entry->d_type == DT_DIR || (entry->d_type == DT_LNK && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
            folders.emplace_back(std::move(*code), std::move(path));
        }
    }
    closedir(dir);
    for (const std::string& code : codes) {
        const auto folder = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == code; });
        if (folder == folders.end()) continue;
        DIR* pack = opendir(folder->second.c_str());
        while (dirent* entry = readdir(pack)) {
            if (!tolvane::scanner::is_build_file_name(entry->d_name)) continue;
            if (stat((folder->second + "/" + entry->d_name).c_str(), &info) == 0 && info.st_size > 0) ++found;
        }
        closedir(pack);
    }
    return found;
}

template <typename Work>
double microseconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

    std::vector<double> scan_times, loop_times;
    std::size_t rows = 0, build_files = 0;
    for (int round = 0; round < rounds + 10; ++round) {
        const double scan_us = microseconds([&] { rows = tolvane::scanner::scan(root.string(), packs).size(); });
        const double loop_us = microseconds([&] { build_files = baseline(root.string(), codes); });
        if (round < 10) continue;  // warm the caches first
        scan_times.push_back(scan_us);
        loop_times.push_back(loop_us);
    }
    fs::remove_all(root);

    const double scan_us = median(scan_times), loop_us = median(loop_times);
    std::printf("installation: %zu pack folders, %zu files; %zu rows, %zu build files\n", codes.size(), files, rows,
                build_files);
    std::printf("scan: %.0f us   same calls by hand: %.0f us   (medians of %d rounds)\n", scan_us, loop_us, rounds);
    std::printf("ratio: %.3f\n", scan_us / loop_us);
    return 0;
}
