// "O que falta": the packs of the catalogue that the check did not find, what they cost in each
// shop and what buying them at the seller's saves against the publisher's prices, from the same
// store settings the rows' price buttons use.
//
//   missingPurchases(rows, packs, prices) → plan      pure: what is missing and the totals
//   showMissing({ rows, packs, prices, onStore })     fills the view for a result on screen
//
// `rows` are the result's rows, `packs` the catalogue records by code (a Map), `prices` the store
// settings of the start-up payload, `onStore(row, shop, button)` opens a store visit.
//
// A pack is missing when its row says "Não encontrado". A free pack is never a purchase: it is
// listed apart, with where to get it. Folders that exist but need attention ("Pasta sem
// confirmação", "Sem acesso") and packs not checked yet are not purchases either; the view says
// how many there are so the player knows why they are not counted.
//
// The totals add the prices exactly as the price buttons show them (rounded to the cent first),
// so a total is always the sum of the prices the player reads. The saving follows one rule, said
// on screen, for the headline and the "Economia" column alike: over the packs that have a price in
// both shops, the publisher's price minus the seller's, pack by pack, so a pack cheaper at EA takes
// its difference off; the headline is the sum of the column, and is only claimed when more than
// zero. The publisher's prices are the ones the store settings report, so the sentence says
// "informados".
import { h, byId, clear } from './dom.js';
import { icon } from './icons.js';
import { asText, fold, moneyText, moneyTotalText, plural } from './format.js';
import { sellerPrice, publisherPrice } from './prices.js';

const NOT_FOUND = 'Não encontrado';
const NEEDS_CARE = new Set(['Pasta sem confirmação', 'Sem acesso']);
const UNCHECKED = 'Ainda não verificado';

export function isFreePack(pack) {
  if (!pack || typeof pack !== 'object') return false;
  return fold(pack.category).includes('gratuito') || /^FP\d/u.test(asText(pack.code));
}

// Cents as moneyText rounds them, so that totals match the labels to the cent.
function cents(amount) {
  return Math.round(Number(moneyText(amount).slice(3).replace(',', '.')) * 100);
}

// One pack's price as its button shows it; a sum with the thousands marked.
const money = (totalCents) => moneyText(totalCents / 100);
const moneyTotal = (totalCents) => moneyTotalText(totalCents / 100);

export const SAVING_RULE =
  'A economia de cada pacote é o preço EA informado menos o da Loja ORLIM; onde a Loja EA é mais barata, a diferença é descontada do total.';

export function missingPurchases(rows, packs, prices) {
  const plan = {
    items: [],
    free: [],
    needsCare: 0,
    unchecked: 0,
    seller: { cents: 0, priced: 0, unpriced: 0 },
    publisher: { cents: 0, priced: 0, unpriced: 0 },
    compared: { count: 0, seller: 0, publisher: 0 },
    saving: 0,
  };
  for (const row of Array.isArray(rows) ? rows : []) {
    if (!row || typeof row !== 'object') continue;
    const status = asText(row.status);
    if (NEEDS_CARE.has(status)) plan.needsCare += 1;
    if (status === UNCHECKED) plan.unchecked += 1;
    if (status !== NOT_FOUND) continue;
    const code = asText(row.code);
    const pack = packs instanceof Map ? packs.get(code) : undefined;
    const source = pack || row;
    const name = asText(source.name ?? row.name);
    const category = asText(source.category ?? row.category);
    if (isFreePack({ code, category })) {
      plan.free.push({ row, code, name, category });
      continue;
    }
    const seller = sellerPrice(prices, category);
    const publisher = publisherPrice(prices, code);
    const item = {
      row,
      code,
      name,
      category,
      sold: Boolean(pack), // only catalogue packs have store pages
      seller: seller === null ? null : cents(seller),
      publisher: publisher === null ? null : cents(publisher),
    };
    plan.items.push(item);
    for (const [shop, value] of [['seller', item.seller], ['publisher', item.publisher]]) {
      if (value === null) plan[shop].unpriced += 1;
      else {
        plan[shop].priced += 1;
        plan[shop].cents += value;
      }
    }
    if (item.seller !== null && item.publisher !== null) {
      plan.compared.count += 1;
      plan.compared.seller += item.seller;
      plan.compared.publisher += item.publisher;
    }
  }
  plan.saving = Math.max(0, plan.compared.publisher - plan.compared.seller);
  return plan;
}

// One sentence per shop: what the priced packs cost, and how many have no price there.
export function totalNote(total) {
  const parts = [];
  if (total.priced) parts.push(`soma de ${plural(total.priced, 'pacote', 'pacotes')}`);
  if (total.unpriced) parts.push(`${plural(total.unpriced, 'pacote', 'pacotes')} sem preço informado`);
  return parts.join(' · ');
}

export function savingSentence(plan) {
  if (plan.saving <= 0) return '';
  const scope =
    plan.compared.count === plan.items.length
      ? ''
      : ` (nos ${plural(plan.compared.count, 'pacote', 'pacotes')} com preço nas duas lojas)`;
  return `Comprando na Loja ORLIM, você economiza ${moneyTotal(plan.saving)} em relação aos preços EA informados${scope}.`;
}

const view = { open: false, wired: false, onStore: () => {}, last: null };

function wire() {
  if (view.wired) return;
  view.wired = true;
  byId('missing-toggle').addEventListener('click', () => setOpen(!view.open, { focus: true }));
  // Searching or filtering is about the list: it comes back.
  byId('search').addEventListener('input', () => setOpen(false));
  document.addEventListener('click', (event) => {
    if (view.open && event.target instanceof Element && event.target.closest('.chip[data-kind]')) setOpen(false);
  });
}

function setOpen(open, { focus = false } = {}) {
  view.open = open;
  byId('missing').hidden = !open;
  byId('results').toggleAttribute('data-missing-open', open);
  byId('missing-toggle').setAttribute('aria-expanded', String(open));
  if (open && focus) byId('missing-title').focus();
  else if (!open && focus) byId('missing-toggle').focus();
}

// Closes the view when it is open, with the focus back on its button; whether it was open.
export function closeMissing() {
  if (!view.open) return false;
  setOpen(false, { focus: true });
  return true;
}

export function showMissing({ rows, packs, prices, onStore }) {
  wire();
  if (onStore) view.onStore = onStore;
  const plan = missingPurchases(rows, packs, prices);
  view.last = plan;
  byId('missing-count').textContent = String(plan.items.length);
  byId('missing-count-words').textContent = plan.items.length === 1 ? 'pacote não encontrado' : 'pacotes não encontrados';
  render(plan);
  setOpen(view.open);
  return plan;
}

function render(plan) {
  const section = clear(byId('missing'));
  const close = h(
    'button',
    { type: 'button', className: 'button button--ghost missing-close', testid: 'missing-close', on: { click: () => setOpen(false, { focus: true }) } },
    icon('back', { size: 18 }),
    h('span', { text: 'Voltar à lista' }),
  );
  section.append(
    h(
      'div',
      { className: 'missing-head' },
      h('h2', { className: 'missing-title', id: 'missing-title', tabindex: '-1', text: 'O que falta' }),
      close,
    ),
  );
  if (plan.items.length === 0) {
    section.append(h('p', { className: 'missing-lead', testid: 'missing-lead', text: 'Nenhum pacote à venda está faltando nesta instalação.' }));
  } else {
    section.append(
      h('p', {
        className: 'missing-lead',
        testid: 'missing-lead',
        text: `${plural(plan.items.length, 'pacote do catálogo não foi encontrado', 'pacotes do catálogo não foram encontrados')} nesta instalação. Se você já comprou algum deles, instale pela EA app ou pela Steam; os outros podem ser comprados aqui.`,
      }),
      totals(plan),
    );
  }
  const notes = [];
  for (const item of plan.free) {
    notes.push(`${item.name} é gratuito: não entra na conta. Baixe sem custo pela EA app ou pela Steam.`);
  }
  if (plan.needsCare) {
    notes.push(
      `${plural(plan.needsCare, 'pacote tem', 'pacotes têm')} a pasta na instalação, mas ${plan.needsCare === 1 ? 'precisa' : 'precisam'} de atenção ("Pasta sem confirmação" ou "Sem acesso"): não ${plan.needsCare === 1 ? 'entra' : 'entram'} nesta conta.`,
    );
  }
  if (plan.unchecked) {
    notes.push(
      `${plural(plan.unchecked, 'pacote ainda não foi verificado', 'pacotes ainda não foram verificados')}: faça uma nova verificação para saber se ${plan.unchecked === 1 ? 'falta' : 'faltam'}.`,
    );
  }
  if (notes.length) {
    section.append(h('ul', { className: 'missing-notes', testid: 'missing-notes' }, notes.map((text) => h('li', { text }))));
  }
  // The notes come before the table, where they are read without scrolling past every pack.
  if (plan.items.length) section.append(table(plan));
}

function totals(plan) {
  const card = (shop, label, total, testid) =>
    h(
      'div',
      { className: `missing-total missing-total--${shop}`, testid },
      h('p', { className: 'missing-total-shop', text: label }),
      h('p', { className: 'missing-total-value', testid: 'total-value', text: total.priced ? moneyTotal(total.cents) : 'Consultar' }),
      h('p', { className: 'missing-total-note', testid: 'total-note', text: totalNote(total) }),
    );
  const saving = savingSentence(plan);
  return h(
    'div',
    { className: 'missing-totals' },
    card('orlim', 'Total na Loja ORLIM', plan.seller, 'total-orlim'),
    card('ea', 'Total na Loja EA', plan.publisher, 'total-ea'),
    saving ? h('p', { className: 'missing-saving', testid: 'missing-saving' }, icon('found', { size: 18 }), h('span', { text: saving })) : null,
    plan.compared.count ? h('p', { className: 'missing-rule', testid: 'missing-rule', text: SAVING_RULE }) : null,
  );
}

function table(plan) {
  const shopButton = (item, shop, label, value) => {
    const price = value === null ? (shop === 'orlim' ? 'Consultar' : 'Consultar preço') : money(value);
    if (!item.sold) return h('span', { className: 'missing-price', text: price });
    return h(
      'button',
      {
        type: 'button',
        className: `shop-button shop-button--${shop}`,
        testid: `missing-store-${shop}`,
        dataset: { code: item.code, shop },
        'aria-label': `${label} ${price}: ${item.name}`,
        on: { click: (event) => view.onStore(item.row, shop, event.currentTarget) },
      },
      icon('cart', { size: 16 }),
      h('span', { className: 'shop-price', text: price }),
    );
  };
  const body = h('tbody');
  for (const item of plan.items) {
    const difference = differenceCell(item);
    body.append(
      h(
        'tr',
        { testid: 'missing-row', dataset: { code: item.code } },
        h('th', { scope: 'row', className: 'missing-name' }, h('span', { text: item.name }), h('span', { className: 'missing-code', text: item.code })),
        h('td', { className: 'missing-category', text: item.category }),
        h('td', {}, shopButton(item, 'orlim', 'Loja ORLIM', item.seller)),
        h('td', {}, shopButton(item, 'ea', 'Loja EA', item.publisher)),
        difference,
      ),
    );
  }
  const foot =
    plan.compared.count > 0
      ? h(
          'tfoot',
          {},
          h(
            'tr',
            {},
            h('th', { scope: 'row', colSpan: '4', text: 'Economia somada' }),
            h('td', { className: 'missing-difference', testid: 'missing-difference-total', text: signedMoney(plan.compared.publisher - plan.compared.seller) }),
          ),
        )
      : null;
  return h(
    'div',
    { className: 'missing-table-wrap' },
    h(
      'table',
      { className: 'missing-table', testid: 'missing-table' },
      h('caption', { className: 'sr-only', text: 'Pacotes não encontrados, com o preço em cada loja' }),
      h(
        'thead',
        {},
        h(
          'tr',
          {},
          h('th', { scope: 'col', text: 'Pacote' }),
          h('th', { scope: 'col', text: 'Categoria' }),
          h('th', { scope: 'col', text: 'Loja ORLIM' }),
          h('th', { scope: 'col', text: 'Loja EA' }),
          h('th', { scope: 'col', text: 'Economia' }),
        ),
      ),
      body,
      foot,
    ),
  );
}

// "−R$ 3,00": a difference below zero, with a true minus sign.
function signedMoney(differenceCents) {
  return differenceCents < 0 ? `−${moneyTotal(-differenceCents)}` : moneyTotal(differenceCents);
}

// A pack's difference, by the rule the headline follows: what buying at the seller's saves, or,
// where EA is cheaper, that it is and by how much (taken off the sum).
function differenceCell(item) {
  if (item.seller === null || item.publisher === null) {
    return h('td', { className: 'missing-difference', testid: 'missing-difference', text: '—' });
  }
  const difference = item.publisher - item.seller;
  if (difference > 0) return h('td', { className: 'missing-difference', testid: 'missing-difference', text: money(difference) });
  if (difference === 0) return h('td', { className: 'missing-difference', testid: 'missing-difference', text: 'Mesmo preço' });
  return h(
    'td',
    { className: 'missing-difference missing-difference--ea', testid: 'missing-difference' },
    h('span', { className: 'missing-cheaper', text: 'Mais barato na loja EA' }),
    ' ',
    h('span', { className: 'missing-minus', text: `(${signedMoney(difference)})` }),
  );
}
