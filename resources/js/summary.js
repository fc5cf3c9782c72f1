// "Copiar resumo": a short text of the result to paste into a message to support or to a friend.
//
//   summaryText({ rows, path, checked_at }, { version, packs, prices }) → text   pure: the text
//   setSummaryResult(result, { packs, prices })        the result the button copies
//
// The text names the program's version and its catalogue (the catalogue ships with the program,
// so the version says which one), the installation and the check time, counts the rows per status
// (with the status texts exactly as the check gives them) and lists the packs found, the packs
// missing one per line with what they cost in all, and the items checked by hand; the statuses
// that need help and the folders out of the catalogue are listed too, since those are what support
// asks about. Names lose their common "The Sims 4 " prefix to keep the lines short.
import { byId, copyText } from './dom.js';
import { asText, formatCheckTime, moneyTotalText, plural } from './format.js';
import { STATUSES, FOUND, MANUAL, OUTSIDE } from './status.js';
import { notify } from './notices.js';
import { missingPurchases } from './missing.js';

const NOT_FOUND = 'Não encontrado';
const ATTENTION = ['Pasta sem confirmação', 'Sem acesso', 'Ainda não verificado'];

const shortName = (name) => asText(name).replace(/^The Sims 4\s+/u, '');
const entry = (row) => {
  const name = shortName(row.name);
  const code = asText(row.code);
  return name ? `${code} ${name}` : code;
};

export function summaryText({ rows, path, checked_at: checkedAt }, { version = '', packs = new Map(), prices = null } = {}) {
  const list = (Array.isArray(rows) ? rows : []).filter((r) => r && typeof r === 'object' && !Array.isArray(r));
  const status = (row) => asText(row.status);
  const catalogued = list.filter((r) => status(r) !== OUTSIDE);
  const found = catalogued.filter((r) => status(r) === FOUND);
  const missing = catalogued.filter((r) => status(r) === NOT_FOUND);
  const outside = list.filter((r) => status(r) === OUTSIDE);

  const counts = new Map();
  for (const row of list) counts.set(status(row), (counts.get(status(row)) || 0) + 1);
  const known = STATUSES.map((s) => s.text).filter((text) => counts.has(text));
  const others = [...counts.keys()].filter((text) => !known.includes(text));

  const manual = catalogued.filter((r) => status(r) === MANUAL);
  const lines = [
    'Resumo da verificação do Tolvane',
    `Programa: Tolvane ${version || '(versão não informada)'}, com o catálogo desta versão (${plural(packs.size, 'pacote', 'pacotes')})`,
    `Instalação: ${asText(path) || '(não informada)'}`,
    `Verificado em: ${formatCheckTime(checkedAt)}`,
    `${found.length} de ${plural(catalogued.length, 'pacote', 'pacotes')} do catálogo com arquivos encontrados` +
      (outside.length ? `; ${plural(outside.length, 'pasta fora do catálogo', 'pastas fora do catálogo')}.` : '.'),
    [...known, ...others].map((text) => `${text}: ${counts.get(text)}`).join(' · '),
  ];
  const section = (title, items, describe = entry, separator = ', ') => {
    if (items.length === 0) return;
    lines.push('', `${title} (${items.length}):`, items.map(describe).join(separator));
  };
  section('Encontrados', found);
  // One a line: the list a player reads down while buying.
  section('Não encontrados', missing, entry, '\n');
  if (missing.length) {
    const plan = missingPurchases(list, packs, prices);
    const total = (shop, label) => (plan[shop].priced ? `${label}: ${moneyTotalText(plan[shop].cents / 100)}` : '');
    const totals = [total('seller', 'Total na Loja ORLIM'), total('publisher', 'Total na Loja EA')].filter(Boolean);
    if (totals.length) lines.push(totals.join(' · '));
  }
  section('Verificação manual', manual, entry, '\n');
  section(
    'Precisam de atenção',
    catalogued.filter((r) => ATTENTION.includes(status(r))),
    (row) => `${entry(row)} (${status(row)})`,
  );
  // Paths may hold commas: one a line.
  section('Pastas fora do catálogo', outside, (row) => asText(row.evidence) || asText(row.code), '\n');
  return lines.join('\n');
}

let current = null;
let context = { packs: new Map(), prices: null };
let wired = false;

// The version the footer shows once the program said it ("Versão 1.0.0").
function programVersion() {
  const m = /^Versão (\S+)$/u.exec(document.getElementById('version')?.textContent?.trim() ?? '');
  return m && m[1] !== '—' ? m[1] : '';
}

export function setSummaryResult(result, { packs = new Map(), prices = null } = {}) {
  current = result;
  context = { packs, prices };
  if (wired) return;
  wired = true;
  byId('copy-summary').addEventListener('click', copySummary);
}

async function copySummary() {
  if (!current) return;
  const text = summaryText(current, { ...context, version: programVersion() });
  if (await copyText(text)) {
    notify('success', 'Cole numa mensagem para o suporte ou para quem quiser.', { channel: 'summary', title: 'Resumo copiado.' });
  } else {
    notify('warning', 'Não foi possível copiar o resumo. Selecione o texto abaixo e copie com Ctrl+C.', {
      channel: 'summary',
      detail: text,
    });
  }
}
