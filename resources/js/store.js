// Store visits. The program lays its store panel over the window except a 248-unit left strip,
// a 94-unit top strip and a 24-unit right strip, so while a visit is open the page keeps its
// navigation in the left strip and the visit bar, with "Fechar loja", in the top strip.
// window.storeState is how the program reports a visit that failed; it has already closed its
// panel by then, so the page only returns to the list and says why.
import { call } from './bridge.js';
import { h, byId, clear, announce } from './dom.js';
import { icon } from './icons.js';
import { asText } from './format.js';
import { statusInfo } from './status.js';
import { notify, dismiss } from './notices.js';
import { packPicture } from './artwork.js';
import { play } from './sound.js';

const SHOP_NAMES = { orlim: 'ORLIM', ea: 'EA' };

const visit = {
  open: false,
  pending: 0, // id of the open_store call in flight, 0 when none
  serial: 0,
  row: null,
  shop: '',
  trigger: null,
  scrollTop: 0,
  labels: null,
};

let labelsFor = () => ({ seller: 'Consultar', publisher: 'Consultar preço', saving: '' });

export function configureStore({ priceLabelsFor }) {
  labelsFor = priceLabelsFor;
}

export function isStoreOpen() {
  return visit.open;
}

export async function openStore(row, shop, trigger) {
  if (visit.pending) return;
  const id = ++visit.serial;
  visit.pending = id;
  const code = asText(row.code);
  setPending(trigger, true);
  dismiss('store');
  let result;
  try {
    result = await call('open_store', code, shop);
  } catch (error) {
    result = { error: error.message };
  } finally {
    setPending(trigger, false);
  }
  // A failure reported by the program while the call was in flight wins over its answer.
  if (visit.pending !== id) return;
  visit.pending = 0;
  if (result && result.ok === true) {
    enter(row, shop, trigger);
  } else {
    const text = result && typeof result.error === 'string' ? result.error : 'A loja não pôde ser aberta.';
    if (visit.open) leave({ focus: false });
    notify('error', text, { channel: 'store', title: 'Não foi possível abrir a loja' });
    play('error');
    if (trigger && trigger.isConnected) trigger.focus();
  }
}

function setPending(button, pending) {
  if (!button) return;
  button.classList.toggle('is-pending', pending);
  button.setAttribute('aria-busy', String(pending));
}

function enter(row, shop, trigger) {
  const app = byId('app');
  const wasOpen = visit.open;
  if (!wasOpen) visit.scrollTop = byId('main').scrollTop;
  visit.open = true;
  visit.row = row;
  visit.shop = shop;
  // Switching shop from the visit card keeps the list button that began the visit: focus goes
  // back there when the visit ends.
  if (!byId('store-card').contains(trigger)) visit.trigger = trigger;
  visit.labels = labelsFor(row);
  const name = asText(row.name);
  const shopName = SHOP_NAMES[shop] || shop;
  const price = shop === 'orlim' ? visit.labels.seller : visit.labels.publisher;

  byId('store-title').textContent = `${shopName} | ${name}`;
  byId('store-price').textContent = price;
  byId('store-error').textContent = '';
  byId('store-error').hidden = true;
  byId('stage-text').textContent = `Abrindo a loja ${shopName}…`;
  renderCard(row, shop);

  app.dataset.mode = 'store';
  document.documentElement.dataset.store = shop;
  byId('topbar-list').hidden = true;
  byId('topbar-store').hidden = false;
  byId('store-card').hidden = false;
  byId('content').hidden = true;
  byId('store-stage').hidden = false;
  byId('close-store').focus();
  announce(`Loja ${shopName} aberta: ${name}. Use Fechar loja para voltar à lista.`);
}

function renderCard(row, shop) {
  const card = clear(byId('store-card-body'));
  const code = asText(row.code);
  const name = asText(row.name);
  const labels = visit.labels;
  const other = (target, label, price) =>
    h(
      'button',
      {
        type: 'button',
        className: `shop-button shop-button--${target}${target === shop ? ' is-current' : ''}`,
        testid: `visit-${target}`,
        'aria-pressed': String(target === shop),
        'aria-label': `Loja ${label} ${price}: ${name}`,
        on: {
          click: (event) => {
            if (target !== visit.shop) openStore(row, target, event.currentTarget);
          },
        },
      },
      icon('cart', { size: 16 }),
      h('span', { className: 'shop-name', text: label }),
      ' ',
      h('span', { className: 'shop-price', text: price }),
    );
  card.append(
    h(
      'div',
      { className: 'store-card-head' },
      packPicture(row.art, code, asText(row.category)),
      h(
        'div',
        {},
        h('p', { className: 'store-card-name', testid: 'visit-name', text: name }),
        h('p', { className: 'store-card-meta', text: `${code} · ${asText(row.category)}` }),
        h(
          'p',
          { className: `status status--small status--${statusInfo(asText(row.status)).key}`, testid: 'visit-status' },
          icon(statusInfo(asText(row.status)).key, { size: 14 }),
          h('span', { text: asText(row.status) }),
        ),
      ),
    ),
    h(
      'div',
      { className: 'store-card-shops' },
      other('orlim', 'ORLIM', labels.seller),
      other('ea', 'EA', labels.publisher),
    ),
    labels.saving ? h('p', { className: 'saving', testid: 'visit-saving', text: labels.saving }) : null,
  );
}

function leave({ focus = true } = {}) {
  if (!visit.open) return;
  visit.open = false;
  const app = byId('app');
  app.dataset.mode = 'list';
  delete document.documentElement.dataset.store;
  byId('topbar-list').hidden = false;
  byId('topbar-store').hidden = true;
  byId('store-card').hidden = true;
  byId('store-stage').hidden = true;
  byId('content').hidden = false;
  byId('main').scrollTop = visit.scrollTop;
  const trigger = visit.trigger;
  visit.trigger = null;
  visit.row = null;
  if (focus) {
    if (trigger && trigger.isConnected && !trigger.closest('[hidden]')) trigger.focus();
    else byId('main').focus();
  }
}

// "Fechar loja", and every navigation that needs the list back.
export async function closeStore({ focus = true } = {}) {
  if (!visit.open) return true;
  try {
    await call('close_store');
  } catch (error) {
    // The panel may still be over the page: stay in the visit and say so where it can be seen.
    const note = byId('store-error');
    note.textContent = error.message;
    note.hidden = false;
    play('error');
    return false;
  }
  leave({ focus });
  announce('Loja fechada. De volta à lista de pacotes.');
  return true;
}

function storeState(report) {
  const stage = report && typeof report === 'object' ? report.stage : undefined;
  if (stage !== 'error') return;
  const detail = asText(report.detail) || 'Não foi possível carregar a loja.';
  visit.pending = 0;
  leave();
  notify('error', detail, { channel: 'store', title: 'A loja foi fechada' });
  play('error');
}

export function installStoreHooks() {
  window.storeState = storeState;
  byId('close-store').addEventListener('click', () => closeStore());
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && visit.open && !document.querySelector('dialog[open]')) {
      event.preventDefault();
      closeStore();
    }
  });
}
