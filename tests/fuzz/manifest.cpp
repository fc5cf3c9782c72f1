// The update manifest comes from a server, the version text from it or from the program folder.
// Whatever the server sends: the offer is made only from a manifest that keeps every rule (a
// version text, an https address on a download host, a 64-digit digest, a size from 1 byte to
// 512 MiB, at most 30 notes of at most 2000 code points), and every refusal is one of the fixed
// messages. A version text is accepted exactly when it is two to four groups of one to five ASCII
// digits separated by dots.
#include <algorithm>
#include <array>
#include <memory>
#include <regex>

#include "core/failure.h"
#include "core/utf8.h"
#include "fuzz_support.h"
#include "updater/manifest.h"
#include "updater/updater.h"
#include "updater/version.h"

using namespace tolvane;
using fuzzing::require;

namespace {

const updater::Updater& channel() {
    static const fuzzing::Folder program;
    static const fuzzing::Folder data;
    static const std::unique_ptr<updater::Updater> made = [] {
        program.write("version.json", R"({"version": "1.0.0"})");
        program.write("updates.json", R"({"manifest_url": "https://atualizacoes.example/manifest.json",
                                          "download_hosts": ["atualizacoes.example", "127.0.0.1"]})");
        updater::UpdaterServices services;
        services.data_folder = data.path();
        services.start_program = [](platform::HeldProgram&, const std::filesystem::path&, const std::vector<std::string>&) {};
        return std::make_unique<updater::Updater>(program.path(), services);
    }();
    return *made;
}

bool is_refusal(std::string_view text) {
    constexpr std::array<std::string_view, 6> messages{
        updater::invalid_response_message, updater::invalid_version_message, updater::foreign_download_message,
        updater::missing_digest_message,   updater::invalid_size_message,    updater::invalid_notes_message,
    };
    for (const std::string_view message : messages) {
        if (text == message) return true;
    }
    return false;
}

void check_manifest(std::string_view body) {
    // As the channel reads it: one leading byte-order mark is dropped.
    if (body.starts_with(utf8_bom)) body.remove_prefix(utf8_bom.size());
    const std::optional<Json> document = parse_strict_json(body);
    if (!document) return;
    updater::UpdateOffer offer;
    try {
        offer = channel()._validate(*document);
    } catch (const Failure& failure) {
        require(is_refusal(failure.what()), "a refused manifest gives one of the fixed messages");
        return;
    }
    updater::version(Json(offer.version));  // must not fail
    require(offer.size >= 1 && offer.size <= updater::max_installer_size, "the offered size is within its bounds");
    require(offer.sha256.size() == 64, "the offered digest has 64 digits");
    const std::optional<updater::AddressParts> address = updater::parse_address(offer.download_url);
    require(address && address->scheme == "https" && !address->has_credentials &&
                (address->host == "atualizacoes.example" || address->host == "127.0.0.1"),
            "the offered download lies on a download host, over https, without credentials");
    require(offer.notes.size() <= updater::max_notes, "at most 30 notes");
    for (const std::string& note : offer.notes) {
        require(is_valid_utf8(note) && code_point_count(note) <= updater::max_note_code_points, "notes within limits");
    }
}

void check_version_text(std::string_view text) {
    bool accepted = true;
    updater::VersionValue value{};
    try {
        value = updater::version(Json(std::string(text)));
    } catch (const Failure& failure) {
        require(failure.what() == updater::invalid_version_message, "a refused version text says \"Versão inválida.\"");
        accepted = false;
    }
    // std::regex recurses per character, so only short texts are compared with it.
    if (text.size() > 64) return;
    static const std::regex form("[0-9]{1,5}(\\.[0-9]{1,5}){1,3}");
    require(accepted == std::regex_match(text.begin(), text.end(), form), "version texts are exactly the dotted form");
    if (accepted) {
        std::string padded(text);
        for (std::size_t dots = std::count(padded.begin(), padded.end(), '.'); dots < 3; ++dots) padded += ".0";
        require(updater::version(Json(padded)) == value, "missing groups count as zeros");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzing::as_text(data, size);
    check_manifest(text);
    check_version_text(text);
    return 0;
}
