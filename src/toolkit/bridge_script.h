#pragma once
// The page's side of the call channel. The bootstrap runs at document start in the app page and
// gives it window.tolvane.call(method, ...params), a promise per call; the host answers with
// reply_script(), which hands the reply text to the bootstrap without eval, so a page whose
// Content-Security-Policy refuses 'unsafe-eval' still gets its answers.
#include <string>
#include <string_view>

namespace tolvane::toolkit {

// The name the bootstrap posts its messages under (WebKit's script message handler; on Edge the
// messages go through window.chrome.webview and the name plays no part).
inline constexpr std::string_view message_channel = "tolvane";

// The script added at document start.
std::string_view bootstrap_script();

// The script that delivers `reply` (the call protocol's reply, a JSON object, as text) to the
// bootstrap. On Edge the same text goes as a web message instead.
std::string reply_script(std::string_view reply);

}  // namespace tolvane::toolkit
