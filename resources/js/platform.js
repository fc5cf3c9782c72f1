// A classic script in the head, so it runs before the page is first laid out. The font stacks
// differ by system (app.css): naming fonts the system lacks is not free, since WebKitGTK asks
// fontconfig for every missing family at every weight the page uses, and the Windows families
// first in the stack made the first paint of the list about 130 ms slower on Linux.
document.documentElement.dataset.platform = /\bWindows\b/.test(navigator.userAgent) ? 'windows' : 'other';

// The start-up payload: placed by the program in the document it serves (the JSON block before
// this script), or else asked for here, before the markup and the page's script have loaded, so
// that the program reads it meanwhile. js/bridge.js takes it (startupPayload). A host that is
// missing or throws is left to the page's own call, which says so.
function placedPayload() {
  const block = document.getElementById('tolvane-start');
  if (!block) return undefined;
  const text = block.textContent;
  block.remove();
  if (!text) return undefined;
  try {
    const payload = JSON.parse(text);
    return payload !== null && typeof payload === 'object' && !Array.isArray(payload) ? payload : undefined;
  } catch {
    return undefined;
  }
}

try {
  const placed = placedPayload();
  document.documentElement.dataset.startPayload = placed ? 'placed' : 'asked';
  if (placed) {
    window.__tolvaneStartup = Promise.resolve(placed);
  } else if (window.tolvane && typeof window.tolvane.call === 'function') {
    const early = Promise.resolve(window.tolvane.call('initialize'));
    early.catch(() => {}); // taken by the page; a rejection before then is not unhandled
    window.__tolvaneStartup = early;
  }
} catch {
  // The page's own call reports it.
}
