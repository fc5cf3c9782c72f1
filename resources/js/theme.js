// Light and dark. Until the player flips the switch the page follows the system's preference, and
// keeps following it when that changes; once flipped, the choice is kept in the page's storage and
// wins over the system. Storage may be missing, refuse access or hold anything: every read is
// checked and falls back to the system's preference.
import { byId, announce } from './dom.js';

export const THEME_KEY = 'tolvane.tema';
const NAMES = { light: 'claro', dark: 'escuro' };

function stored() {
  try {
    const value = window.localStorage.getItem(THEME_KEY);
    if (value === NAMES.light) return 'light';
    if (value === NAMES.dark) return 'dark';
  } catch {
    // No storage: the system decides.
  }
  return null;
}

function save(theme) {
  try {
    window.localStorage.setItem(THEME_KEY, NAMES[theme]);
    return true;
  } catch {
    return false;
  }
}

function systemQuery() {
  return typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: light)') : null;
}

function systemTheme() {
  const query = systemQuery();
  return query && query.matches ? 'light' : 'dark';
}

function apply(theme) {
  document.documentElement.dataset.theme = theme;
  const button = byId('theme');
  button.setAttribute('aria-checked', String(theme === 'dark'));
  byId('theme-state').textContent = theme === 'dark' ? 'Escuro' : 'Claro';
}

export function currentTheme() {
  return document.documentElement.dataset.theme === 'light' ? 'light' : 'dark';
}

// Sets the theme before the first result is drawn and wires the switch.
export function startTheme() {
  // The choice of this run, also when storage refused to keep it.
  let chosen = stored();
  apply(chosen || systemTheme());
  const query = systemQuery();
  if (query) {
    const follow = () => {
      if (!chosen) apply(systemTheme());
    };
    if (typeof query.addEventListener === 'function') query.addEventListener('change', follow);
    else if (typeof query.addListener === 'function') query.addListener(follow);
  }
  byId('theme').addEventListener('click', () => {
    const next = currentTheme() === 'dark' ? 'light' : 'dark';
    chosen = next;
    apply(next);
    const kept = save(next);
    announce(`Tema ${NAMES[next]}${kept ? '.' : ', só até fechar o programa.'}`);
  });
}
