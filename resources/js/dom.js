// A tiny element builder. Every text goes in as a text node: nothing that the bridge returns is
// ever parsed as HTML.

export function h(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  applyProps(node, props);
  append(node, children);
  return node;
}

export function append(node, children) {
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

function applyProps(node, props) {
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'className') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key === 'on') {
      for (const [event, handler] of Object.entries(value)) node.addEventListener(event, handler);
    } else if (key === 'hidden') node.hidden = Boolean(value);
    else if (key === 'testid') node.dataset.testid = value;
    else node.setAttribute(key, value === true ? '' : String(value));
  }
}

export function clear(node) {
  while (node.firstChild) node.firstChild.remove();
  return node;
}

export function byId(id) {
  const node = document.getElementById(id);
  if (!node) throw new Error(`Elemento #${id} ausente da página.`);
  return node;
}

// Says something to screen readers through the one polite live region.
export function announce(text) {
  const live = document.getElementById('live');
  if (!live) return;
  live.textContent = '';
  // A fresh text node after a tick makes repeated identical messages announced again.
  window.setTimeout(() => {
    live.textContent = text;
  }, 30);
}

// Runs `action` once the next frame has been painted: a frame's animation callbacks run before it
// is laid out and painted, and a task queued from one runs after. A window that gets no frames
// (hidden, minimised) still gets the action a moment later.
export function afterNextPaint(action, fallbackMs = 1000) {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    action();
  };
  const fallback = window.setTimeout(run, fallbackMs);
  window.requestAnimationFrame(() =>
    window.setTimeout(() => {
      window.clearTimeout(fallback);
      run();
    }, 0),
  );
}

// Puts `text` on the clipboard: the clipboard API where the page is a secure context, else a
// selection copied the old way (custom schemes are not always secure contexts). Whether it worked.
export async function copyText(text) {
  try {
    if (navigator.clipboard && window.isSecureContext) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // the selection below is the fallback
  }
  const scratch = h('textarea', { className: 'clipboard-scratch', readonly: true, 'aria-hidden': 'true' });
  scratch.value = text;
  document.body.append(scratch);
  const focus = document.activeElement;
  scratch.select();
  let done = false;
  try {
    done = document.execCommand('copy');
  } catch {
    done = false;
  }
  scratch.remove();
  if (focus && focus.focus) focus.focus();
  return done;
}
