#include "scanner/scan.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <type_traits>

#include "core/failure.h"
#include "core/fs_text.h"
#include "core/path_form.h"
#include "core/system_error_text.h"
#include "scanner/catalog.h"
#include "scanner/pack_names.h"

namespace tolvane::scanner {

namespace fs = std::filesystem;

namespace {

// Tested in this order; the first one found decides.
constexpr std::array<std::array<std::string_view, 3>, 3> marker_files{{
    {"Game", "Bin", "TS4_x64.exe"},
    {"Game", "Bin", "TS4.exe"},
    {"Game", "Bin_LE", "TS4.exe"},
}};

// The entry's own name as UTF-8. On POSIX the listed name is already bytes in the path's native
// text, so it is viewed in place instead of copied for every entry.
std::string entry_name(const fs::directory_entry& entry) {
    if constexpr (std::is_same_v<fs::path::value_type, char>) {
        const std::string& native = entry.path().native();
        const std::size_t slash = native.rfind('/');
        return slash == std::string::npos ? native : native.substr(slash + 1);
    } else {
        return path_to_utf8(entry.path().filename());
    }
}

struct Verdict {
    std::string_view status;
    std::string evidence;
};

// One listing of the pack folder; every entry that is named like a build file is examined.
Verdict examine_pack_folder(const std::string& folder) {
    std::error_code error;
    std::optional<std::string> first_build_file;
    fs::directory_iterator it(path_from_utf8(folder), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = entry_name(*it);
        if (!is_build_file_name(name)) continue;
        const bool regular = it->is_regular_file(error);
        if (error) break;
        if (!regular) continue;
        const std::uintmax_t size = it->file_size(error);
        if (error) break;
        if (size > 0 && !first_build_file) first_build_file = child_path(folder, name);
    }
    // A failure anywhere in the folder outweighs a build file found before it.
    if (error) return {status::no_access, folder};
    if (first_build_file) return {status::files_found, std::move(*first_build_file)};
    return {status::folder_unconfirmed, folder};
}

// Pack code to the pack folder's path, from one listing of the installation root.
std::map<std::string, std::string> list_pack_folders(const std::string& root) {
    std::map<std::string, std::string> folders;
    std::error_code error;
    fs::directory_iterator it(path_from_utf8(root), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = entry_name(*it);
        std::optional<std::string> code = pack_code_of_folder_name(name);
        if (!code) continue;
        const bool folder = it->is_directory(error);
        if (error) {
            if (!is_absence(error)) throw system_failure("examinar", child_path(root, name), error);
            error.clear();
            continue;
        }
        // Two folders whose names differ only in letter case (possible off Windows): the first
        // listed one stands for the code.
        if (folder) folders.emplace(std::move(*code), child_path(root, name));
    }
    if (error) throw system_failure("listar a pasta", root, error);
    return folders;
}

}  // namespace

bool is_game(std::string_view path) {
    for (const auto& [folder, sub_folder, file] : marker_files) {
        const std::string marker = child_path(child_path(child_path(path, folder), sub_folder), file);
        std::error_code error;
        const fs::file_status found = fs::status(path_from_utf8(marker), error);
        if (error) {
            if (is_absence(error)) continue;
            throw system_failure("examinar", marker, error);
        }
        if (fs::is_regular_file(found)) return true;
    }
    return false;
}

Json scan(std::string_view path, const Json& packs) {
    const std::string root = normal_form(path);
    if (!is_game(root)) throw Failure(std::string(not_an_installation_message));

    // Every code the catalogue knows, manual packs included; a record without a code fails the
    // check before any row is made.
    std::set<std::string, std::less<>> known_codes;
    for (const Json& record : packs) known_codes.insert(pack_code(record));

    const std::map<std::string, std::string> folders = list_pack_folders(root);

    Json rows = Json::array();
    for (const Json& record : packs) {
        if (is_manual(record)) {
            const auto note = record.find("note");
            std::string evidence(default_manual_evidence);
            if (note != record.end()) evidence = note->is_string() ? note->get<std::string>() : note->dump();
            rows.push_back(catalogued_row(record, status::manual_check, evidence));
            continue;
        }
        const auto folder = folders.find(pack_code(record));
        if (folder == folders.end()) {
            rows.push_back(catalogued_row(record, status::not_found, ""));
            continue;
        }
        const Verdict verdict = examine_pack_folder(folder->second);
        rows.push_back(catalogued_row(record, verdict.status, verdict.evidence));
    }
    for (const auto& [code, folder] : folders) {
        if (!known_codes.contains(code)) rows.push_back(uncatalogued_row(code, folder));
    }
    return rows;
}

}  // namespace tolvane::scanner
