// The result of a check: the header facts, the counts per status and per category, the legend of
// the statuses, the filters, the order and the view of the list, and one row per pack with its
// picture, status, what the status means, evidence and (only where the pack is missing) store
// buttons. Folders the catalogue lacks are listed apart. Rows are built once per result;
// filtering only hides them and sorting only moves them.
import { h, byId, clear, announce, afterNextPaint, copyText } from './dom.js';
import { icon } from './icons.js';
import { asText, fold, formatCheckTime, plural } from './format.js';
import { STATUSES, FOUND, MANUAL, NOT_FOUND, OUTSIDE, FREE_CATEGORY, FREE_NOTE, statusInfo, rowHelp, offersPurchase, emptyEvidenceHint } from './status.js';
import { priceLabels, sellerPrice, publisherPrice } from './prices.js';
import { packPicture } from './artwork.js';
import { matcher } from './search.js';
import { showMissing } from './missing.js';
import { setSummaryResult } from './summary.js';

// The player's choices of view and order, kept in the page's own storage.
const VIEW_KEY = 'tolvane.lista.exibicao';
const SORT_KEY = 'tolvane.lista.ordem';
const VIEWS = ['detalhada', 'compacta'];
const SORTS = ['catalogo', 'nome', 'categoria', 'ano', 'preco', 'situacao'];

const state = {
  packs: new Map(),
  prices: null,
  onStore: () => {},
  items: [],
  filter: { status: '', category: '', query: '', match: matcher(''), ranked: false },
  view: readChoice(VIEW_KEY, VIEWS, firstView()),
  sort: readChoice(SORT_KEY, SORTS, 'catalogo'),
  hasResult: false,
  restored: false,
  shown: 0, // counts the results shown, so that a newer one stops the rows of an older one
};

// The rows the window can show at once go in before the first paint; the others follow once it
// has been painted. Laying out every row first kept the whole list off the screen for about twice
// as long on WebKitGTK, while the filters, counts and search work on all rows from the start.
// How many can show: the room below the list's top edge over the least height a row has in each
// view (app.css: a detailed row is at least its 40 px picture with padding and borders, a compact
// one at least 26 px).
const LEAST_ROW_HEIGHT = { detalhada: 56, compacta: 26 };

function firstRowCount() {
  const room = window.innerHeight - Math.max(0, byId('rows').getBoundingClientRect().top);
  return Math.max(1, Math.ceil(room / LEAST_ROW_HEIGHT[state.view]));
}

// Before the player has chosen, a screen under 800 px high (a laptop's 1366×768, 1280×720,
// 1024×600) starts with the compact view, where a screenful holds more than two dozen packs.
function firstView() {
  const height = Number(window.screen?.height);
  return Number.isFinite(height) && height > 0 && height < 800 ? 'compacta' : 'detalhada';
}

// Storage may be missing, refuse access or hold anything: a choice that is not one of ours is
// the default.
function readChoice(key, allowed, fallback) {
  try {
    const value = window.localStorage.getItem(key);
    return allowed.includes(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

function saveChoice(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Not saved: the choice holds until the page closes.
  }
}

// Whether a row (as the program gave it) matches what the player typed in the search box, as
// typed. The one place that decides it: a richer matcher replaces this function.
export function configure(options) {
  if ('packs' in options) {
    state.packs = new Map();
    for (const pack of Array.isArray(options.packs) ? options.packs : []) {
      // The first record of a code is the one the program's store lookup finds.
      if (pack && typeof pack === 'object' && typeof pack.code === 'string' && !state.packs.has(pack.code)) {
        state.packs.set(pack.code, pack);
      }
    }
  }
  if ('prices' in options) state.prices = options.prices;
  if (options.onStore) state.onStore = options.onStore;
}

export function hasResult() {
  return state.hasResult;
}

export function packCount() {
  return state.packs.size;
}

export function catalogPacks() {
  return [...state.packs.values()];
}

export function storeLabels(row) {
  return priceLabels(state.prices, row.category, row.code);
}

// Shows a check result. `saved` false says the result will not come back at the next start;
// `restored` says it is the last check brought back at start (the start-up payload's form, with
// no `saved`, says so when the caller does not). A result that replaces one on screen keeps the
// player's place: the pack at the top of the list stays where it was.
export function showResult(result, { saved = true, restored } = {}) {
  const { rows, path, checked_at: checkedAt } = result;
  const anchor = state.hasResult && !byId('results').hidden ? captureAnchor() : null;
  const list = (Array.isArray(rows) ? rows : []).filter((r) => r && typeof r === 'object' && !Array.isArray(r));
  state.items = list.map((row, index) => makeItem(row, index));
  state.hasResult = true;
  state.restored = restored ?? !Object.prototype.hasOwnProperty.call(result, 'saved');

  byId('last-check').textContent = `Última verificação: ${formatCheckTime(checkedAt)}`;
  const pathText = asText(path);
  const pathNode = byId('install-path');
  pathNode.textContent = pathText;
  pathNode.title = pathText;
  byId('install-line').hidden = pathText === '';
  byId('saved-hint').hidden = saved !== false;
  byId('restored-hint').hidden = !state.restored;
  byId('status-nav').hidden = false;
  // Closed, the legend is out of the first paint's way: its items go in just after it.
  if (byId('legend').open) renderLegend();
  else afterNextPaint(renderLegend);
  syncListTools();

  clear(byId('rows'));
  clear(byId('outside-rows'));
  const shown = ++state.shown;
  delete document.documentElement.dataset.rowsComplete;
  const ordered = sortedItems();
  // The header, the counts and the filters first: the first rows are as many as fit below them.
  renderSummary();
  renderFilters();
  applyFilters({ quiet: true });
  const missing = () =>
    showMissing({ rows: list, packs: state.packs, prices: state.prices, onStore: (...a) => state.onStore(...a) });
  // "O que falta" while closed shows only its count: the view behind it is made after the first
  // paint, with the other rows.
  const missingLater = !anchor && byId('missing').hidden;
  if (anchor) {
    // The place is kept on rows that are all in.
    putRows(ordered);
    document.documentElement.dataset.rowsComplete = '1';
  } else {
    const first = firstRowCount();
    putRows(ordered.slice(0, first));
    afterNextPaint(() => {
      if (shown !== state.shown) return;
      putRows(ordered.slice(first));
      if (missingLater) missing();
      document.documentElement.dataset.rowsComplete = '1';
    });
  }
  if (!missingLater) missing();
  setSummaryResult({ rows: list, path, checked_at: checkedAt }, { packs: state.packs, prices: state.prices });
  if (anchor) restoreAnchor(anchor);
  const search = byId('search');
  search.disabled = false;
  document.documentElement.dataset.resultAt = asText(checkedAt);
}

// Makes the rows' elements and appends them in their order, each to its list: the catalogue's, or
// the one of the folders apart.
function putRows(items) {
  const inCatalog = document.createDocumentFragment();
  const apart = document.createDocumentFragment();
  for (const item of items) {
    item.node = rowNode(item);
    item.node.hidden = !item.shown;
    (item.outside ? apart : inCatalog).append(item.node);
  }
  byId('rows').append(inCatalog);
  byId('outside-rows').append(apart);
  keepTabStops();
}

// ---------- The list by keyboard ----------
//
// Each list is one Tab stop: one row at a time is reachable by Tab, and the arrow keys, Home, End,
// Page Up and Page Down move between rows. A row's own controls (the copy button, the stores,
// "Não tenho", the details) are reached from the row with the right arrow (or Enter and Space,
// which in the compact view open the row's details first), moved across with the arrows, and left
// with Escape or the left arrow from the first one. So Tab goes past the 112 rows in one press.

const CONTROLS = 'button, summary, a[href], select, input';
const visibleRows = (list) => [...list.children].filter((r) => r.matches('[data-testid="row"]') && !r.hidden);
const rowControls = (row) =>
  [...row.querySelectorAll(CONTROLS)].filter((c) => c.getClientRects().length > 0 && getComputedStyle(c).visibility !== 'hidden');

// The row that takes the Tab stop: the one marked, if still shown, else the first shown.
function keepTabStops() {
  for (const list of [byId('rows'), byId('outside-rows')]) {
    const rows = visibleRows(list);
    const current = rows.find((r) => r.tabIndex === 0) ?? rows[0];
    for (const r of list.children) r.tabIndex = r === current ? 0 : -1;
  }
}

function focusRow(list, row) {
  if (!row) return;
  for (const r of list.children) r.tabIndex = r === row ? 0 : -1;
  row.focus();
}

// How many rows a page holds: those that fit in the list's scrolling area.
function pageSize(row) {
  const area = scroller();
  const height = area === document.scrollingElement ? window.innerHeight : area.clientHeight;
  return Math.max(1, Math.floor((height * 0.8) / Math.max(1, row.getBoundingClientRect().height)));
}

function onListKey(event) {
  const list = event.currentTarget;
  if (!(event.target instanceof Element)) return;
  const row = event.target.closest('[data-testid="row"]');
  if (!row || row.parentElement !== list || event.altKey || event.ctrlKey || event.metaKey) return;
  const rows = visibleRows(list);
  const at = rows.indexOf(row);
  const onRow = event.target === row;
  const move = (index) => {
    event.preventDefault();
    focusRow(list, rows[Math.max(0, Math.min(rows.length - 1, index))]);
  };
  switch (event.key) {
    case 'ArrowDown':
      return move(at + 1);
    case 'ArrowUp':
      return move(at - 1);
    case 'Home':
      return onRow ? move(0) : undefined;
    case 'End':
      return onRow ? move(rows.length - 1) : undefined;
    case 'PageDown':
      return move(at + pageSize(row));
    case 'PageUp':
      return move(at - pageSize(row));
    default:
  }
  const controls = rowControls(row);
  const index = controls.indexOf(event.target);
  if (onRow && (event.key === 'Enter' || event.key === ' ')) {
    event.preventDefault();
    const toggle = row.querySelector('[data-testid="row-toggle"]');
    if (toggle && getComputedStyle(toggle).display !== 'none') toggleRow(toggle);
    else if (controls.length) controls[0].focus();
    return;
  }
  if (event.key === 'ArrowRight') {
    event.preventDefault();
    const next = onRow ? controls[0] : controls[index + 1];
    if (next) next.focus();
    return;
  }
  if (event.key === 'ArrowLeft' && !onRow) {
    event.preventDefault();
    if (index > 0) controls[index - 1].focus();
    else row.focus();
    return;
  }
  if (event.key === 'Escape' && !onRow) {
    event.preventDefault();
    row.focus();
  }
}

function wireListKeys() {
  for (const list of [byId('rows'), byId('outside-rows')]) {
    list.addEventListener('keydown', onListKey);
    // The row last reached keeps the Tab stop, whether by arrow, by click or from a control.
    list.addEventListener('focusin', (event) => {
      const row = event.target instanceof Element ? event.target.closest('[data-testid="row"]') : null;
      if (row && row.parentElement === list) for (const r of list.children) r.tabIndex = r === row ? 0 : -1;
    });
  }
}

function makeItem(row, index) {
  const code = asText(row.code);
  const category = asText(row.category);
  const status = asText(row.status);
  const inCatalog = state.packs.has(code);
  const year = typeof row.year === 'number' && Number.isFinite(row.year) ? row.year : null;
  const seller = sellerPrice(state.prices, category);
  const publisher = publisherPrice(state.prices, code);
  return {
    row,
    index,
    code,
    status,
    category,
    inCatalog,
    // Only a folder no pack record has is listed apart; a pack of today's catalogue that a
    // restored check calls "Fora do catálogo" stays among the catalogue's packs.
    outside: status === OUTSIDE && !inCatalog,
    offer: inCatalog && offersPurchase(status, category),
    year,
    price: seller ?? publisher,
    name: asText(row.name),
    shown: true,
    score: 1, // how well the search matches; the best come first while there is a search
    node: null, // made when the row goes in
  };
}

function rowNode(item) {
  const { row, code, name, category, status, year, index } = item;
  const info = statusInfo(status);
  const evidence = asText(row.evidence);
  const pack = state.packs.get(code);
  const art = typeof row.art === 'string' && row.art !== '' ? row.art : pack && pack.art;
  const moreId = `row-more-${state.shown}-${index}`;

  // What the status means and what to do; an installed pack needs no words beyond its status.
  const help = status === FOUND ? { meaning: '', action: '' } : rowHelp(status, { inCatalog: item.inCatalog });
  const helped = Boolean(help.meaning || help.action);

  // Without evidence, the explanation says what the empty evidence would.
  const evidenceLine = h(
    'div',
    // A pack not found has no evidence, and what that means is the same for all of them (the
    // legend says it once).
    { className: `row-evidence${evidence === '' ? ' row-evidence--empty' : ''}`, hidden: evidence === '' && (helped || status === NOT_FOUND) },
    h('span', { className: 'row-evidence-label', text: 'Evidência' }),
    h('code', { className: 'evidence', testid: 'row-evidence', text: evidence }),
    evidence === ''
      ? h('span', { className: 'evidence-hint', text: emptyEvidenceHint(status) })
      : // A manual item's evidence is the catalogue's sentence about it, not a path to copy.
        status === MANUAL
        ? null
        : h(
          'button',
          {
            type: 'button',
            className: 'icon-button copy-button',
            'aria-label': `Copiar evidência de ${name}`,
            title: 'Copiar',
            testid: 'copy-evidence',
            on: { click: (event) => copyEvidence(event.currentTarget, evidence) },
          },
          icon('copy', { size: 16 }),
        ),
  );

  const helpLine = helped
    ? h(
        'p',
        { className: 'row-help', testid: 'row-help' },
        help.meaning ? h('span', { className: 'row-help-meaning', text: help.meaning }) : null,
        help.meaning && help.action ? ' ' : null,
        help.action ? h('span', { className: 'row-help-action', text: help.action }) : null,
      )
    : null;

  let shop = null;
  if (category === FREE_CATEGORY && pack) shop = h('p', { className: 'free-note', testid: 'free-note', title: FREE_NOTE, text: FREE_NOTE });
  else if (item.offer && status === MANUAL) shop = lackBlock(row, code, name);
  else if (item.offer) shop = shopBlock(row, code, name);

  const toggle = h(
    'button',
    {
      type: 'button',
      className: 'icon-button row-toggle',
      testid: 'row-toggle',
      'aria-expanded': 'false',
      'aria-controls': moreId,
      'aria-label': `Detalhes de ${name}`,
      title: 'Detalhes',
      on: { click: (event) => toggleRow(event.currentTarget) },
    },
    icon('chevron', { size: 16 }),
  );

  const node = h(
    'li',
    {
      className: `row row--${info.key}`,
      testid: 'row',
      tabindex: '-1',
      'aria-label': `${name}: ${status}`,
      dataset: { code, status, statusKey: info.key },
    },
    packPicture(art, code, category),
    h(
      'div',
      { className: 'row-main' },
      h(
        'div',
        { className: 'row-title' },
        h('h3', { className: 'row-name', testid: 'row-name', title: name }, ...nameParts(name)),
        originalLine(name, row, pack),
      ),
      h(
        'p',
        { className: 'row-meta' },
        h('span', { className: 'row-code', testid: 'row-code', text: code }),
        h('span', { className: 'row-category', testid: 'row-category', title: category, text: category }),
        year === null ? null : h('span', { className: 'row-year', testid: 'row-year', text: String(year) }),
      ),
    ),
    h(
      'div',
      { className: 'row-side' },
      h(
        'p',
        { className: `status status--${info.key}`, testid: 'row-status' },
        icon(info.key, { size: 18 }),
        h('span', { text: status }),
      ),
      shop,
    ),
    // The toggle comes before what it opens, so the keyboard goes on into it.
    toggle,
    h(
      'div',
      { className: 'row-more', id: moreId, testid: 'row-more' },
      h('p', { className: 'row-facts', text: [code, category, year === null ? '' : String(year)].filter(Boolean).join(' · ') }),
      helpLine,
      evidenceLine,
    ),
  );
  // The row's controls are reached from the row itself, not by Tab (see onListKey).
  for (const control of node.querySelectorAll(CONTROLS)) control.tabIndex = -1;
  return node;
}

// The English name in small type under the Brazilian one: many Brazilian names come from one
// source only, the English one is what players find on forums, and the search finds a pack by it.
function originalLine(name, row, pack) {
  const original = asText(pack?.original_name ?? row.original_name);
  if (original === '' || fold(original) === fold(name)) return null;
  return h('span', { className: 'row-original', testid: 'row-original', lang: 'en', title: original, text: stripGame(original) });
}

const GAME = /^the sims(?:™)?\s*4\s+/iu;
const stripGame = (name) => {
  const game = GAME.exec(name);
  return game && game[0].length < name.length ? name.slice(game[0].length) : name;
};

// The compact view leaves out the game's name that begins every pack's name.
function nameParts(name) {
  const game = GAME.exec(name);
  if (!game || game[0].length === name.length) return [name];
  return [h('span', { className: 'row-name-game', text: game[0] }), name.slice(game[0].length)];
}

function toggleRow(button) {
  const open = button.getAttribute('aria-expanded') !== 'true';
  button.setAttribute('aria-expanded', String(open));
  button.closest('.row').classList.toggle('is-open', open);
}

function shopBlock(row, code, name) {
  const labels = storeLabels(row);
  const button = (shop, label, price, testid) =>
    h(
      'button',
      {
        type: 'button',
        className: `shop-button shop-button--${shop}`,
        testid,
        dataset: { code, shop },
        'aria-label': `Loja ${label} ${price}: ${name}`,
        title: `Loja ${label}: ${price}`,
        on: { click: (event) => state.onStore(row, shop, event.currentTarget) },
      },
      icon('cart', { size: 16 }),
      h('span', { className: 'shop-name' }, h('span', { className: 'shop-name-word', text: 'Loja ' }), label),
      ' ',
      h('span', { className: 'shop-price', testid: 'price', text: price }),
    );
  return h(
    'div',
    { className: 'row-shop' },
    h(
      'div',
      { className: 'shop-buttons' },
      button('orlim', 'ORLIM', labels.seller, 'store-orlim'),
      button('ea', 'EA', labels.publisher, 'store-ea'),
    ),
    labels.saving ? h('p', { className: 'saving', testid: 'row-saving', text: labels.saving }) : null,
  );
}

// The program cannot tell whether the player has a manual item, and they may well own it: its
// stores show only once they say they lack it.
function lackBlock(row, code, name) {
  return h(
    'details',
    { className: 'row-lack', testid: 'row-lack' },
    h('summary', { className: 'row-lack-toggle', testid: 'row-lack-toggle', 'aria-label': `Não tenho: ${name}` }, 'Não tenho'),
    shopBlock(row, code, name),
  );
}

async function copyEvidence(button, text) {
  const copied = await copyText(text);
  button.classList.toggle('copied', copied);
  announce(copied ? 'Caminho copiado.' : 'Não foi possível copiar. Selecione o caminho e copie com Ctrl+C.');
  window.setTimeout(() => button.classList.remove('copied'), 1600);
}

// ---------- The player's place across results ----------

// The list scrolls in the main area; a narrow window scrolls the whole page instead.
function scroller() {
  const main = byId('main');
  return /(auto|scroll)/u.test(getComputedStyle(main).overflowY) ? main : document.scrollingElement;
}

// The first row at the top edge of the list's scrolling area, and where it sits there; none when
// the list has not been scrolled.
function captureAnchor() {
  const area = scroller();
  // At the top, the player sees the summary: it stays in view.
  if (area.scrollTop === 0) return null;
  const areaTop = area === document.scrollingElement ? 0 : area.getBoundingClientRect().top;
  const edge = Math.max(areaTop, byId('list-bar').getBoundingClientRect().bottom);
  let anchor = null;
  for (const item of state.items) {
    if (!item.node || !item.shown) continue;
    const box = item.node.getBoundingClientRect();
    if (box.bottom > edge && (!anchor || box.top < anchor.top)) anchor = { code: item.code, top: box.top };
  }
  return anchor;
}

// Scrolls so that the same pack sits where it sat; a pack the new result lacks (or hides) leaves
// the list where it is.
function restoreAnchor(anchor) {
  const same = state.items.find((i) => i.code === anchor.code && i.node && i.shown);
  if (same) scroller().scrollTop += same.node.getBoundingClientRect().top - anchor.top;
}

// ---------- Order and view ----------

const collator = new Intl.Collator('pt-BR', { sensitivity: 'base', numeric: true });
// Every pack's name begins with the game's, and most kits' and stuff packs' with their category's
// word: the order goes by the pack's own name that follows, so the kits are not all under "K".
const LEADING_CATEGORY = /^(?:kit|cole[çc][ãa]o de objetos)\s+/iu;
export const sortName = (name) => {
  const own = stripGame(name);
  const rest = own.replace(LEADING_CATEGORY, '');
  return rest === '' ? own : rest;
};
const STATUS_ORDER = new Map(STATUSES.map((s, i) => [s.text, i]));

const COMPARE = {
  catalogo: () => 0,
  nome: (a, b) => collator.compare(sortName(a.name), sortName(b.name)),
  categoria: (a, b) => collator.compare(a.category, b.category),
  // Newest first; packs without a year go last.
  ano: (a, b) => (b.year ?? -Infinity) - (a.year ?? -Infinity),
  // The packs on sale, cheapest first; the ones not on sale after them.
  preco: (a, b) => {
    const key = (i) => (i.offer && i.price !== null ? i.price : Infinity);
    return key(a) - key(b);
  },
  situacao: (a, b) => (STATUS_ORDER.get(a.status) ?? STATUSES.length) - (STATUS_ORDER.get(b.status) ?? STATUSES.length),
};

function sortedItems() {
  const compare = COMPARE[state.sort] || COMPARE.catalogo;
  const ranked = state.filter.ranked;
  return [...state.items].sort((a, b) => {
    // While there is a search, the best matches come first, each rank in the chosen order.
    if (ranked && a.score !== b.score) return b.score - a.score;
    const first = compare(a, b);
    return Number.isNaN(first) || first === 0 ? a.index - b.index : first;
  });
}

function applySort() {
  const inCatalog = byId('rows');
  const apart = byId('outside-rows');
  for (const item of sortedItems()) {
    if (item.node) (item.outside ? apart : inCatalog).append(item.node);
  }
}

function syncListTools() {
  byId('results').dataset.view = state.view;
  for (const button of document.querySelectorAll('[data-view-choice]')) {
    button.setAttribute('aria-pressed', String(button.dataset.viewChoice === state.view));
  }
  byId('sort').value = state.sort;
}

export function setView(view) {
  if (!VIEWS.includes(view) || view === state.view) return;
  state.view = view;
  saveChoice(VIEW_KEY, view);
  syncListTools();
  announce(view === 'compacta' ? 'Lista compacta.' : 'Lista detalhada.');
}

export function setSort(sort) {
  if (!SORTS.includes(sort)) return;
  state.sort = sort;
  saveChoice(SORT_KEY, sort);
  syncListTools();
  applySort();
}

// The legend is made once: the statuses never change.
function renderLegend() {
  const list = byId('legend-list');
  if (list.childElementCount) return;
  for (const s of STATUSES) {
    list.append(
      h(
        'div',
        { className: 'legend-item', testid: 'legend-item', dataset: { status: s.text } },
        h('dt', {}, h('span', { className: `status status--small status--${s.key}` }, icon(s.key, { size: 14 }), h('span', { text: s.text }))),
        h('dd', { className: 'legend-meaning', text: s.meaning }),
        s.action ? h('dd', { className: 'legend-action' }, h('strong', { text: 'O que fazer: ' }), s.action) : null,
      ),
    );
  }
}

// ---------- Counts and filters ----------

// Counts agree everywhere: the catalogue's packs apart from the folders it lacks.
function tally() {
  const catalogued = state.items.filter((i) => !i.outside);
  return {
    catalogued: catalogued.length,
    found: catalogued.filter((i) => i.status === FOUND).length,
    outside: state.items.length - catalogued.length,
  };
}

const packsText = (n) => plural(n, 'pacote do catálogo', 'pacotes do catálogo');
const foldersText = (n) => plural(n, 'pasta fora do catálogo', 'pastas fora do catálogo');

function counts() {
  const byStatus = new Map();
  const byCategory = new Map();
  for (const item of state.items) {
    byStatus.set(item.status, (byStatus.get(item.status) || 0) + 1);
    byCategory.set(item.category, (byCategory.get(item.category) || 0) + 1);
  }
  return { byStatus, byCategory };
}

function renderSummary() {
  const { catalogued, found, outside } = tally();
  byId('summary-found').textContent = String(found);
  byId('summary-total').textContent = `de ${packsText(catalogued)} com arquivos encontrados`;
  byId('summary-outside').textContent = outside ? `e ${foldersText(outside)}` : '';
  const fill = byId('meter-fill');
  fill.style.width = `${catalogued ? Math.round((found * 100) / catalogued) : 0}%`;
}

function renderFilters() {
  const { byStatus, byCategory } = counts();
  const statusGroup = clear(byId('status-filters'));
  statusGroup.append(chip('status', '', 'Todas', state.items.length, 'all'));
  for (const s of STATUSES) statusGroup.append(chip('status', s.text, s.text, byStatus.get(s.text) || 0, s.key));
  for (const [text, count] of byStatus) {
    if (!STATUSES.some((s) => s.text === text)) statusGroup.append(chip('status', text, text, count, 'unknown'));
  }
  const categoryGroup = clear(byId('category-filters'));
  categoryGroup.append(chip('category', '', 'Todas', state.items.length, 'all'));
  for (const [text, count] of byCategory) categoryGroup.append(chip('category', text, text || 'Sem categoria', count, 'category'));
  // A filter whose value vanished from the new result falls back to all.
  if (state.filter.status && !byStatus.has(state.filter.status)) state.filter.status = '';
  if (state.filter.category && !byCategory.has(state.filter.category)) state.filter.category = '';
  syncChips();
}

function chip(kind, value, label, count, key) {
  return h(
    'button',
    {
      type: 'button',
      className: `chip chip--${kind} chip--${key}${count === 0 ? ' chip--empty' : ''}`,
      testid: `${kind}-filter`,
      'aria-pressed': 'false',
      dataset: { value, kind },
      on: {
        click: () => {
          state.filter[kind] = state.filter[kind] === value ? '' : value;
          syncChips();
          applyFilters();
        },
      },
    },
    kind === 'status' ? icon(key, { size: 16 }) : null,
    h('span', { className: 'chip-label', text: label }),
    ' ',
    h('span', { className: 'chip-count', testid: 'count', text: String(count) }),
  );
}

function syncChips() {
  for (const button of document.querySelectorAll('.chip[data-kind]')) {
    const pressed = state.filter[button.dataset.kind] === button.dataset.value;
    button.setAttribute('aria-pressed', String(pressed));
  }
}

export function setQuery(text) {
  const wasRanked = state.filter.ranked;
  state.filter.query = asText(text);
  state.filter.match = matcher(state.filter.query);
  state.filter.ranked = state.filter.query.trim() !== '';
  applyFilters();
  if (state.filter.ranked || wasRanked) applySort();
}

export function clearFilters() {
  state.filter.status = '';
  state.filter.category = '';
  state.filter.query = '';
  state.filter.match = matcher('');
  const wasRanked = state.filter.ranked;
  state.filter.ranked = false;
  byId('search').value = '';
  syncChips();
  applyFilters();
  if (wasRanked) applySort();
}

let announceTimer = 0;

function applyFilters({ quiet = false } = {}) {
  const { status, category, query, match } = state.filter;
  let visible = 0;
  let visibleOutside = 0;
  for (const item of state.items) {
    item.score = match(item.row, state.packs.get(item.code));
    const show = (!status || item.status === status) && (!category || item.category === category) && item.score > 0;
    item.shown = show;
    if (item.node) item.node.hidden = !show;
    if (item.node && !show && item.node.tabIndex === 0) item.node.tabIndex = -1;
    if (show) {
      visible += 1;
      if (item.outside) visibleOutside += 1;
    }
  }
  const filtered = Boolean(status || category || query.trim());
  const { catalogued, outside } = tally();
  let text;
  if (filtered) {
    text = `Mostrando ${visible - visibleOutside} de ${packsText(catalogued)}`;
    if (outside) text += ` e ${visibleOutside} de ${foldersText(outside)}`;
  } else {
    text = packsText(catalogued) + (outside ? ` e ${foldersText(outside)}` : '');
  }
  keepTabStops();
  byId('visible-count').textContent = text;
  byId('clear-filters').hidden = !filtered;
  byId('outside').hidden = visibleOutside === 0;
  byId('rows').hidden = visible - visibleOutside === 0;
  byId('empty-filter').hidden = visible !== 0;
  if (!quiet) {
    window.clearTimeout(announceTimer);
    announceTimer = window.setTimeout(() => announce(visible === 0 ? 'Nenhum pacote corresponde aos filtros.' : text), 500);
  }
}

// The counts of the result on screen, as the summary and the list's bar give them: `catalogued`
// packs of the catalogue, `found` of them with files found, and `outside`, the folders the
// catalogue lacks (a restored check has none). All zero before any result.
export function resultCounts() {
  return tally();
}

// The summary read out after a check.
export function resultSentence() {
  const { catalogued, found, outside } = tally();
  let text = `Verificação concluída: ${found} de ${packsText(catalogued)} com arquivos encontrados.`;
  if (outside) text += ` ${foldersText(outside)}.`;
  return text;
}

// The list's own controls, the order and the view, are wired as the module loads: modules run
// once the markup is parsed.
function wireListTools() {
  wireListKeys();
  byId('sort').addEventListener('change', (event) => setSort(event.currentTarget.value));
  for (const button of document.querySelectorAll('[data-view-choice]')) {
    button.addEventListener('click', () => setView(button.dataset.viewChoice));
  }
  syncListTools();
}

wireListTools();
