// The bridge's cases that only POSIX systems have: TMPDIR, FIFOs, devices, links and owner-only
// permissions in the data folder.
#include <sys/stat.h>

#include <cstdlib>

#include "api_fixture.h"
#include "core/failure.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;

TEST_F(ApiTest, OwnsAUiTempFolderForItsLifetime) {
    // A temporary folder of this test's own, so that other tests running at the same time do not
    // count.
    const fs::path temporary = dir.make_folder("tmp");
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    setenv("TMPDIR", temporary.c_str(), 1);
    auto ui_folders = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temporary)) names.push_back(entry.path().filename().string());
        return names;
    };
    {
        auto api = make_api();
        const std::vector<std::string> during = ui_folders();
        ASSERT_EQ(during.size(), 1u);
        EXPECT_TRUE(during[0].starts_with("Tolvane-ui-")) << during[0];
        EXPECT_EQ(fs::status(temporary / during[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    EXPECT_TRUE(ui_folders().empty());
    if (previous) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}

// TMPDIR for the life of the object; nullopt unsets it.
class TemporaryFolderVariable {
public:
    explicit TemporaryFolderVariable(const std::optional<std::string>& value) {
        if (const char* previous = std::getenv("TMPDIR")) _saved = previous;
        if (value) setenv("TMPDIR", value->c_str(), 1);
        else unsetenv("TMPDIR");
    }
    ~TemporaryFolderVariable() {
        if (_saved) setenv("TMPDIR", _saved->c_str(), 1);
        else unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> _saved;
};

TEST_F(ApiTest, TheUiTempFolderIsWhereOtherProgramsPutTheirsOrTheFailureNamesIt) {
    for (const std::optional<std::string>& unset_or_empty : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const TemporaryFolderVariable variable(unset_or_empty);
        EXPECT_EQ(make_api()->temp_folder().parent_path(), fs::path("/tmp")) << unset_or_empty.has_value();
    }
    const std::string missing = (dir.path() / "sem-pasta").string();
    const TemporaryFolderVariable variable(missing);
    EXPECT_THAT([&] { make_api(); },
                testing::ThrowsMessage<Failure>(testing::StartsWith("Não foi possível criar a pasta temporária \"" +
                                                                    missing + "/Tolvane-ui-")));
}

// The planted files only POSIX systems make: the start waits for no writer of a FIFO and reads no
// endless device.
TEST_F(ApiTest, APlantedFifoOrDeviceCountsAsUnreadable) {
    expect_plants_count_as_unreadable({
        {"a FIFO", [](const fs::path& at, std::uint64_t) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const fs::path& at, std::uint64_t) { fs::create_symlink("/dev/zero", at); }},
    });
}

// Links planted at the names the record and the preferences are written to, or were written
// through before, never lead a save anywhere else.
TEST_F(ApiTest, SavingNeverWritesThroughALinkPlantedInTheDataFolder) {
    for (const char* name : {"ultima-verificacao.json", "ultima-verificacao.tmp", "preferencias.json", "preferencias.tmp"}) {
        fs::remove_all(dir.path() / "data");
        const fs::path victim = dir.write("alvo.txt", "do teste");
        fs::create_directories(dir.path() / "data/Tolvane");
        fs::create_symlink(victim, dir.path() / "data/Tolvane" / name);
        auto api = make_api();
        EXPECT_EQ(call(*api, "scan_collection")["saved"], true) << name;
        EXPECT_EQ(call(*api, "set_audio_muted", {true}), Json({{"ok", true}})) << name;
        EXPECT_EQ(read_file_bytes(victim), "do teste") << name;
        EXPECT_EQ(make_api()->initialize()["preferences"]["audio_muted"], true) << name;
        EXPECT_EQ(make_api()->initialize()["last_scan"]["path"], first) << name;
    }
}

}  // namespace
}  // namespace tolvane::app
