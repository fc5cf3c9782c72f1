#pragma once
// The call protocol between the page and the bridge, as plain text in and out, so that the web
// view only moves strings. The page sends {"id": N, "method": "name", "params": [..]}; the reply is
// {"id": N, "ok": true, "result": ..} or {"id": N, "ok": false, "error": "texto"}.
//
// Exactly the eleven operations can be called, with positional arguments; an argument left out
// takes its default. Anything else (an unknown name, too many arguments, a missing required one,
// a message that is not such JSON) is refused as a failed call and changes nothing.
#include <string>
#include <string_view>

#include "core/json_file.h"

namespace tolvane::app {

class Api;

struct CallOutcome {
    bool ok = false;
    Json result;           // when ok
    std::string failure;   // when not ok: why the call failed, for the page's rejected promise
};

// Runs one operation by name. A failure the operation lets escape becomes a failed call.
CallOutcome call_operation(Api& api, std::string_view method, const Json& params);

// The answer to initialize as JSON text, for the page's document to carry; empty when the call
// failed, so that the page makes it itself and shows why.
std::string start_payload(Api& api);

// Handles one message from the page and gives the reply text.
std::string handle_message(Api& api, std::string_view message);

}  // namespace tolvane::app
