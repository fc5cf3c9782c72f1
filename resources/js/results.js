// The result of a check: the header facts, the counts per status and per category, the filters,
// and one row per pack with its picture, status, evidence and store buttons. Packs out of the
// catalogue are listed apart. Rows are built once per result; filtering only hides them.
import { h, byId, clear, announce, afterNextPaint } from './dom.js';
import { icon } from './icons.js';
import { asText, fold, formatCheckTime, plural } from './format.js';
import { STATUSES, FOUND, OUTSIDE, statusInfo, emptyEvidenceHint } from './status.js';
import { priceLabels } from './prices.js';
import { packPicture } from './artwork.js';
import { matcher } from './search.js';
import { showMissing } from './missing.js';
import { setSummaryResult } from './summary.js';

const state = {
  packs: new Map(),
  prices: null,
  onStore: () => {},
  items: [],
  filter: { status: '', category: '', query: '', match: matcher('') },
  hasResult: false,
  shown: 0, // counts the results shown, so that a newer one stops the rows of an older one
};

// The rows a window can show at once go in before the first paint; the others follow once it has
// been painted. Laying out every row first kept the whole list off the screen for about twice as
// long on WebKitGTK, while the filters, counts and search work on all rows from the start.
const FIRST_ROWS = 20;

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

// Shows a check result. `saved` false says the result will not come back at the next start.
export function showResult({ rows, path, checked_at: checkedAt }, { saved = true } = {}) {
  const list = (Array.isArray(rows) ? rows : []).filter((r) => r && typeof r === 'object' && !Array.isArray(r));
  state.items = list.map((row, index) => makeItem(row, index));
  state.hasResult = true;

  byId('last-check').textContent = `Última verificação: ${formatCheckTime(checkedAt)}`;
  const pathText = asText(path);
  const pathNode = byId('install-path');
  pathNode.textContent = pathText;
  pathNode.title = pathText;
  byId('install-line').hidden = pathText === '';
  byId('saved-hint').hidden = saved !== false;
  byId('status-nav').hidden = false;

  clear(byId('rows'));
  clear(byId('outside-rows'));
  const shown = ++state.shown;
  delete document.documentElement.dataset.rowsComplete;
  putRows(state.items.slice(0, FIRST_ROWS));
  afterNextPaint(() => {
    if (shown !== state.shown) return;
    putRows(state.items.slice(FIRST_ROWS));
    document.documentElement.dataset.rowsComplete = '1';
  });

  renderSummary();
  renderFilters();
  applyFilters({ quiet: true });
  showMissing({ rows: list, packs: state.packs, prices: state.prices, onStore: (...a) => state.onStore(...a) });
  setSummaryResult({ rows: list, path, checked_at: checkedAt });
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
    item.node = rowNode(item.row, item);
    item.node.hidden = !item.shown;
    (item.outside ? apart : inCatalog).append(item.node);
  }
  byId('rows').append(inCatalog);
  byId('outside-rows').append(apart);
}

function makeItem(row, index) {
  const code = asText(row.code);
  const name = asText(row.name);
  const category = asText(row.category);
  const status = asText(row.status);
  const item = {
    row,
    index,
    code,
    status,
    category,
    outside: status === OUTSIDE,
    name,
    shown: true,
    node: null, // made when the row goes in
  };
  return item;
}

function rowNode(row, { code, name, category, status }) {
  const info = statusInfo(status);
  const evidence = asText(row.evidence);
  const pack = state.packs.get(code);
  const art = typeof row.art === 'string' && row.art !== '' ? row.art : pack && pack.art;

  const evidenceLine = h(
    'div',
    { className: `row-evidence${evidence === '' ? ' row-evidence--empty' : ''}` },
    h('span', { className: 'row-evidence-label', text: 'Evidência' }),
    h('code', { className: 'evidence', testid: 'row-evidence', text: evidence }),
    evidence === ''
      ? h('span', { className: 'evidence-hint', text: emptyEvidenceHint(status) })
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

  const node = h(
    'li',
    {
      className: `row row--${info.key}`,
      testid: 'row',
      dataset: { code, status, statusKey: info.key },
    },
    packPicture(art, code, category),
    h(
      'div',
      { className: 'row-main' },
      h('h3', { className: 'row-name', testid: 'row-name', text: name }),
      h(
        'p',
        { className: 'row-meta' },
        h('span', { className: 'row-code', testid: 'row-code', text: code }),
        h('span', { className: 'row-category', testid: 'row-category', text: category }),
      ),
      evidenceLine,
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
      pack ? shopBlock(row, code, name) : null,
    ),
  );
  return node;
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
        'aria-label': `${label} ${price}: ${name}`,
        on: { click: (event) => state.onStore(row, shop, event.currentTarget) },
      },
      icon('cart', { size: 16 }),
      h('span', { className: 'shop-name', text: label }),
      ' ',
      h('span', { className: 'shop-price', testid: 'price', text: price }),
    );
  return h(
    'div',
    { className: 'row-shop' },
    h(
      'div',
      { className: 'shop-buttons' },
      button('orlim', 'Loja ORLIM', labels.seller, 'store-orlim'),
      button('ea', 'Loja EA', labels.publisher, 'store-ea'),
    ),
    labels.saving ? h('p', { className: 'saving', testid: 'row-saving', text: labels.saving }) : null,
  );
}

async function copyEvidence(button, text) {
  let copied = false;
  try {
    if (navigator.clipboard && window.isSecureContext) {
      await navigator.clipboard.writeText(text);
      copied = true;
    }
  } catch {
    copied = false;
  }
  if (!copied) copied = copyBySelection(text);
  button.classList.toggle('copied', copied);
  announce(copied ? 'Caminho copiado.' : 'Não foi possível copiar. Selecione o caminho e copie com Ctrl+C.');
  window.setTimeout(() => button.classList.remove('copied'), 1600);
}

// Custom schemes are not always secure contexts, so the clipboard API may be missing.
function copyBySelection(text) {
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
  const catalogued = state.items.filter((i) => !i.outside);
  const found = catalogued.filter((i) => i.status === FOUND).length;
  const outside = state.items.length - catalogued.length;
  byId('summary-found').textContent = String(found);
  byId('summary-total').textContent = `de ${plural(catalogued.length, 'pacote', 'pacotes')} do catálogo com arquivos encontrados`;
  byId('summary-outside').textContent = outside
    ? `e ${plural(outside, 'pasta fora do catálogo', 'pastas fora do catálogo')}`
    : '';
  const fill = byId('meter-fill');
  fill.style.width = `${catalogued.length ? Math.round((found * 100) / catalogued.length) : 0}%`;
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
  state.filter.query = fold(text).trim();
  state.filter.match = matcher(text);
  applyFilters();
}

export function clearFilters() {
  state.filter.status = '';
  state.filter.category = '';
  state.filter.query = '';
  state.filter.match = matcher('');
  byId('search').value = '';
  syncChips();
  applyFilters();
}

let announceTimer = 0;

function applyFilters({ quiet = false } = {}) {
  const { status, category, query, match } = state.filter;
  let visible = 0;
  let visibleOutside = 0;
  for (const item of state.items) {
    const show =
      (!status || item.status === status) &&
      (!category || item.category === category) &&
      (!query || match(item.row, state.packs.get(item.code)));
    item.shown = show;
    if (item.node) item.node.hidden = !show;
    if (show) {
      visible += 1;
      if (item.outside) visibleOutside += 1;
    }
  }
  const filtered = Boolean(status || category || query);
  const total = state.items.length;
  const text = filtered
    ? `Mostrando ${visible} de ${plural(total, 'pacote', 'pacotes')}`
    : plural(total, 'pacote', 'pacotes');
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

// The summary read out after a check.
export function resultSentence() {
  const catalogued = state.items.filter((i) => !i.outside);
  const found = catalogued.filter((i) => i.status === FOUND).length;
  const outside = state.items.length - catalogued.length;
  let text = `Verificação concluída: ${found} de ${plural(catalogued.length, 'pacote', 'pacotes')} com arquivos encontrados.`;
  if (outside) text += ` ${plural(outside, 'pasta fora do catálogo', 'pastas fora do catálogo')}.`;
  return text;
}
