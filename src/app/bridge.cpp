#include "app/bridge.h"

#include <array>
#include <functional>

#include "app/api.h"

namespace tolvane::app {

namespace {

using Handler = std::function<Json(Api&, const Json& args)>;

struct Operation {
    std::string_view name;
    std::size_t required;  // arguments without a default
    std::size_t accepted;  // all positional arguments
    Handler run;
};

// The argument at `index`, or null (the default) when the page left it out.
const Json& arg(const Json& args, std::size_t index) {
    static const Json absent = nullptr;
    return index < args.size() ? args[index] : absent;
}

const std::array<Operation, 11> operations{{
    {"initialize", 0, 0, [](Api& api, const Json&) { return api.initialize(); }},
    {"set_audio_muted", 1, 1, [](Api& api, const Json& a) { return api.set_audio_muted(arg(a, 0)); }},
    {"scan_collection", 0, 2, [](Api& api, const Json& a) { return api.scan_collection(arg(a, 0), arg(a, 1)); }},
    {"check_updates", 0, 0, [](Api& api, const Json&) { return api.check_updates(); }},
    {"download_update", 0, 0, [](Api& api, const Json&) { return api.download_update(); }},
    {"update_progress", 0, 0, [](Api& api, const Json&) { return api.update_progress(); }},
    {"install_update", 0, 0, [](Api& api, const Json&) { return api.install_update(); }},
    {"open_support", 0, 0, [](Api& api, const Json&) { return api.open_support(); }},
    {"export_csv", 0, 0, [](Api& api, const Json&) { return api.export_csv(); }},
    {"close_store", 0, 0, [](Api& api, const Json&) { return api.close_store(); }},
    {"open_store", 2, 2, [](Api& api, const Json& a) { return api.open_store(arg(a, 0), arg(a, 1)); }},
}};

CallOutcome refused(std::string text) { return CallOutcome{false, nullptr, std::move(text)}; }

}  // namespace

CallOutcome call_operation(Api& api, std::string_view method, const Json& params) {
    const Operation* operation = nullptr;
    for (const Operation& candidate : operations) {
        if (candidate.name == method) operation = &candidate;
    }
    if (operation == nullptr) return refused("Operação desconhecida: " + std::string(method) + ".");
    if (!params.is_array()) return refused("Os argumentos devem vir em uma lista.");
    if (params.size() > operation->accepted) return refused("Argumentos demais para " + std::string(method) + ".");
    if (params.size() < operation->required) return refused("Faltam argumentos para " + std::string(method) + ".");
    try {
        return CallOutcome{true, operation->run(api, params), {}};
    } catch (const std::exception& failure) {
        return refused(failure.what());
    }
}

std::string start_payload(Api& api) {
    CallOutcome outcome = call_operation(api, "initialize", Json::array());
    return outcome.ok ? compact_json(outcome.result) : std::string();
}

std::string handle_message(Api& api, std::string_view message) {
    const std::optional<Json> request = parse_strict_json(message);
    Json reply = Json::object();
    const bool well_formed = request && request->is_object() && request->contains("id") &&
                             (*request)["id"].is_number_integer() && request->contains("method") &&
                             (*request)["method"].is_string();
    reply["id"] = well_formed ? (*request)["id"] : Json(nullptr);
    CallOutcome outcome;
    if (!well_formed) {
        outcome = refused("Mensagem inválida da página.");
    } else {
        const auto params = request->find("params");
        outcome = call_operation(api, (*request)["method"].get<std::string>(),
                                 params == request->end() ? Json::array() : *params);
    }
    reply["ok"] = outcome.ok;
    if (outcome.ok) {
        reply["result"] = std::move(outcome.result);
    } else {
        reply["error"] = std::move(outcome.failure);
    }
    return compact_json(reply);
}

}  // namespace tolvane::app
