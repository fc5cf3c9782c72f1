// The page's entry: start-up, the check with its choices, export, support and sound. Marks on
// <html> for whoever drives the page from outside (the program's start-up benchmark, the tests):
//   data-page-ready="1"   initialize has been answered and the first view is on screen
//   data-rows-painted="1" the first result rows have been painted (set once, never removed)
//   data-rows-complete="1" every row of the result on screen is in (set by results.js)
//   data-check-state      idle | busy | done | error, for the latest check request
//   data-checks-answered  how many check requests the program has answered so far
//   data-result-at        the check time of the result on screen
//   data-store            the shop of the open store visit, absent when none
//   data-start-payload    placed | asked: whether the program placed the start-up payload in the
//                         document it served, or the page asked for it (set by js/platform.js)
import { callForObject, startupPayload } from './bridge.js';
import { h, byId, clear, announce, afterNextPaint } from './dom.js';
import { icon } from './icons.js';
import { plural } from './format.js';
import { notify, dismiss, closeNewest } from './notices.js';
import { closeMissing } from './missing.js';
import { play, setMuted, isMuted } from './sound.js';
import * as results from './results.js';
import { configureStore, installStoreHooks, openStore, closeStore, isStoreOpen } from './store.js';
import { startUpdates } from './updates.js';
import { startTheme } from './theme.js';

const root = document.documentElement;
const SUPPORT_ADDRESS = 'https://www.orlimgames.com.br/atendimento';
let busy = false;
// The installation of the result on screen: the one the player chose last. When discovery lists
// several, a check goes on with this one without asking again, as long as it is still listed.
let chosenPath = '';
// The control the chooser was opened from gets the keyboard back when it closes.
let chooserOpener = null;
// The installation the player last picked by hand in the folder dialog, so the chooser can say so.
let pickedByHand = '';

function setCheckState(value) {
  root.dataset.checkState = value;
}

function setBusy(value) {
  busy = value;
  const buttons = [byId('check'), byId('welcome-check'), byId('choose-installation'), byId('select-installation'), byId('welcome-manual')];
  for (const button of buttons) {
    button.setAttribute('aria-disabled', String(value));
  }
  byId('check').classList.toggle('is-busy', value);
  byId('check-label').textContent = value ? 'Verificando…' : 'Verificar coleção';
  byId('main').setAttribute('aria-busy', String(value));
  byId('busy-overlay').hidden = !value;
  if (value) setCheckState('busy');
}

// One check request. With no arguments the program finds the installation itself; `path` checks
// a chosen installation; `manual` opens the program's folder picker; `ask` shows the chooser even
// when the installation chosen last is among those found.
async function runCheck({ manual = false, path, ask = false } = {}) {
  if (busy) return;
  if (isStoreOpen() && !(await closeStore({ focus: false }))) return;
  setBusy(true);
  announce(manual ? 'Escolha a pasta do jogo na janela que abriu.' : 'Verificando sua coleção…');
  let result;
  try {
    if (manual) result = await callForObject('scan_collection', true);
    else if (path !== undefined) result = await callForObject('scan_collection', false, path);
    else result = await callForObject('scan_collection');
  } catch (error) {
    result = { error: error.message };
  } finally {
    setBusy(false);
    root.dataset.checksAnswered = String(Number(root.dataset.checksAnswered || 0) + 1);
  }

  if (typeof result.error === 'string') {
    setCheckState('error');
    // A folder picked by hand and refused is named beside the program's message.
    const detail = manual && typeof result.path === 'string' && result.path ? `Pasta escolhida: ${result.path}` : '';
    notify('error', result.error, { channel: 'check', title: 'A verificação não foi feita', detail });
    play('error');
    return;
  }
  if (result.cancelled === true) {
    setCheckState('idle');
    notify('info', 'Nenhuma pasta foi escolhida. Nada foi alterado.', { channel: 'check' });
    return;
  }
  if (Array.isArray(result.installations)) {
    const found = result.installations.map((item) => (typeof item === 'string' ? item : String(item)));
    if (!ask && chosenPath && found.includes(chosenPath)) {
      runCheck({ path: chosenPath });
      return;
    }
    setCheckState('idle');
    openChooser(found);
    return;
  }
  if (Array.isArray(result.rows)) {
    if (typeof result.path === 'string' && result.path) chosenPath = result.path;
    if (manual && chosenPath) pickedByHand = chosenPath;
    dismiss('check');
    showResult(result, { saved: result.saved !== false });
    setCheckState('done');
    announce(results.resultSentence() + (result.saved === false ? ' Este resultado não foi salvo.' : ''));
    // Asked to choose, the program found only one installation and checked it: say so, or the
    // player waits for a choice that never comes.
    if (ask) notify('info', 'Só há uma instalação do The Sims 4 neste computador; ela foi verificada de novo.', { channel: 'check' });
    play('done');
    return;
  }
  setCheckState('error');
  notify('error', 'O programa deu uma resposta inesperada.', { channel: 'check', title: 'A verificação não foi feita' });
  play('error');
}

// Export needs a result to write out.
function setExportable(value) {
  byId('export').setAttribute('aria-disabled', String(!value));
}

function showResult(result, options) {
  setExportable(true);
  const welcome = byId('welcome');
  // A check started from the welcome hides the button that has the focus; the keyboard goes on
  // from the result's heading instead of falling back to the top of the page.
  const focusLeavesWithWelcome = !welcome.hidden && welcome.contains(document.activeElement);
  welcome.hidden = true;
  byId('start-failure').hidden = true;
  byId('results').hidden = false;
  markPainted();
  results.showResult(result, options);
  if (focusLeavesWithWelcome) byId('results-title').focus();
}

// Asked for before the result goes in: what the result does once its first rows are painted (the
// other rows go in, and the next frame lays them all out) then runs after the mark, which so
// tells when the first rows were on screen.
function markPainted() {
  if (root.dataset.rowsPainted) return;
  afterNextPaint(() => {
    root.dataset.rowsPainted = '1';
  });
}

// Where an installation is, read from its path: the chooser names each by its place. The list
// the program gives is a list of folders; this is only how the page labels them.
export function placeOf(path, { byHand = '' } = {}) {
  if (byHand && path === byHand) return 'Pasta escolhida à mão';
  const folded = String(path).replace(/\//gu, '\\').toLowerCase();
  if (folded.includes('\\steamapps\\common\\')) return 'Biblioteca da Steam';
  if (folded.includes('\\ea games\\')) return 'Pasta da EA app';
  if (folded.includes('\\origin games\\')) return 'Pasta do Origin';
  return 'Outra pasta';
}

// A radio group in discovery's order, which stays the same from one opening to the next; the
// installation chosen last is the one selected, and marked. The arrows move the selection, and
// Enter, Space or a click checks the selected one.
function openChooser(installations) {
  const dialog = byId('chooser');
  const list = clear(byId('chooser-list'));
  chooserOpener = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
  const last = installations.includes(chosenPath) ? chosenPath : '';
  const selected = last || installations[0];
  const radios = [];
  const select = (radio) => {
    for (const r of radios) {
      r.setAttribute('aria-checked', String(r === radio));
      r.tabIndex = r === radio ? 0 : -1;
    }
    radio.focus();
  };
  const choose = (text) => {
    dialog.close();
    runCheck({ path: text });
  };
  installations.forEach((text) => {
    const radio = h(
      'button',
      {
        type: 'button',
        role: 'radio',
        className: 'chooser-option',
        testid: 'installation-option',
        'aria-checked': String(text === selected),
        tabindex: text === selected ? '0' : '-1',
        dataset: { path: text },
        on: { click: () => choose(text) },
      },
      icon('folder', { size: 20 }),
      h('span', {
        className: 'chooser-index',
        text: text === last ? `${placeOf(text, { byHand: pickedByHand })} · escolhida da última vez` : placeOf(text, { byHand: pickedByHand }),
      }),
      h('span', { className: 'chooser-path', text }),
    );
    radios.push(radio);
    list.append(h('li', { role: 'none' }, radio));
  });
  list.onkeydown = (event) => {
    const at = radios.indexOf(event.target);
    if (at < 0) return;
    const to = { ArrowDown: at + 1, ArrowRight: at + 1, ArrowUp: at - 1, ArrowLeft: at - 1, Home: 0, End: radios.length - 1 }[event.key];
    if (to !== undefined) {
      event.preventDefault();
      select(radios[(to + radios.length) % radios.length]);
    } else if (event.key === ' ' || event.key === 'Enter') {
      event.preventDefault();
      choose(event.target.dataset.path);
    }
  };
  byId('chooser-count').textContent = `Encontramos ${plural(installations.length, 'instalação', 'instalações')} do The Sims 4 neste computador. Qual você quer verificar?`;
  dialog.showModal();
  const first = radios.find((r) => r.tabIndex === 0);
  if (first) first.focus();
}

function showWelcome() {
  setExportable(false);
  byId('welcome').hidden = false;
  byId('results').hidden = true;
  byId('start-failure').hidden = true;
  const total = results.packCount();
  byId('welcome-count').textContent = plural(total, 'pacote', 'pacotes');
  const byCategory = new Map();
  for (const pack of results.catalogPacks()) {
    const category = typeof pack.category === 'string' ? pack.category : '';
    byCategory.set(category, (byCategory.get(category) || 0) + 1);
  }
  const list = clear(byId('welcome-categories'));
  for (const [category, count] of byCategory) {
    list.append(h('li', {}, h('span', { className: 'chip-count', text: String(count) }), h('span', { text: category })));
  }
  byId('last-check').textContent = 'Nenhuma verificação ainda';
  byId('install-line').hidden = true;
  byId('search').disabled = true;
}

function showStartFailure(text) {
  setExportable(false);
  byId('welcome').hidden = true;
  byId('results').hidden = true;
  byId('start-failure').hidden = false;
  byId('start-failure-text').textContent = text;
  byId('last-check').textContent = 'Dados do programa indisponíveis';
  byId('search').disabled = true;
  play('error');
}

async function initialize() {
  let payload;
  try {
    payload = await startupPayload();
  } catch (error) {
    showStartFailure(error.message);
    root.dataset.pageReady = '1';
    return;
  }
  results.configure({ packs: payload.packs, prices: payload.prices });
  const preferences = payload.preferences && typeof payload.preferences === 'object' ? payload.preferences : {};
  applyMuted(preferences.audio_muted === true);
  const last = payload.last_scan;
  if (last && typeof last === 'object' && Array.isArray(last.rows)) {
    chosenPath = typeof last.path === 'string' ? last.path : '';
    showResult(last, { saved: true });
    setCheckState('done');
  } else {
    showWelcome();
    setCheckState('idle');
  }
  root.dataset.pageReady = '1';
}

function applyMuted(muted) {
  setMuted(muted);
  const button = byId('mute');
  button.setAttribute('aria-checked', String(!muted));
  byId('mute-state').textContent = muted ? 'Desligados' : 'Ligados';
  clear(byId('mute-icon')).append(icon(muted ? 'mute' : 'sound', { size: 20 }));
}

async function toggleMute() {
  const muted = !isMuted();
  applyMuted(muted);
  let result;
  try {
    result = await callForObject('set_audio_muted', muted);
  } catch (error) {
    result = { error: error.message };
  }
  if (result.ok === true) {
    dismiss('sound');
    announce(muted ? 'Sons desligados.' : 'Sons ligados.');
  } else if (result.ok === false) {
    notify(
      'warning',
      `Os sons foram ${muted ? 'desligados' : 'ligados'}, mas a preferência não pôde ser salva: na próxima vez que o programa abrir, ela pode voltar ao que era.`,
      { channel: 'sound' },
    );
  } else {
    applyMuted(!muted);
    notify('error', typeof result.error === 'string' ? result.error : 'O programa deu uma resposta inesperada.', {
      channel: 'sound',
      title: 'A preferência de som não mudou',
    });
  }
}

async function exportCsv() {
  const button = byId('export');
  if (button.getAttribute('aria-busy') === 'true') return;
  button.setAttribute('aria-busy', 'true');
  let result;
  try {
    result = await callForObject('export_csv');
  } catch (error) {
    result = { error: error.message };
  } finally {
    button.removeAttribute('aria-busy');
  }
  if (typeof result.path === 'string') {
    notify('success', result.path, { channel: 'export', title: 'Planilha salva em:' });
    play('notice');
  } else if (result.cancelled === true) {
    dismiss('export');
    announce('Exportação cancelada.');
  } else {
    notify('error', typeof result.error === 'string' ? result.error : 'O programa deu uma resposta inesperada.', {
      channel: 'export',
      title: 'A planilha não foi salva',
    });
    play('error');
  }
}

async function openSupport() {
  try {
    const result = await callForObject('open_support');
    if (result.ok === true) {
      // The system took the address; whether a browser then opened it, the program cannot know.
      notify('info', 'O endereço do atendimento da ORLIM GAMES foi entregue ao navegador do computador.', {
        channel: 'support',
        detail: `Se nenhuma página abrir, acesse ${SUPPORT_ADDRESS}`,
      });
    } else {
      throw new Error(typeof result.error === 'string' ? result.error : 'O programa deu uma resposta inesperada.');
    }
  } catch (error) {
    notify('error', error.message, { channel: 'support', title: 'Não foi possível abrir o atendimento' });
    play('error');
  }
}

function guarded(action) {
  return (event) => {
    if (event.currentTarget.getAttribute('aria-disabled') === 'true') return;
    action(event);
  };
}

function wireControls() {
  byId('check').addEventListener('click', guarded(() => runCheck()));
  byId('welcome-check').addEventListener('click', guarded(() => runCheck()));
  byId('choose-installation').addEventListener('click', guarded(() => runCheck({ ask: true })));
  byId('select-installation').addEventListener('click', guarded(() => runCheck({ manual: true })));
  byId('welcome-manual').addEventListener('click', guarded(() => runCheck({ manual: true })));
  const more = byId('more-options');
  more.addEventListener('click', () => {
    const open = more.getAttribute('aria-expanded') !== 'true';
    more.setAttribute('aria-expanded', String(open));
    byId('more-panel').hidden = !open;
  });
  byId('more-panel').addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      more.setAttribute('aria-expanded', 'false');
      byId('more-panel').hidden = true;
      more.focus();
    }
  });
  byId('chooser-cancel').addEventListener('click', () => byId('chooser').close());
  byId('chooser-manual').addEventListener('click', () => {
    byId('chooser').close();
    runCheck({ manual: true });
  });
  byId('chooser').addEventListener('close', () => {
    if (busy) return;
    const back = chooserOpener && chooserOpener.isConnected && chooserOpener.offsetParent !== null ? chooserOpener : byId('check');
    back.focus();
  });
  byId('export').addEventListener('click', guarded(exportCsv));
  byId('support').addEventListener('click', openSupport);
  byId('mute').addEventListener('click', toggleMute);
  byId('retry-start').addEventListener('click', () => initialize());
  byId('search').addEventListener('input', (event) => results.setQuery(event.currentTarget.value));
  byId('clear-filters').addEventListener('click', () => results.clearFilters());
  byId('empty-clear').addEventListener('click', () => {
    results.clearFilters();
    byId('search').focus();
  });
  // The sidebar's footer stays at its bottom edge: an item the keyboard reaches under it is
  // scrolled up above it, where its focus ring shows.
  byId('status-nav').closest('.sidebar').addEventListener('focusin', (event) => {
    const sidebar = event.currentTarget;
    const footer = sidebar.querySelector('.sidebar-footer');
    if (!(event.target instanceof Element) || footer.contains(event.target)) return;
    const item = event.target.getBoundingClientRect();
    const edge = footer.getBoundingClientRect().top;
    const top = sidebar.getBoundingClientRect().top;
    if (item.bottom + 4 > edge) sidebar.scrollTop += item.bottom + 4 - edge;
    else if (item.top - 4 < top) sidebar.scrollTop -= top - (item.top - 4);
  });
  // Escape closes what came last, wherever the focus is: the newest notice, then "O que falta".
  // A dialog, the sort list or a control that used the key itself keeps it.
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented || byId('chooser').open) return;
    if (event.target instanceof HTMLSelectElement) return;
    if (closeNewest() || closeMissing()) event.preventDefault();
  });
  byId('skip-link').addEventListener('click', (event) => {
    // Handled here rather than by a fragment address: the host treats address changes as
    // navigations.
    event.preventDefault();
    const target = byId('results').hidden ? byId('main') : byId('results-title');
    target.focus();
  });
}

// Static icons are named in the markup and drawn here, from the same set as the dynamic ones.
function drawStaticIcons() {
  for (const slot of document.querySelectorAll('[data-icon]')) {
    slot.append(icon(slot.dataset.icon, { size: 20 }));
  }
}

function start() {
  drawStaticIcons();
  startTheme();
  setCheckState('idle');
  results.configure({ onStore: (row, shop, button) => openStore(row, shop, button) });
  configureStore({ priceLabelsFor: (row) => results.storeLabels(row) });
  installStoreHooks();
  wireControls();
  startUpdates();
  initialize();
}

start();
