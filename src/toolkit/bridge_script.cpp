#include "toolkit/bridge_script.h"

#include "core/json_file.h"

namespace tolvane::toolkit {

// The channel is taken once at document start, before any page script runs, so a page script can
// neither swap it nor the reply function (both are read-only properties). A message that cannot
// be posted rejects its promise at once instead of leaving it pending forever.
//
// Only the top document has a channel. WebView2 runs document-created scripts in every frame, and
// hears only the top document's messages: a frame's call would never be answered, so it is refused
// at once instead.
//
// Call ids are this document's own: a random token in the high bits and a counter in the low 21,
// the whole below 2^53 so that it stays an exact integer in JSON on both sides. The program answers
// a call by its id, and WebView2 posts each answer to whatever document is current: after a reload
// the answers to the old document's calls reach the new one, whose counter starts again. Only an id
// with this document's token can settle one of its calls.
std::string_view bootstrap_script() {
    return R"js((() => {
  if (window.tolvane) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const webkit = handlers && handlers.tolvane;
  const edge = window.chrome && window.chrome.webview;
  const top = window.top === window;
  const send = !top ? null
             : webkit ? (text) => webkit.postMessage(text)
             : edge ? (text) => edge.postMessage(text)
             : null;
  const span = 2 ** 21;
  const token = () => {
    const word = new Uint32Array(1);
    if (window.crypto && crypto.getRandomValues) crypto.getRandomValues(word);
    else word[0] = Math.floor(Math.random() * 2 ** 32);
    return word[0] * span;
  };
  const pending = new Map();
  let base = token();
  let next = 1;
  const nextId = () => {
    if (next === span) {
      base = token();
      next = 1;
    }
    return base + next++;
  };
  const deliver = (text) => {
    let reply;
    try { reply = JSON.parse(text); } catch (error) { return; }
    const entry = pending.get(reply && reply.id);
    if (!entry) return;
    pending.delete(reply.id);
    if (reply.ok) entry.resolve(reply.result);
    else entry.reject(new Error(String(reply.error)));
  };
  if (edge && top) edge.addEventListener('message', (event) => deliver(event.data));
  const call = (method, ...params) => new Promise((resolve, reject) => {
    if (!send) { reject(new Error('Canal do programa indisponível.')); return; }
    const id = nextId();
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
