#include "scanner/scan.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "core/failure.h"
#include "core/path_form.h"
#include "core/system_error_text.h"
#include "core/utf8.h"
#include "scanner/catalog.h"
#include "scanner/pack_names.h"

namespace tolvane::scanner {

namespace {

// Tested in this order; the first one found decides.
constexpr std::array<std::array<std::string_view, 3>, 3> marker_files{{
    {"Game", "Bin", "TS4_x64.exe"},
    {"Game", "Bin", "TS4.exe"},
    {"Game", "Bin_LE", "TS4.exe"},
}};

struct Verdict {
    std::string_view status;
    std::string evidence;
};

// Type and size of what an entry of `folder`'s listing names, links followed. Only when the
// listing did not tell them is the entry examined on its own.
std::error_code resolve(const FileSystem& file_system, const std::string& folder, const ListedEntry& entry,
                        Examined& result) {
    if (entry.type == EntryType::regular && entry.size) {
        result = Examined{EntryType::regular, *entry.size};
        return {};
    }
    if (entry.type == EntryType::directory || entry.type == EntryType::other) {
        result = Examined{entry.type, 0};
        return {};
    }
    if (entry.folder_handle >= 0) return file_system.examine_listed(entry, result);
    return file_system.examine(child_path(folder, entry.name), result);
}

// One listing of the pack folder; every entry that is named like a build file is examined.
// A build file whose name is not UTF-8 (possible off Windows) confirms the pack like any other,
// but cannot be the evidence: as a text its stray bytes would become U+FFFD and name another file.
// The pack folder, which holds it, is named instead, unless a build file with a UTF-8 name exists.
// `listed` is the folder's entry in the root's listing, which is still running.
Verdict examine_pack_folder(const FileSystem& file_system, const std::string& folder, const ListedEntry& listed) {
    std::optional<std::string> first_build_file;
    bool unnamed_build_file = false;
    bool failed = false;
    const std::function<void(const ListedEntry&)> visit = [&](const ListedEntry& entry) {
        // After a failure the verdict is settled, whatever the other entries hold.
        if (failed || !is_build_file_name(entry.name)) return;
        Examined examined;
        if (resolve(file_system, folder, entry, examined)) {
            failed = true;
            return;
        }
        if (examined.type != EntryType::regular || examined.size == 0 || first_build_file) return;
        if (is_valid_utf8(entry.name)) first_build_file = child_path(folder, entry.name);
        else unnamed_build_file = true;
    };
    const std::error_code listing =
        listed.folder_handle >= 0 ? file_system.list_listed(listed, visit) : file_system.list(folder, visit);
    // A failure anywhere in the folder outweighs a build file found before it.
    if (listing || failed) return {status::no_access, folder};
    if (first_build_file) return {status::files_found, std::move(*first_build_file)};
    if (unnamed_build_file) return {status::files_found, folder};
    return {status::folder_unconfirmed, folder};
}

struct PackFolder {
    std::string path;
    std::optional<Verdict> verdict;  // for the codes asked to be examined
};

// Pack code to the pack folder, from one listing of the installation root. The folders of the
// codes in `to_examine` are examined while that listing runs, so that a file system that holds
// the root open finds each of them without walking the whole path again.
std::map<std::string, PackFolder> list_pack_folders(const FileSystem& file_system, const std::string& root,
                                                    const std::set<std::string, std::less<>>& to_examine) {
    std::map<std::string, PackFolder> folders;
    std::optional<Failure> failure;
    const std::error_code listing = file_system.list(root, [&](const ListedEntry& entry) {
        if (failure) return;
        std::optional<std::string> code = pack_code_of_folder_name(entry.name);
        if (!code) return;
        Examined examined;
        if (const std::error_code error = resolve(file_system, root, entry, examined)) {
            if (!is_absence(error)) failure = system_failure("examinar", child_path(root, entry.name), error);
            return;
        }
        if (examined.type != EntryType::directory) return;
        // Two folders whose names differ only in letter case (possible off Windows): the first
        // listed one stands for the code.
        const auto [folder, added] = folders.try_emplace(std::move(*code), PackFolder{child_path(root, entry.name), {}});
        if (added && to_examine.contains(folder->first)) {
            folder->second.verdict = examine_pack_folder(file_system, folder->second.path, entry);
        }
    });
    if (listing) throw system_failure("listar a pasta", root, listing);
    if (failure) throw *failure;
    return folders;
}

}  // namespace

bool is_game(std::string_view path, const FileSystem& file_system) {
    for (const auto& [folder, sub_folder, file] : marker_files) {
        const std::string marker = child_path(child_path(child_path(path, folder), sub_folder), file);
        Examined examined;
        if (const std::error_code error = file_system.examine(marker, examined)) {
            if (is_absence(error)) continue;
            throw system_failure("examinar", marker, error);
        }
        if (examined.type == EntryType::regular) return true;
    }
    return false;
}

Json scan(std::string_view path, const Json& packs, const FileSystem& file_system) {
    const std::string root = normal_form(path);
    // Every row's evidence starts with this path, and none could be shown as it is.
    if (!is_valid_utf8(root)) throw Failure(std::string(not_utf8_path_message));
    if (!is_game(root, file_system)) throw Failure(std::string(not_an_installation_message));

    // Every code the catalogue knows, manual packs included; a record without a code fails the
    // check before any row is made.
    std::set<std::string, std::less<>> known_codes, checked_codes;
    for (const Json& record : packs) {
        known_codes.insert(pack_code(record));
        if (!is_manual(record)) checked_codes.insert(pack_code(record));
    }

    const std::map<std::string, PackFolder> folders = list_pack_folders(file_system, root, checked_codes);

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
        const Verdict& verdict = *folder->second.verdict;
        rows.push_back(catalogued_row(record, verdict.status, verdict.evidence));
    }
    for (const auto& [code, folder] : folders) {
        if (!known_codes.contains(code)) rows.push_back(uncatalogued_row(code, folder.path));
    }
    return rows;
}

}  // namespace tolvane::scanner
