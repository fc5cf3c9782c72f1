// Messages for the player: a stack fixed at the bottom of the list's area, so a notice is seen
// however far the list is scrolled. The region is a polite live region from the start (a region
// made at the moment of the message is often not read); errors are alerts inside it. Each message
// comes from a channel (the check, the export, the store…) and replaces the older one of its
// channel, so the stack never piles up. Every notice has a close button, and Escape on it closes it
// too. Texts from the program are shown exactly as they came. Success and information notices
// leave by themselves after a few seconds, never while the pointer is over one or the focus is in
// it; warnings and errors stay until the player closes them, as they say something to act on.
//
//   notify(kind, text, { channel, title, detail })  kind: error | warning | success | info
//   dismiss(channel)                                 removes that channel's notice, if any
//   closeNewest() → boolean                          removes the newest notice (Escape anywhere)
import { h, byId } from './dom.js';
import { icon } from './icons.js';

const ICONS = { error: 'alert', warning: 'alert', success: 'found', info: 'info' };

// How long a notice that leaves by itself stays once nothing holds it, in ms.
export const NOTICE_STAYS_MS = 5000;
const LEAVES = new Set(['success', 'info']);

// Starts the notice's time, held while it is hovered or has the focus and started again after.
function leaveLater(notice) {
  let timer = 0;
  const held = () => notice.matches(':hover') || notice.contains(document.activeElement);
  const start = () => {
    window.clearTimeout(timer);
    timer = window.setTimeout(() => {
      if (!notice.isConnected) return;
      if (held()) start();
      else removeNotice(notice);
    }, NOTICE_STAYS_MS);
  };
  const hold = () => window.clearTimeout(timer);
  notice.addEventListener('pointerenter', hold);
  notice.addEventListener('focusin', hold);
  notice.addEventListener('pointerleave', () => {
    if (!notice.contains(document.activeElement)) start();
  });
  notice.addEventListener('focusout', (event) => {
    if (!notice.contains(event.relatedTarget) && !notice.matches(':hover')) start();
  });
  start();
}

export function notify(kind, text, { channel = 'general', title = '', detail = '' } = {}) {
  const area = byId('notices');
  dismiss(channel);
  const body = h(
    'div',
    { className: 'notice-body' },
    title ? h('p', { className: 'notice-title', text: title }) : null,
    h('p', { className: 'notice-text', testid: 'notice-text', text }),
    detail ? h('p', { className: 'notice-detail', testid: 'notice-detail', text: detail }) : null,
  );
  const close = h(
    'button',
    {
      type: 'button',
      className: 'notice-close',
      'aria-label': 'Fechar aviso',
      testid: 'notice-close',
      on: { click: () => removeNotice(notice) },
    },
    icon('close', { size: 18 }),
  );
  const notice = h(
    'div',
    {
      className: `notice notice--${kind}`,
      role: kind === 'error' ? 'alert' : 'status',
      testid: 'notice',
      dataset: { kind, channel },
    },
    icon(ICONS[kind] || 'info', { size: 22, className: 'notice-icon' }),
    body,
    close,
  );
  notice.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      removeNotice(notice);
    }
  });
  area.prepend(notice);
  if (LEAVES.has(kind)) leaveLater(notice);
  return notice;
}

function removeNotice(notice) {
  // Keep keyboard users in place: move focus to the next sensible control before removing.
  const hadFocus = notice.contains(document.activeElement);
  const next = notice.nextElementSibling || notice.previousElementSibling;
  notice.remove();
  if (hadFocus) {
    const target = next ? next.querySelector('.notice-close') : document.getElementById('main');
    if (target) target.focus();
  }
}

// The newest notice is the first of the stack.
export function closeNewest() {
  const newest = document.getElementById('notices')?.querySelector('.notice');
  if (!newest) return false;
  removeNotice(newest);
  return true;
}

export function dismiss(channel) {
  const area = document.getElementById('notices');
  if (!area) return;
  for (const old of area.querySelectorAll('.notice')) {
    if (old.dataset.channel === channel) old.remove();
  }
}
