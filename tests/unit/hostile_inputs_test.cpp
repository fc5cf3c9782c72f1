// The program's files and the update server's answers, broken in the ways users, disks and servers
// break them (cut short, a byte-order mark, not UTF-8, wrong types, huge values, nesting 100000
// deep, a folder where a file should be), end to end through a real bridge. Each case either
// refuses to start with a Portuguese failure, or starts and answers with the message the program
// gives for it; none crashes or hangs, and the user's own files are left exactly as they were.
// Everything runs on a thread with a 1 MiB stack, the size of a worker thread's on Windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>

#include "app/api.h"
#include "app/bridge.h"
#include "app/last_check.h"
#include "app/preferences.h"
#include "core/failure.h"
#include "core/json_file.h"
#include "core/utf8.h"
#include "fake_window.h"
#include "test_support.h"
#include "loopback_pki.h"
#include "updater_harness.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeWindow;
using testing_support::TempDir;

constexpr std::size_t worker_stack = 1024 * 1024;
const std::string check_failed(updater::check_failed_message);
// Stands for the sound manifest of the test's server, whose port is known only once it runs.
constexpr std::string_view sound_manifest = "(the sound manifest)";
// The sound manifest followed by a NUL, and with one member or one value past the manifest's bounds.
constexpr std::string_view sound_manifest_after_nul = "(the sound manifest, then a NUL)";
constexpr std::string_view sound_manifest_many_members = "(the sound manifest, one member too many)";
constexpr std::string_view sound_manifest_many_values = "(the sound manifest, one value too many)";
constexpr std::string_view sound_manifest_most_members = "(the sound manifest, as many members as it may have)";
constexpr std::string_view sound_manifest_most_values = "(the sound manifest, as many values as it may have)";

void on_small_stack(const std::function<void()>& work) { testing_support::run_with_stack(worker_stack, work); }

std::string nested(std::size_t depth, std::string_view inside = "") {
    return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}
std::string cut_in_half(std::string_view text) { return std::string(text.substr(0, text.size() / 2)); }
std::string with_bom(std::string_view text) { return std::string(utf8_bom) + std::string(text); }
// A whole file followed by a NUL byte and what is no JSON.
std::string after_nul(std::string_view text) { return std::string(text) + std::string("\0not JSON {{{", 13); }
// `object` (JSON text ending in "}") with `count` members more, "m0": 0 and on.
std::string with_members(std::string_view object, std::size_t count) {
    std::string text(object.substr(0, object.rfind('}')));
    for (std::size_t i = 0; i < count; ++i) text += ",\"m" + std::to_string(i) + "\":0";
    return text + "}";
}
// `object` with one member more, a list of `count` zeros.
std::string with_values(std::string_view object, std::size_t count) {
    std::string text(object.substr(0, object.rfind('}')));
    text += ",\"zeros\":[0";
    for (std::size_t i = 1; i < count; ++i) text += ",0";
    return text + "]}";
}
// A byte that is no UTF-8 inside the first text of the document.
std::string not_utf8(std::string text) { return text.insert(text.find('"') + 1, "\xFF"); }

enum class Expect {
    no_start,      // construction fails with a Failure holding `text`
    call_fails,    // `operation` fails as a call (the page's promise is rejected) with `text` in it
    error_result,  // `operation` answers {"error": ...} with `text` in it
    answers,       // `operation` answers without an error; `text` is in its compact JSON
};

struct Case {
    std::string name;
    std::string file;      // in the program folder, the data folder ("data/...") or "manifest"
    std::string content;   // empty with `folder`: a folder stands where the file should be
    Expect expect;
    std::string operation;
    std::string text;
    bool folder = false;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class HostileInputsTest : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<testing_support::LoopbackServer>(testing_support::test_pki().server);
        server->routes().Get("/manifest.json", [](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard lock(manifest_mutex);
            response.set_content(manifest, "application/json");
        });
        server->start();
    }
    static void TearDownTestSuite() { server.reset(); }

    HostileInputsTest() {
        dir.make_folder("base");
        for (const char* name : {"catalogo.json", "lojas.json", "version.json"}) {
            fs::copy_file(fs::path(TOLVANE_SOURCE_DIR) / "resources" / name, dir.path() / "base" / name);
        }
        dir.write("base/updates.json", valid_updates());
        dir.write("data/ultima-verificacao.json", valid_record());
        dir.write("data/preferencias.json", R"({"audio_muted":true})");
        testing_support::make_installation(dir, "pf/EA Games/The Sims 4");
        set_manifest(valid_manifest());
    }

    static std::string valid_updates() {
        return compact_json(Json{{"manifest_url", server->url("/manifest.json")}, {"download_hosts", {"127.0.0.1"}}});
    }
    static std::string valid_manifest() {
        return compact_json(testing_support::manifest_for("MZ installer", server->url("/setup.exe")));
    }
    static std::string valid_record() {
        return R"({"rows":[{"code":"EP01","name":"Ao Trabalho","status":"Arquivos encontrados","evidence":"C:\\Jogos\\EP01"}],)"
               R"("path":"C:\\Jogos\\The Sims 4","checked_at":"2024-05-01T12:30:00+00:00"})";
    }
    // The members of the sound manifest's object, and its values (the object and its list of notes
    // included), so that a case passes the bounds by exactly one.
    static std::size_t manifest_members() { return Json::parse(valid_manifest()).size(); }
    static std::size_t manifest_values() {
        std::size_t count = 0;
        const std::function<void(const Json&)> visit = [&](const Json& value) {
            ++count;
            if (value.is_structured()) for (const Json& inner : value) visit(inner);
        };
        visit(Json::parse(valid_manifest()));
        return count;
    }
    static void set_manifest(std::string text) {
        const std::lock_guard lock(manifest_mutex);
        manifest = std::move(text);
    }

    ApiServices services() const {
        ApiServices s;
        s.base = dir.path() / "base";
        s.data_folder = dir.path() / "data";
        const std::string program_files = (dir.path() / "pf").string();
        s.discovery.environment = [program_files](std::string_view name) -> std::optional<std::string> {
            return name == "ProgramFiles" ? std::optional(program_files) : std::nullopt;
        };
        s.open_address = [](const std::string&) {};
        s.updater.data_folder = s.data_folder;
        s.updater.http = testing_support::trusting_options();
        s.updater.start_program = [](platform::HeldProgram&, const fs::path&, const std::vector<std::string>&) {};
        s.start_store_process = [](const std::vector<std::string>&) -> std::shared_ptr<platform::ChildProcess> {
            throw Failure("no store process in this test");
        };
        return s;
    }

    void place(const Case& c) {
        if (c.file == "manifest") {
            if (c.content == sound_manifest) return set_manifest(valid_manifest());
            if (c.content == sound_manifest_after_nul) return set_manifest(after_nul(valid_manifest()));
            if (c.content == sound_manifest_most_members) {
                return set_manifest(with_members(valid_manifest(), updater::manifest_bounds.members - manifest_members()));
            }
            if (c.content == sound_manifest_most_values) {
                return set_manifest(with_values(valid_manifest(), updater::manifest_bounds.values - 1 - manifest_values()));
            }
            if (c.content == sound_manifest_many_members) {
                return set_manifest(with_members(valid_manifest(), updater::manifest_bounds.members + 1 - manifest_members()));
            }
            if (c.content == sound_manifest_many_values) {
                return set_manifest(with_values(valid_manifest(), updater::manifest_bounds.values - manifest_values()));
            }
            return set_manifest(c.content);
        }
        const fs::path target = c.file.starts_with("data/") ? dir.path() / c.file : dir.path() / "base" / c.file;
        fs::remove(target);
        if (c.folder) fs::create_directories(target / "inside");
        else write_file_directly(target, c.content);
    }

    // The user's files, as they are now.
    std::map<std::string, std::string> user_files() const {
        std::map<std::string, std::string> files;
        for (const char* name : {"ultima-verificacao.json", "preferencias.json"}) {
            const fs::path file = dir.path() / "data" / name;
            files[name] = fs::is_regular_file(file) ? read_file_bytes(file) : "(" + fs::path(file).filename().string() + " is no file)";
        }
        return files;
    }

    static std::unique_ptr<testing_support::LoopbackServer> server;
    static std::mutex manifest_mutex;
    static std::string manifest;

    TempDir dir;
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
};

std::unique_ptr<testing_support::LoopbackServer> HostileInputsTest::server;
std::mutex HostileInputsTest::manifest_mutex;
std::string HostileInputsTest::manifest;

// Text that a user can read: UTF-8 with at least one letter of Portuguese or a known word.
bool is_readable(const std::string& text) { return !text.empty() && is_valid_utf8(text); }

TEST_P(HostileInputsTest, StartsWithAClearMessageOrRefusesToStartWithOne) {
    const Case& c = GetParam();
    place(c);
    const auto before = user_files();
    on_small_stack([&] {
        std::unique_ptr<Api> api;
        try {
            api = std::make_unique<Api>(services());
        } catch (const Failure& failure) {
            ASSERT_EQ(c.expect, Expect::no_start) << "refused to start: " << failure.what();
            EXPECT_THAT(failure.what(), testing::HasSubstr(c.text));
            EXPECT_TRUE(is_readable(failure.what()));
            return;
        }
        ASSERT_NE(c.expect, Expect::no_start) << "started";
        api->set_window(window);

        const CallOutcome outcome = call_operation(*api, c.operation, Json::array());
        switch (c.expect) {
        case Expect::call_fails:
            ASSERT_FALSE(outcome.ok) << compact_json(outcome.result);
            EXPECT_THAT(outcome.failure, testing::HasSubstr(c.text));
            EXPECT_TRUE(is_readable(outcome.failure));
            break;
        case Expect::error_result:
            ASSERT_TRUE(outcome.ok) << outcome.failure;
            ASSERT_TRUE(outcome.result.contains("error")) << compact_json(outcome.result);
            EXPECT_THAT(outcome.result["error"].get<std::string>(), testing::HasSubstr(c.text));
            break;
        case Expect::answers:
            ASSERT_TRUE(outcome.ok) << outcome.failure;
            EXPECT_FALSE(outcome.result.is_object() && outcome.result.contains("error")) << compact_json(outcome.result);
            EXPECT_THAT(compact_json(outcome.result), testing::HasSubstr(c.text));
            break;
        case Expect::no_start: break;
        }
        // Whatever one file holds, the page's other calls still answer through the protocol.
        for (const char* method : {"initialize", "update_progress", "close_store", "export_csv"}) {
            const Json reply = Json::parse(handle_message(*api, R"({"id": 7, "method": ")" + std::string(method) + "\"}"));
            EXPECT_EQ(reply["id"], 7) << method;
            if (!reply["ok"].get<bool>()) {
                EXPECT_TRUE(is_readable(reply["error"].get<std::string>())) << method;
            }
        }
    });
    // Starting, and every call above, leaves the user's files as they were.
    EXPECT_EQ(user_files(), before);
}

std::vector<Case> program_file_cases() {
    const std::string catalogue = read_file_bytes(fs::path(TOLVANE_SOURCE_DIR) / "resources/catalogo.json");
    const std::string stores = read_file_bytes(fs::path(TOLVANE_SOURCE_DIR) / "resources/lojas.json");
    const std::string version = R"({"version": "1.0.0"})";
    const std::string updates = R"({"manifest_url": "https://127.0.0.1:1/m.json", "download_hosts": ["127.0.0.1"]})";
    const std::string not_json = "não é um JSON válido";
    const std::string deep = nested(100000);
    const std::string huge(2 * 1024 * 1024, 'x');
    return {
        // The catalogue: without it, or unreadable, the program does not start.
        {"catalogue_cut_short", "catalogo.json", cut_in_half(catalogue), Expect::no_start, "", "catalogo.json"},
        {"catalogue_with_bom", "catalogo.json", with_bom(catalogue), Expect::no_start, "", not_json},
        {"catalogue_empty", "catalogo.json", "", Expect::no_start, "", not_json},
        {"catalogue_not_utf8", "catalogo.json", not_utf8(catalogue), Expect::no_start, "", not_json},
        {"catalogue_nested_deep", "catalogo.json", deep, Expect::no_start, "", not_json},
        {"catalogue_member_nested_deep", "catalogo.json",
         R"({"packs": [{"code": "EP01", "name": "x", "category": "Kit", "extra": )" + deep + "}]}", Expect::no_start, "",
         not_json},
        // Past the bounds of work a shipped file may take: more members in one object, more values.
        {"catalogue_after_nul", "catalogo.json", after_nul(catalogue), Expect::no_start, "", not_json},
        {"catalogue_too_many_members", "catalogo.json", with_members(catalogue, JsonBounds{}.members), Expect::no_start, "",
         not_json},
        {"catalogue_too_many_values", "catalogo.json", with_values(catalogue, JsonBounds{}.values), Expect::no_start, "",
         not_json},
        {"catalogue_is_a_folder", "catalogo.json", "", Expect::no_start, "", "catalogo.json", true},
        // A catalogue of the wrong shape starts, and its use says what is wrong.
        {"catalogue_a_list", "catalogo.json", "[]", Expect::call_fails, "initialize", "não é um objeto JSON"},
        {"catalogue_packs_not_a_list", "catalogo.json", R"({"packs": {}})", Expect::call_fails, "initialize",
         "não tem a lista \"packs\""},
        {"catalogue_pack_without_code", "catalogo.json", R"({"packs": [{"name": "x"}]})", Expect::call_fails,
         "initialize", "pacote sem código"},
        {"catalogue_code_a_number", "catalogo.json", R"({"packs": [{"code": 1, "category": "Kit"}]})",
         Expect::error_result, "scan_collection", "pacote sem código"},
        {"catalogue_huge_name", "catalogo.json", R"({"packs": [{"code": "EP01", "name": ")" + huge + "\"}]}",
         Expect::answers, "initialize", "\"packs\":[{\"code\":\"EP01\""},
        // The store settings are read at every use: initialize fails with the reason.
        {"stores_cut_short", "lojas.json", cut_in_half(stores), Expect::call_fails, "initialize", not_json},
        {"stores_with_bom", "lojas.json", with_bom(stores), Expect::call_fails, "initialize", not_json},
        {"stores_nested_deep", "lojas.json", R"({"orlim": )" + deep + "}", Expect::call_fails, "initialize", not_json},
        {"stores_missing_as_a_folder", "lojas.json", "", Expect::call_fails, "initialize", "lojas.json", true},
        {"stores_huge_numbers", "lojas.json", R"({"orlim": {}, "orlim_prices": {"Kit": 1e308}, "ea_prices": {"SP01": {"value": -1e308}}})",
         Expect::answers, "initialize", "1e+308"},
        // The version file and the update settings: unreadable ones stop the start...
        {"version_cut_short", "version.json", cut_in_half(version), Expect::no_start, "", "version.json"},
        {"version_with_bom", "version.json", with_bom(version), Expect::no_start, "", not_json},
        {"version_after_nul", "version.json", after_nul(version), Expect::no_start, "", not_json},
        {"version_without_version", "version.json", R"({"versao": "1.0"})", Expect::no_start, "", "não informa a versão"},
        {"version_nested_deep", "version.json", R"({"version": )" + deep + "}", Expect::no_start, "", not_json},
        {"updates_cut_short", "updates.json", cut_in_half(updates), Expect::no_start, "", "updates.json"},
        {"updates_with_bom", "updates.json", with_bom(updates), Expect::no_start, "", not_json},
        {"updates_nested_deep", "updates.json", deep, Expect::no_start, "", not_json},
        // ...wrong values in readable ones only make every check fail with the one message.
        {"version_a_number", "version.json", R"({"version": 1.0})", Expect::error_result, "check_updates", check_failed},
        {"version_with_newline", "version.json", R"({"version": "1.0.0\n"})", Expect::error_result, "check_updates", check_failed},
        {"version_huge", "version.json", R"({"version": "1.)" + std::string(100000, '0') + "\"}", Expect::error_result,
         "check_updates", check_failed},
        {"updates_a_list", "updates.json", "[]", Expect::error_result, "check_updates", check_failed},
        {"updates_address_a_number", "updates.json", R"({"manifest_url": 443})", Expect::error_result, "check_updates",
         check_failed},
        {"updates_address_http", "updates.json", R"({"manifest_url": "http://127.0.0.1/m.json"})", Expect::error_result,
         "check_updates", check_failed},
    };
}

std::vector<Case> user_file_cases() {
    const std::string record = R"({"rows":[{"code":"EP01","status":"Arquivos encontrados","evidence":"C:\\x"}],)"
                               R"("path":"C:\\Jogos","checked_at":"2024-05-01T12:30:00+00:00"})";
    const std::string deep = nested(100000);
    return {
        // A record that cannot be trusted restores nothing, and stays as it was.
        {"record_cut_short", "data/ultima-verificacao.json", cut_in_half(record), Expect::answers, "initialize", "\"last_scan\":null"},
        {"record_with_bom", "data/ultima-verificacao.json", with_bom(record), Expect::answers, "initialize", "\"last_scan\":null"},
        {"record_not_utf8", "data/ultima-verificacao.json", not_utf8(record), Expect::answers, "initialize", "\"last_scan\":null"},
        {"record_a_list", "data/ultima-verificacao.json", "[" + record + "]", Expect::answers, "initialize", "\"last_scan\":null"},
        {"record_rows_an_object", "data/ultima-verificacao.json",
         R"({"rows":{},"path":"x","checked_at":"2024-05-01T12:30:00+00:00"})", Expect::answers, "initialize", "\"last_scan\":null"},
        {"record_evidence_nested_deep", "data/ultima-verificacao.json",
         R"({"rows":[{"code":"EP01","status":"Sem acesso","evidence":)" + deep +
             R"(}],"path":"x","checked_at":"2024-05-01T12:30:00+00:00"})",
         Expect::answers, "initialize", "\"last_scan\":null"},
        {"record_after_nul", "data/ultima-verificacao.json", after_nul(record), Expect::answers, "initialize", "\"last_scan\":null"},
        {"record_too_many_members", "data/ultima-verificacao.json", with_members(record, last_check_bounds.members),
         Expect::answers, "initialize", "\"last_scan\":null"},
        {"record_too_many_values", "data/ultima-verificacao.json", with_values(record, last_check_bounds.values),
         Expect::answers, "initialize", "\"last_scan\":null"},
        {"record_is_a_folder", "data/ultima-verificacao.json", "", Expect::answers, "initialize", "\"last_scan\":null", true},
        // A record with a huge text is restored, the text cut to its limit.
        {"record_huge_evidence", "data/ultima-verificacao.json",
         R"({"rows":[{"code":"EP01","status":"Sem acesso","evidence":")" + std::string(2 * 1024 * 1024, 'e') +
             R"("}],"path":"x","checked_at":"2024-05-01T12:30:00+00:00"})",
         Expect::answers, "initialize", "\"evidence\":\"" + std::string(restored_text_limit, 'e') + "\""},
        // Preferences that cannot be read give sound on, and stay as they were.
        {"preferences_cut_short", "data/preferencias.json", R"({"audio_mu)", Expect::answers, "initialize", "\"audio_muted\":false"},
        {"preferences_with_bom", "data/preferencias.json", with_bom(R"({"audio_muted":true})"), Expect::answers, "initialize",
         "\"audio_muted\":false"},
        {"preferences_nested_deep", "data/preferencias.json", R"({"audio_muted":)" + deep + "}", Expect::answers,
         "initialize", "\"audio_muted\":false"},
        {"preferences_after_nul", "data/preferencias.json", after_nul(R"({"audio_muted":true})"), Expect::answers,
         "initialize", "\"audio_muted\":false"},
        {"preferences_too_many_members", "data/preferencias.json",
         with_members(R"({"audio_muted":true})", preferences_bounds.members), Expect::answers, "initialize",
         "\"audio_muted\":false"},
        {"preferences_too_many_values", "data/preferencias.json",
         with_values(R"({"audio_muted":true})", preferences_bounds.values), Expect::answers, "initialize",
         "\"audio_muted\":false"},
        {"preferences_is_a_folder", "data/preferencias.json", "", Expect::answers, "initialize", "\"audio_muted\":false", true},
    };
}

std::vector<Case> manifest_cases() {
    const std::string digest(64, 'a');
    auto manifest = [&](std::string_view members) {
        return R"({"version": "1.2.0", "download_url": "https://127.0.0.1/s.exe", "sha256": ")" + digest +
               R"(", "notes": [])" + std::string(members) + "}";
    };
    std::string many_notes = "[";
    for (int i = 0; i < 31; ++i) many_notes += std::string(i ? "," : "") + "\"nota\"";
    many_notes += "]";
    // Whatever the server sends, a check answers with the one message.
    return {
        {"manifest_cut_short", "manifest", cut_in_half(manifest(R"(, "size": 10)")), Expect::error_result, "check_updates", check_failed},
        {"manifest_two_boms", "manifest", with_bom(with_bom(manifest(R"(, "size": 10)"))), Expect::error_result, "check_updates",
         check_failed},
        {"manifest_empty", "manifest", "", Expect::error_result, "check_updates", check_failed},
        {"manifest_html", "manifest", "<html><body>502 Bad Gateway</body></html>", Expect::error_result, "check_updates", check_failed},
        {"manifest_size_huge", "manifest", manifest(R"(, "size": 1e20)"), Expect::error_result, "check_updates", check_failed},
        {"manifest_size_too_big_integer", "manifest", manifest(R"(, "size": 18446744073709551616)"), Expect::error_result,
         "check_updates", check_failed},
        {"manifest_size_a_text", "manifest", manifest(R"(, "size": "10")"), Expect::error_result, "check_updates", check_failed},
        {"manifest_too_many_notes", "manifest", manifest(R"(, "size": 10, "notes": )" + many_notes), Expect::error_result,
         "check_updates", check_failed},
        {"manifest_version_a_list", "manifest", R"({"version": [1, 2]})", Expect::error_result, "check_updates", check_failed},
        {"manifest_nested_deep", "manifest", nested(60000), Expect::error_result, "check_updates", check_failed},
        {"manifest_over_the_limit", "manifest", manifest(R"(, "size": 10, "pad": ")" + std::string(300000, ' ') + "\""),
         Expect::error_result, "check_updates", check_failed},
        {"manifest_after_nul", "manifest", std::string(sound_manifest_after_nul), Expect::error_result, "check_updates",
         check_failed},
        {"manifest_too_many_members", "manifest", std::string(sound_manifest_many_members), Expect::error_result,
         "check_updates", check_failed},
        {"manifest_too_many_values", "manifest", std::string(sound_manifest_many_values), Expect::error_result,
         "check_updates", check_failed},
        // The same server with a sound manifest: the check finds the offer.
        {"manifest_sound", "manifest", std::string(sound_manifest), Expect::answers, "check_updates", "\"available\":true"},
        {"manifest_at_its_members_bound", "manifest", std::string(sound_manifest_most_members), Expect::answers,
         "check_updates", "\"available\":true"},
        {"manifest_at_its_values_bound", "manifest", std::string(sound_manifest_most_values), Expect::answers,
         "check_updates", "\"available\":true"},
    };
}

INSTANTIATE_TEST_SUITE_P(ProgramFiles, HostileInputsTest, testing::ValuesIn(program_file_cases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(UserFiles, HostileInputsTest, testing::ValuesIn(user_file_cases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(UpdateServer, HostileInputsTest, testing::ValuesIn(manifest_cases()),
                         [](const auto& info) { return info.param.name; });

// Messages from the page the protocol cannot take: each gets a failed call with null for its id.
TEST(HostilePageMessages, GetAFailedCallAndNothingElse) {
    TempDir dir;
    for (const char* name : {"catalogo.json", "lojas.json", "version.json"}) {
        fs::copy_file(fs::path(TOLVANE_SOURCE_DIR) / "resources" / name, dir.path() / name);
    }
    dir.write("updates.json", R"({"manifest_url": ""})");
    ApiServices s;
    s.base = dir.path();
    s.data_folder = dir.path() / "data";
    s.discovery.environment = [](std::string_view) { return std::optional<std::string>(); };
    s.updater.data_folder = s.data_folder;
    Api api(s);
    api.set_window(std::make_shared<FakeWindow>());

    using namespace std::string_literals;
    const std::string deep = nested(100000);
    const std::pair<std::string, Json> messages[] = {
        {deep, nullptr},
        {R"({"id": 1, "method": "set_audio_muted", "params": )" + deep + "}", nullptr},
        {R"({"id": 2, "method": "open_store", "params": [)" + deep + R"(, "orlim"]})", nullptr},
        {R"({"id": 3, "method": "initialize", "params": [], "x": ")" + std::string(2 * 1024 * 1024, 'x') + "\"}", 3},
        {"{\"id\": 4, \"method\": \"init\xC3\"}", nullptr},
        {"{\"id\": 5, \"method\": \"initialize\0\"}"s, nullptr},
        {R"({"id": 1e400, "method": "initialize"})", nullptr},
        {R"({"id": 18446744073709551616, "method": "initialize"})", nullptr},
    };
    on_small_stack([&] {
        for (const auto& [message, id] : messages) {
            const std::optional<Json> reply = parse_strict_json(handle_message(api, message));
            ASSERT_TRUE(reply.has_value()) << message.substr(0, 80);
            EXPECT_EQ((*reply)["id"], id) << message.substr(0, 80);
            // The long message is a request; the rest are not.
            EXPECT_EQ((*reply)["ok"], id == 3) << message.substr(0, 80);
        }
    });
}

}  // namespace
}  // namespace tolvane::app
