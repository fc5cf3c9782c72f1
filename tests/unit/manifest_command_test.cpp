// `tolvane-cli manifest`, run as the seller runs it: what it writes must pass the program's own
// manifest rules with the shipped download hosts, and what would not pass is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "core/seller.h"
#include "updater/manifest.h"
#include "updater_harness.h"

namespace tolvane::testing_support {
namespace {

struct CliRun {
    int exit_code;
    std::string output;
};

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

CliRun run_cli(const std::vector<std::string>& args, bool with_errors = false) {
    std::string command = shell_quoted(std::string(TOLVANE_BIN_DIR) + "/tolvane-cli");
    for (const std::string& arg : args) command += " " + shell_quoted(arg);
    command += with_errors ? " 2>&1" : " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen");
    std::string output;
    char buffer[4096];
    while (const std::size_t count = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
    const int status = pclose(pipe);
    return CliRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

const std::string release_url =
    "https://" + std::string(seller::update_host) + "/tolvane/Tolvane-Setup-1.2.0.exe";

TEST(ManifestCommand, WritesAManifestTheProgramAccepts) {
    TempDir dir;
    const std::string installer(70000, 'i');
    const auto path = dir.write("Tolvane-Setup-1.2.0.exe", installer);
    const CliRun run = run_cli({"manifest", path.string(), "1.2.0", release_url, "Correções na verificação", "Novo visual"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const auto manifest = parse_strict_json(run.output);
    ASSERT_TRUE(manifest) << run.output;
    const updater::UpdateOffer offer = updater::validate_manifest(*manifest, {std::string(seller::update_host)});
    EXPECT_EQ(offer.version, "1.2.0");
    EXPECT_EQ(offer.download_url, release_url);
    EXPECT_EQ(offer.sha256, sha256_hex(installer));
    EXPECT_EQ(offer.size, 70000);
    EXPECT_EQ(offer.notes, (std::vector<std::string>{"Correções na verificação", "Novo visual"}));
}

TEST(ManifestCommand, RefusesWhatTheProgramWouldRefuse) {
    TempDir dir;
    const std::string installer = dir.write("setup.exe", "MZ").string();
    const std::string empty = dir.write("vazio.exe", "").string();
    std::vector<std::string> too_many_notes{"manifest", installer, "1.2.0", release_url};
    too_many_notes.insert(too_many_notes.end(), 31, "nota");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string output_start;
    };
    const Case cases[] = {
        {{"manifest", installer, "1.2.0", "https://outro.example.com/setup.exe"}, 1,
         "Download fora do canal configurado."},
        {{"manifest", installer, "1.2.0", "http://" + std::string(seller::update_host) + "/s.exe"}, 1,
         "Download fora do canal configurado."},
        {{"manifest", installer, "1.2.0-beta", release_url}, 1, "Versão inválida."},
        {{"manifest", empty, "1.2.0", release_url}, 1, "Tamanho de atualização inválido."},
        {too_many_notes, 1, "Notas de versão inválidas."},
        {{"manifest", installer, "1.2.0", release_url, std::string(2001, 'n')}, 1, "Notas de versão inválidas."},
        {{"manifest", dir.text() + "/ausente.exe", "1.2.0", release_url}, 1, "Não foi possível ler o arquivo"},
        {{"manifest", installer, "1.2.0"}, 2, "Uso: tolvane-cli manifest"},
    };
    for (const Case& c : cases) {
        const CliRun run = run_cli(c.args, true);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args[3 % c.args.size()];
        EXPECT_TRUE(run.output.starts_with(c.output_start)) << run.output;
    }
}

}  // namespace
}  // namespace tolvane::testing_support
