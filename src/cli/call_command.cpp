#include "cli/call_command.h"

#include <iostream>
#include <optional>
#include <thread>

#include "app/api.h"
#include "app/bridge.h"
#include "core/json_file.h"
#include "toolkit/window.h"

namespace tolvane::cli {

namespace {

constexpr std::string_view usage =
    "Uso: tolvane-cli call OPERACAO [ARG ...] [-- OPERACAO [ARG ...]] ... [--pick PASTA] [--save-as ARQUIVO]\n"
    "\n"
    "Executa operações da ponte da página, na ordem, com os mesmos arquivos do programa, e mostra\n"
    "cada resultado em uma linha JSON. Cada ARG é um valor JSON (um texto vai entre aspas: '\"C:\\\\Jogos\"').\n"
    "Não há janela: o seletor de pasta e o diálogo de salvar respondem como se o usuário os fechasse,\n"
    "a não ser que --pick PASTA responda o seletor de pasta e --save-as ARQUIVO o diálogo de salvar.\n";

// The window of a terminal: dialogs answer from the command line, scripts for the page are shown.
class ConsoleWindow final : public toolkit::Window {
public:
    ConsoleWindow(std::optional<std::string> folder, std::optional<std::string> save_as)
        : _folder(std::move(folder)), _save_as(std::move(save_as)) {}

    std::vector<std::string> pick_folder() override { return _folder ? std::vector{*_folder} : std::vector<std::string>{}; }
    std::vector<std::string> save_file(std::string_view, const toolkit::FileFilter&) override {
        return _save_as ? std::vector{*_save_as} : std::vector<std::string>{};
    }
    void run_script(std::string script) override { std::cerr << "página: " << script << '\n'; }
    void post(std::function<void()> work) override { work(); }  // no UI thread to wait for
    void close() override { std::cerr << "janela: fechada pelo programa\n"; }

private:
    std::optional<std::string> _folder, _save_as;
};

struct Request {
    std::string method;
    Json params = Json::array();
};

int print_usage(std::string_view problem = {}) {
    if (!problem.empty()) std::cerr << problem << "\n\n";
    std::cerr << usage;
    return 2;
}

}  // namespace

int run_call(const std::vector<std::string>& args) {
    std::optional<std::string> folder, save_as;
    std::vector<Request> requests;
    bool expect_method = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--pick" || arg == "--save-as") {
            if (i + 1 == args.size()) return print_usage(arg + " precisa de um valor.");
            (arg == "--pick" ? folder : save_as) = args[++i];
        } else if (arg == "--") {
            if (expect_method) return print_usage("Falta a operação antes de --.");
            expect_method = true;
        } else if (expect_method) {
            requests.push_back(Request{arg});
            expect_method = false;
        } else {
            const std::optional<Json> value = parse_strict_json(arg);
            if (!value) return print_usage("Argumento que não é JSON: " + arg);
            requests.back().params.push_back(*value);
        }
    }
    if (requests.empty()) return print_usage();

    app::Api api(app::ApiServices::production());
    api.set_window(std::make_shared<ConsoleWindow>(folder, save_as));
    int failed = 0;
    for (const Request& request : requests) {
        app::CallOutcome outcome;
        // As in the program, an operation runs on a worker thread, never on the caller's.
        std::thread worker([&] { outcome = app::call_operation(api, request.method, request.params); });
        worker.join();
        if (outcome.ok) {
            std::cout << compact_json(outcome.result) << '\n';
        } else {
            std::cerr << "falha em " << request.method << ": " << outcome.failure << '\n';
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace tolvane::cli
