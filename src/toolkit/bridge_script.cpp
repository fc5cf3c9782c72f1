#include "toolkit/bridge_script.h"

#include "core/json_file.h"

namespace tolvane::toolkit {

// The channel is taken once at document start, before any page script runs, so a page script can
// neither swap it nor the reply function (both are read-only properties). A message that cannot
// be posted rejects its promise at once instead of leaving it pending forever.
std::string_view bootstrap_script() {
    return R"js((() => {
  if (window.tolvane) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const webkit = handlers && handlers.tolvane;
  const edge = window.chrome && window.chrome.webview;
  const send = webkit ? (text) => webkit.postMessage(text)
             : edge ? (text) => edge.postMessage(text)
             : null;
  const pending = new Map();
  let next = 1;
  const deliver = (text) => {
    let reply;
    try { reply = JSON.parse(text); } catch (error) { return; }
    const entry = pending.get(reply && reply.id);
    if (!entry) return;
    pending.delete(reply.id);
    if (reply.ok) entry.resolve(reply.result);
    else entry.reject(new Error(String(reply.error)));
  };
  if (edge) edge.addEventListener('message', (event) => deliver(event.data));
  const call = (method, ...params) => new Promise((resolve, reject) => {
    if (!send) { reject(new Error('Canal do programa indisponível.')); return; }
    const id = next++;
    pending.set(id, { resolve, reject });
    try {
      send(JSON.stringify({ id, method, params }));
    } catch (error) {
      pending.delete(id);
      reject(error instanceof Error ? error : new Error(String(error)));
    }
  });
  Object.defineProperty(window, 'tolvane', { value: Object.freeze({ call }) });
  Object.defineProperty(window, '__tolvaneReply', { value: deliver });
})();
)js";
}

std::string reply_script(std::string_view reply) {
    // The reply goes in as a string literal and is parsed by JSON.parse: read as an object literal
    // instead, a member named "__proto__" would set the prototype rather than be a member.
    std::string script = "window.__tolvaneReply(";
    script += compact_json(Json(std::string(reply)));
    script += ");";
    return script;
}

}  // namespace tolvane::toolkit
