/*
 * Checks a parsed manifest member by member and builds the UpdateOffer from it, throwing a Failure
 * with a fixed message at the first broken rule. The helpers only judge a value, without throwing,
 * and validate_manifest picks the message. The offer is filled after the last check, so its
 * conversions rely on what those checks have established.
 */
#include "updater/manifest.h"

#include <algorithm>

#include "core/failure.h"
#include "core/utf8.h"
#include "updater/version.h"

namespace tolvane::updater {

namespace {

// Being noreturn matters to the callers: after a refusal, none goes on to dereference the end
// iterator of an absent member.
[[noreturn]] void refuse(std::string_view message) { throw Failure(std::string(message)); }

// The type test comes first because get_ref throws nlohmann's own error on a non-string. 64 digits
// are the 32 bytes of a SHA-256. Either letter case passes, while sha256_of_file gives lower case,
// so comparing the two has to ignore case.
bool is_hex_digest(const Json& value) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() != 64) return false;
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// The size as a number, or nullopt unless it is a JSON integer from 1 to 512 MiB. true and false
// are no numbers to nlohmann, and 100.0 or 1e3 are read as floating point, so both are refused.
std::optional<std::int64_t> installer_size(const Json& value) {
    // nlohmann parses non-negative integers as unsigned. The bound is tested before the cast, so
    // the cast cannot overflow: 536870912 passes, 536870913 does not.
    if (value.is_number_unsigned()) {
        const auto size = value.get<std::uint64_t>();
        if (size == 0 || size > static_cast<std::uint64_t>(max_installer_size)) return std::nullopt;
        return static_cast<std::int64_t>(size);
    }
    // Also true for unsigned values, so this test has to come second. A parsed -5 ends here and is
    // refused.
    if (value.is_number_integer()) {
        const auto size = value.get<std::int64_t>();
        if (size <= 0 || size > max_installer_size) return std::nullopt;
        return size;
    }
    return std::nullopt;
}

bool are_valid_notes(const Json& notes) {
    if (!notes.is_array() || notes.size() > max_notes) return false;
    for (const Json& note : notes) {
        if (!note.is_string()) return false;
        const std::string& text = note.get_ref<const std::string&>();
        // The limit counts code points, not bytes: 2000 two-byte letters take 4000 bytes and still
        // pass.
        if (!is_valid_utf8(text) || code_point_count(text) > max_note_code_points) return false;
    }
    return true;
}

}  // namespace

UpdateOffer validate_manifest(const Json& data, const HostSet& download_hosts) {
    if (!data.is_object()) refuse(invalid_response_message);

    const auto version_member = data.find("version");
    if (version_member == data.end()) refuse(invalid_version_message);
    version(*version_member);  // fails with its own message

    const auto url_member = data.find("download_url");
    // An absent address becomes an empty text, so it shares the test and the message of a present
    // one.
    const Json url = url_member == data.end() ? Json("") : *url_member;
    if (!url.is_string() || !is_allowed_address(url.get_ref<const std::string&>(), download_hosts)) {
        refuse(foreign_download_message);
    }

    const auto digest_member = data.find("sha256");
    if (digest_member == data.end() || !is_hex_digest(*digest_member)) refuse(missing_digest_message);

    const auto size_member = data.find("size");
    const auto size = size_member == data.end() ? std::nullopt : installer_size(*size_member);
    if (!size) refuse(invalid_size_message);

    // An absent list passes this rule, but an offer needs its notes: the page shows them.
    const auto notes_member = data.find("notes");
    if (notes_member != data.end() && !are_valid_notes(*notes_member)) refuse(invalid_notes_message);
    if (notes_member == data.end()) refuse(invalid_notes_message);

    const auto system_member = data.find("system");
    if (system_member != data.end()) {
        // One to 32 lower-case ASCII letters: "linux" passes, "Linux" and "win32" do not.
        const bool named = system_member->is_string() && !system_member->get_ref<const std::string&>().empty() &&
                           system_member->get_ref<const std::string&>().size() <= 32 &&
                           std::ranges::all_of(system_member->get_ref<const std::string&>(),
                                               [](char c) { return c >= 'a' && c <= 'z'; });
        if (!named) refuse(invalid_response_message);
    }

    UpdateOffer offer;
    offer.version = version_member->get<std::string>();
    offer.download_url = url.get<std::string>();
    offer.sha256 = digest_member->get<std::string>();
    offer.size = *size;
    offer.notes = notes_member->get<std::vector<std::string>>();
    // Without the member, the offer keeps default_manifest_system.
    if (system_member != data.end()) offer.system = system_member->get<std::string>();
    return offer;
}

}  // namespace tolvane::updater
