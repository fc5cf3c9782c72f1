/*
 * Exercises the operations the page can call, mostly by name through call(), and checks their JSON
 * answers, the fake window's dialogs and the files left in the data folder. A check made by
 * scan_collection becomes the current result in memory, which initialize and export_csv then read;
 * it is also saved as a record from which a later Api restores it. The number given to make_api
 * sets how many installations the search finds: none, the first, or both. The last test runs
 * checks, reads and exports on several threads at once.
 */
#include "app/api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "api_fixture.h"
#include "app/bridge.h"
#include "app/csv_export.h"
#include "app/last_check.h"
#include "app/preferences.h"
#include "core/failure.h"
#include "core/fs_text.h"
#include "core/iso_time.h"
#include "core/json_file.h"
#include "core/seller.h"
#include "fake_window.h"
#include "test_support.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::FakeWindow;
using testing_support::TempDir;

TEST_F(ApiTest, ConstructionFailsWithoutItsShippedFiles) {
    struct Case {
        const char* file;
        const char* content;  // nullptr: the file is removed
    };
    // Covers a missing file, one that starts with a byte order mark, and JSON cut short. The mark
    // alone is enough to refuse a catalogue that is otherwise valid.
    const Case cases[] = {
        {"catalogo.json", nullptr}, {"catalogo.json", "\xEF\xBB\xBF{\"packs\": []}"}, {"catalogo.json", "{"},
        {"version.json", nullptr},  {"updates.json", "[1,"},
    };
    for (const Case& c : cases) {
        TempDir copy;
        // Each case spoils its own copy, so the fixture's base folder stays whole and one case
        // cannot make the next one fail.
        fs::copy(dir.path() / "base", copy.path() / "base", fs::copy_options::recursive);
        if (c.content == nullptr) fs::remove(copy.path() / "base" / c.file);
        else copy.write(std::string("base/") + c.file, c.content);
        ApiServices s = services(1);
        s.base = copy.path() / "base";
        EXPECT_THROW(Api{s}, std::exception) << c.file;
    }
}

// Whatever was planted in the data folder, the start neither waits nor fills the memory: the record
// or the preferences count as unreadable, and the other one is still read.
TEST_F(ApiTest, APlantedRecordOrPreferencesFileCountsAsUnreadable) {
    // Each entry is a name for the failure message and a function that makes the plant at the
    // given path. The number passed along is the size limit, which only the oversized file needs.
    expect_plants_count_as_unreadable({
        {"a folder", [](const fs::path& at, std::uint64_t) { fs::create_directory(at); }},
        {"a file over the limit",
         [](const fs::path& at, std::uint64_t limit) {
             // Starts like a JSON object and is then stretched to one byte over the limit, without
             // the test having to write that much content itself.
             std::ofstream(at).put('{');
             fs::resize_file(at, limit + 1);
         }},
    });
}

TEST_F(ApiTest, ACheckOfTheOnlyInstallationBecomesTheCurrentResultAndIsSaved) {
    auto api = make_api(1);
    // Null, not a missing member, is how the page learns that there is no check yet.
    EXPECT_EQ(call(*api, "initialize")["last_scan"], nullptr);

    const Json result = call(*api, "scan_collection");
    ASSERT_FALSE(result.contains("error")) << result.dump();
    EXPECT_EQ(result["path"], first);
    EXPECT_EQ(result["saved"], true);
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.items()) keys.push_back(key);
    // The order is part of the check. It is not alphabetical, so Json has to keep its members in
    // the order they were added.
    EXPECT_THAT(keys, testing::ElementsAre("rows", "path", "checked_at", "saved"));
    const std::string checked_at = result["checked_at"];
    EXPECT_TRUE(is_valid_check_time(checked_at)) << checked_at;
    EXPECT_THAT(checked_at, testing::EndsWith("+00:00"));
    // A time such as 2024-05-01T10:20:30+00:00 has 19 characters plus 6 for the offset, 25 in all;
    // a fraction such as .123456 adds 7 and makes 32.
    EXPECT_THAT(checked_at.size(), testing::AnyOf(25u, 32u)) << checked_at;  // with or without .ffffff
    EXPECT_EQ(checked_at[10], 'T');

    const Json& rows = result["rows"];
    // Four packs from the catalogue, then one that was found on disk but is not in it.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0]["art"], "https://img/ep01.png");     // the record's image
    EXPECT_EQ(rows[1]["art"], "artwork/GP01.png");          // the file in the program folder wins
    EXPECT_EQ(rows[2]["art"], "https://img/sp01.png");
    EXPECT_FALSE(rows[3].contains("art"));                  // no reference: no member at all
    EXPECT_EQ(rows[4]["status"], "Fora do catálogo");
    EXPECT_FALSE(rows[4].contains("art"));

    // The name used while saving must be gone afterwards; only the finished record stays.
    EXPECT_FALSE(fs::exists(dir.path() / "data/Tolvane/ultima-verificacao.tmp"));
    const Json record = read_json_file(record_file());
    // The record keeps the rows just as the page got them, so a row without art is saved without
    // that member. The empty art below is added only in what initialize answers.
    EXPECT_EQ(record["rows"], rows);
    EXPECT_EQ(record["path"], first);
    EXPECT_EQ(record["checked_at"], result["checked_at"]);

    const Json last_scan = call(*api, "initialize")["last_scan"];
    EXPECT_EQ(last_scan["path"], first);
    EXPECT_EQ(last_scan["rows"][3]["art"], "");  // every row has art here, possibly empty
    EXPECT_EQ(last_scan["rows"][4]["art"], "");
}

TEST_F(ApiTest, TheNextStartRestoresTheSavedCheck) {
    // Kept outside the block because the first Api is destroyed there: the second one can know
    // this time only from the record on disk.
    std::string checked_at;
    {
        auto api = make_api(1);
        checked_at = call(*api, "scan_collection")["checked_at"];
    }
    // Added between the two starts. The record was saved with the remote image, so finding this
    // file in the restored row shows that art is worked out again at the start.
    dir.write("base/artwork/EP01.png", "PNG");
    auto api = make_api(1);
    const Json last_scan = call(*api, "initialize")["last_scan"];
    EXPECT_EQ(last_scan["checked_at"], checked_at);
    ASSERT_EQ(last_scan["rows"].size(), 4u);  // rebuilt from the catalogue: the uncatalogued row is gone
    EXPECT_EQ(last_scan["rows"][0]["status"], "Arquivos encontrados");
    EXPECT_EQ(last_scan["rows"][0]["art"], "artwork/EP01.png");
}

TEST_F(ApiTest, SeveralInstallationsAreListedAndTheChosenOneIsChecked) {
    auto api = make_api(2);
    const Json listed = call(*api, "scan_collection");
    // With more than one installation nothing is checked: the page gets the list, and no record is
    // written until one is chosen.
    EXPECT_EQ(listed, Json({{"installations", {first, second}}}));
    EXPECT_FALSE(fs::exists(record_file()));

    EXPECT_EQ(call(*api, "scan_collection", {false, second})["path"], second);
    std::string other_case = second;
    other_case.back() = '5';  // "The Sims 5": not discovered
    // The second path ends in "The Sims 4", which is 10 characters, so replacing 3 of them from
    // size - 10 turns "The" into "THE". The choice must match a found path exactly, letter case
    // included.
    for (const std::string& path : {other_case, std::string(second).replace(second.size() - 10, 3, "THE")}) {
        EXPECT_EQ(call(*api, "scan_collection", {false, path}),
                  Json({{"error", "Instalação não encontrada na busca atual. Use Selecionar instalação."}}))
            << path;
    }
    // A path that is not empty wins over the request for the picker: it is looked up among the
    // found installations and no dialog opens, as the count below confirms.
    EXPECT_EQ(call(*api, "scan_collection", {true, other_case})["error"],
              "Instalação não encontrada na busca atual. Use Selecionar instalação.");
    EXPECT_EQ(window->folder_pickers_opened(), 0);
}

TEST_F(ApiTest, NothingFoundAsksForTheFolderByHand) {
    auto api = make_api(0);
    // A null first argument counts as not asking for the picker, so the automatic search runs and
    // finds nothing.
    EXPECT_EQ(call(*api, "scan_collection", {nullptr}),
              Json({{"error", "Não encontramos o jogo automaticamente. Abra Mais opções e escolha Selecionar instalação."}}));
}

TEST_F(ApiTest, TheFolderPickerChoosesAnyFolder) {
    auto api = make_api(0);
    // No answer is queued, which stands for a closed dialog; an empty path, queued next, counts as
    // cancelled too.
    EXPECT_EQ(call(*api, "scan_collection", {true}), Json({{"cancelled", true}}));
    window->answer_folder_picker({""});
    EXPECT_EQ(call(*api, "scan_collection", {true}), Json({{"cancelled", true}}));

    // A folder with the game's name but without Game and Data. It is refused with the picked path
    // in the answer, and it becomes neither the current result nor a record.
    dir.make_folder("Documentos/Electronic Arts/The Sims 4/Mods");
    window->answer_folder_picker({dir.text("Documentos/Electronic Arts/The Sims 4")});
    const Json refused = call(*api, "scan_collection", {true});
    EXPECT_EQ(refused["error"],
              "Selecione a pasta de instalação que contém Game e Data. A pasta de Documentos não é a instalação do jogo.");
    EXPECT_EQ(refused["path"], dir.text("Documentos/Electronic Arts/The Sims 4"));  // the folder that was picked
    EXPECT_EQ(call(*api, "initialize")["last_scan"], nullptr);
    EXPECT_FALSE(fs::exists(record_file()));

    // Of several picked folders only the first is used. The search finds no installation in this
    // test, so a picked folder need not be among those found.
    window->answer_folder_picker({second + "/", first});
    const Json result = call(*api, "scan_collection", {true, ""});
    EXPECT_EQ(result["path"], second + "/");  // kept as the picker gave it
    // One opening for each call above: no answer, an empty one, the documents folder and the
    // installation.
    EXPECT_EQ(window->folder_pickers_opened(), 4);
}

TEST_F(ApiTest, ACheckThatCannotBeSavedStillStandsUntilTheEnd) {
    // A plain file takes the place of the folder, so the folder for the record cannot be created
    // and the save fails.
    dir.write("data", "a file where the data folder should be");
    auto api = make_api(1);
    const Json result = call(*api, "scan_collection");
    EXPECT_EQ(result["saved"], false);
    // The result is kept in memory whether or not it was saved, so this and the export below still
    // work until this Api ends.
    EXPECT_EQ(call(*api, "initialize")["last_scan"]["path"], first);
    window->answer_save_dialog({dir.text("out.csv")});
    EXPECT_EQ(call(*api, "export_csv")["path"], dir.text("out.csv"));
}

TEST_F(ApiTest, TheSoundPreferenceTakesOnlyABooleanAndSurvivesAFailedSave) {
    auto api = make_api();
    // Nothing is converted: neither 1 nor "true" passes for true. After all five refusals the
    // preference still has its default of false.
    for (const Json& refused : {Json(1), Json("true"), Json(nullptr), Json::array(), Json::object()}) {
        EXPECT_EQ(call(*api, "set_audio_muted", {refused}), Json({{"error", "Preferência inválida."}})) << refused;
    }
    EXPECT_EQ(call(*api, "initialize")["preferences"], Json({{"audio_muted", false}}));
    EXPECT_EQ(call(*api, "set_audio_muted", {true}), Json({{"ok", true}}));
    // Compared byte for byte, so the file holds this one member and no spaces or final line break.
    EXPECT_EQ(read_file_bytes(dir.path() / "data/Tolvane/preferencias.json"), R"({"audio_muted":true})");
    EXPECT_TRUE(make_api()->initialize()["preferences"]["audio_muted"]);

    fs::remove_all(dir.path() / "data");
    dir.write("data", "not a folder");
    auto blocked = make_api();
    // A failed save answers ok false rather than an error, and the new value still holds for this
    // Api, as the next line shows.
    EXPECT_EQ(call(*blocked, "set_audio_muted", {true}), Json({{"ok", false}}));
    EXPECT_EQ(call(*blocked, "initialize")["preferences"]["audio_muted"], true);
}

TEST_F(ApiTest, ExportWritesTheCurrentResultWhereTheUserChose) {
    auto api = make_api(1);
    // The current result is looked at before the dialog is opened, so the user is not asked for a
    // name when there is nothing to export.
    EXPECT_EQ(call(*api, "export_csv"), Json({{"error", "Faça uma verificação primeiro."}}));
    EXPECT_TRUE(window->save_dialogs_opened().empty());

    call(*api, "scan_collection");
    EXPECT_EQ(call(*api, "export_csv"), Json({{"cancelled", true}}));
    // The fake window notes each dialog as suggested name, description and pattern, joined by
    // bars.
    EXPECT_THAT(window->save_dialogs_opened(), testing::ElementsAre("colecao-sims4.csv|Planilha CSV|*.csv"));

    const std::string target = dir.text("exportação.csv");
    // Only the first of the paths the dialog returns is written.
    window->answer_save_dialog({target, "ignored.csv"});
    EXPECT_EQ(call(*api, "export_csv"), Json({{"path", target}}));
    const auto result = api->current_result();
    // The expected bytes are built from the current result with the export's own function, so this
    // checks that the right rows and path reach the file, not how the CSV itself is formed.
    EXPECT_EQ(read_file_bytes(path_from_utf8(target)), csv_export_bytes(result->rows, result->path));

    // The export does not create missing folders: the system's refusal reaches the page as an
    // error.
    window->answer_save_dialog({dir.text("no-such-folder/x.csv")});
    EXPECT_THAT(call(*api, "export_csv")["error"].get<std::string>(), HasSubstr("Não foi possível criar o arquivo"));
}

TEST_F(ApiTest, OpensTheSupportChatThroughTheShell) {
    auto api = make_api();
    EXPECT_EQ(call(*api, "open_support"), Json({{"ok", true}}));
    EXPECT_THAT(opened, testing::ElementsAre(std::string(seller::support_url)));

    ApiServices s = services(1);
    s.open_address = [](const std::string&) { throw Failure("O sistema recusou o endereço."); };
    Api refusing(s);
    // An exception thrown by a service does not escape: call_operation catches it and returns its
    // message as the failure, apart from the operations' own {"error": ...} results.
    const CallOutcome outcome = call_operation(refusing, "open_support", Json::array());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failure, "O sistema recusou o endereço.");
}

TEST_F(ApiTest, TheProtocolRefusesAnythingButTheElevenOperations) {
    auto api = make_api(1);
    struct Case {
        const char* message;
        const char* error;
    };
    // Wrong names, too many or too few arguments, and messages of the wrong shape. The one with id
    // "8" is refused for its id being text: leaving out params is allowed, as the call with id 11
    // below shows.
    const Case cases[] = {
        {R"({"id": 1, "method": "_restore", "params": []})", "Operação desconhecida: _restore."},
        {R"({"id": 2, "method": "scan", "params": []})", "Operação desconhecida: scan."},
        {R"({"id": 3, "method": "initialize", "params": [1]})", "Argumentos demais para initialize."},
        {R"({"id": 4, "method": "scan_collection", "params": [false, "", 3]})", "Argumentos demais para scan_collection."},
        {R"({"id": 5, "method": "set_audio_muted", "params": []})", "Faltam argumentos para set_audio_muted."},
        {R"({"id": 6, "method": "open_store", "params": ["EP01"]})", "Faltam argumentos para open_store."},
        {R"({"id": 7, "method": "initialize", "params": {}})", "Os argumentos devem vir em uma lista."},
        {R"({"id": "8", "method": "initialize"})", "Mensagem inválida da página."},
        {R"({"id": 9, "method": "initialize")", "Mensagem inválida da página."},
        {R"([9, "initialize"])", "Mensagem inválida da página."},
    };
    for (const Case& c : cases) {
        const Json reply = Json::parse(handle_message(*api, c.message));
        EXPECT_EQ(reply["ok"], false) << c.message;
        EXPECT_EQ(reply["error"], c.error) << c.message;
    }
    EXPECT_EQ(call(*api, "initialize")["last_scan"], nullptr);  // nothing ran

    // Compared as text, so the order id, ok, result and the lack of spaces are fixed too.
    EXPECT_EQ(handle_message(*api, R"({"id": 10, "method": "close_store", "params": []})"),
              R"({"id":10,"ok":true,"result":true})");
    // The page's ids reach 2^53 - 1 (its document's token in the high bits): one comes back digit
    // for digit, or the page cannot match the reply to its call.
    EXPECT_EQ(handle_message(*api, R"({"id": 9007199254740991, "method": "close_store", "params": []})"),
              R"({"id":9007199254740991,"ok":true,"result":true})");
    // A message without params is taken as a call without arguments.
    const Json scanned = Json::parse(handle_message(*api, R"({"id": 11, "method": "scan_collection"})"));
    EXPECT_EQ(scanned["result"]["path"], first);
}

TEST_F(ApiTest, UpdateOperationsAnswerThroughTheProtocol) {
    auto api = make_api();
    EXPECT_EQ(call(*api, "update_progress"), Json({{"phase", "idle"}, {"percent", 0}}));
    // The update has to go through check, download and install in that order; a step taken too
    // early answers with an error.
    EXPECT_EQ(call(*api, "download_update"), Json({{"error", "Consulte uma atualização disponível primeiro."}}));
    EXPECT_EQ(call(*api, "install_update"), Json({{"error", "Baixe e verifique a atualização antes de instalar."}}));
    // The running version is reported even when the check itself fails.
    const Json checked = call(*api, "check_updates");
    EXPECT_EQ(checked["current"], "1.0.0");
    EXPECT_TRUE(checked.contains("error"));  // nothing listens at the manifest address
    EXPECT_FALSE(window->closed());
}

TEST_F(ApiTest, ReadersNeverSeeRowsOfOneCheckWithThePathOfAnother) {
    auto api = make_api(2);
    // The threads only note what they see here. The expectations are made after all of them have
    // been joined.
    std::atomic<bool> inconsistent{false};
    std::atomic<int> checks{0};
    // The evidence of a found pack starts with the folder it was found in, so rows from one check
    // beside the path of the other show up here. Rows with another status are skipped.
    auto consistent = [](const Json& rows, const std::string& path) {
        for (const Json& row : rows) {
            const std::string evidence = row.value("evidence", "");
            if (row["status"] == "Arquivos encontrados" && !evidence.starts_with(path)) return false;
        }
        return true;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                // The two paths alternate: at i = 0 threads 0 and 2 ask for the second and 1 and 3
                // for the first, and at i = 1 the other way round, so checks of different
                // installations keep overlapping.
                const Json result = call(*api, "scan_collection", {false, (t + i) % 2 ? first : second});
                if (!consistent(result["rows"], result["path"])) inconsistent = true;
                ++checks;
            }
        });
    }
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                // Stays null until the first check has finished, so such a read is no
                // inconsistency.
                const Json last_scan = call(*api, "initialize")["last_scan"];
                if (!last_scan.is_null() && !consistent(last_scan["rows"], last_scan["path"])) inconsistent = true;
            }
        });
    }
    threads.emplace_back([&] {
        // Before the first check an export answers without a dialog, which would leave the queued
        // answer to the next export.
        while (api->current_result()->rows.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 20; ++i) {
            const std::string target = dir.text("export-" + std::to_string(i) + ".csv");
            // This is the only thread that exports, so the answer queued here can go to no other
            // dialog.
            window->answer_save_dialog({target});
            const Json answer = call(*api, "export_csv");
            if (answer != Json{{"path", target}}) inconsistent = true;
            const std::string bytes = read_file_bytes(target);
            // A line break before the path and the pack's code after it tie the match to a whole
            // row's start rather than to a path inside the evidence.
            const bool of_first = bytes.find("\r\n" + first + ";EP01;") != std::string::npos;
            const bool of_second = bytes.find("\r\n" + second + ";EP01;") != std::string::npos;
            // Equal means that the file has the EP01 row of both installations or of neither; it
            // must have exactly one. The line after it also rules out the other path anywhere else
            // in the file.
            if (of_first == of_second) inconsistent = true;
            if (bytes.find(of_first ? second : first) != std::string::npos) inconsistent = true;
        }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(inconsistent);
    // 4 threads with 15 checks each, so no check was lost to an exception or an early end.
    EXPECT_EQ(checks, 60);
    // The record on disk is the newest result, whole.
    const Json record = read_json_file(record_file());
    // Holds only if results are saved in the same order as they become current; otherwise an older
    // check could be the last one written.
    EXPECT_EQ(record["checked_at"], api->current_result()->checked_at.value());
}

}  // namespace
}  // namespace tolvane::app
