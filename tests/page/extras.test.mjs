// Search by every name a pack is known by, "O que falta" with its totals per shop, and
// "Copiar resumo".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { useBrowser, openPage, eventually, text, screenshot } from './harness.mjs';
import * as f from './fixtures.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const env = useBrowser();

const restored = (over = {}) => f.baseHandlers({ initialize: f.initPayload({ lastScan: f.restoredScan() }), ...over });
const visibleCodes = (page) =>
  page.locator('[data-testid="row"]:visible').evaluateAll((rows) => rows.map((r) => r.dataset.code));
const codesWhere = (test) => f.catalog.packs.filter(test).map((p) => p.code);
const notice = (page, channel) => page.locator(`[data-testid="notice"][data-channel="${channel}"]`);

async function axeClean(page, state) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
  });
  assert.deepEqual(violations, [], `axe-core, ${state}`);
}

test('search finds packs by Brazilian and English names, nicknames, code and category, ignoring case and accents', async () => {
  const t = await openPage(env, { handlers: restored() });
  const { page } = t;
  const search = page.getByTestId('search');
  const kits = codesWhere((p) => p.category === 'Kit');
  const expansions = codesWhere((p) => p.category === 'Pacote de Expansão');
  // [query, exactly these codes] or [query, a check of the codes shown]
  const cases = [
    ['dia de spa', ['GP02']],
    ['Spa Day', ['GP02']], // the English name
    ['vida universitária', ['EP08']],
    ['VIDA UNIVERSITARIA', ['EP08']],
    ['discover univ', ['EP08']], // a word typed halfway
    ['rancho de cavalos', ['EP14']], // the name players knew first
    ['tomando as rédeas', ['EP14']],
    ['Royalty and Legacy', ['EP21']], // "&" written out
    ['realeza', ['EP21']],
    ['junte-se', ['EP02']],
    ['junte se', ['EP02']],
    ['gp0', codesWhere((p) => /^GP0/u.test(p.code))], // inside the code
    ['expansão', expansions],
    ['expansoes', expansions], // the plural players type
    [
      'kit',
      (shown) => {
        for (const code of kits) assert.ok(shown.includes(code), `${code} falta na busca "kit"`);
        const other = shown.filter((c) => !kits.includes(c));
        // Besides the kits, only packs whose English name has a word starting with "kit".
        for (const code of other) {
          const pack = f.catalog.packs.find((p) => p.code === code);
          assert.match(pack.original_name, /\bKit/u, `${code} não deveria aparecer na busca "kit"`);
        }
      },
    ],
    ['kit 2021', codesWhere((p) => p.category === 'Kit' && p.year === 2021)], // with the release year
    ['spa', ['GP02']], // a word start: "Spooky" does not count
    ['mpir', []], // inside "Vampiros" and "Vampires", and the start of no word: too short for a typo
    ['estações vampiros', []], // every word must match the same pack
  ];
  for (const [query, expected] of cases) {
    await search.fill(query);
    const shown = await eventually(async () => {
      const codes = await visibleCodes(page);
      if (typeof expected !== 'function') assert.deepEqual(codes, expected, `busca "${query}"`);
      return codes;
    });
    if (typeof expected === 'function') expected(shown);
  }
  await search.fill('');
  assert.equal((await visibleCodes(page)).length, f.scanRows().length - f.OUTSIDE_CODES.length);
  await t.finish();
});

test('search reads what players type: "&" as "e" or "and", codes with a space or no zero, one typo, and the shown name first', async () => {
  const t = await openPage(env, { handlers: restored() });
  const { page } = t;
  const search = page.getByTestId('search');
  // [query, the first rows in this order, how many rows at most (default: as many as listed)]
  const cases = [
    ['cats and dogs', ['EP04']],
    ['Cats & Dogs', ['EP04']],
    ['gatos e cachorros', ['EP04']], // what players call it
    ['gatos e cães', ['EP04']],
    ['life and death', ['EP17']],
    ['vida e morte', ['EP17']],
    ['royalty & legacy', ['EP21']],
    ['EP 01', ['EP01']],
    ['ep1', ['EP01'], 11], // the code first, then EP10 to EP19, whose codes start so
    ['ep01', ['EP01']],
    ['sp 35', ['SP35']],
    ['SP035', ['SP35']],
    ['gp 4', ['GP04'], 12], // then the game packs, "4" being in every name
    ['fp1', ['FP01']],
    ['vampros', ['GP04']], // a letter missing
    ['vampiors', ['GP04']], // two letters swapped
    ['estaçoes', ['EP05']],
    ['sesons', ['EP05']], // a typo in the English name
    ['lobisomem', ['GP12']], // the nickname's singular, one letter off
    ['universidade', ['EP08']],
    ['universitaria', ['EP08']],
    ['dia de spa', ['GP02']],
    ['star wars', ['GP09']],
    ['batuu', ['GP09']],
    ['moschino', ['SP15']],
    ['get famous', ['EP06']],
    ['horse ranch', ['EP14']],
    ['deluxe', ['DELUXE']],
    // "Kit" in the shown name or the category first; SP03 only after them, through "Kitchen".
    ['kit', codesWhere((p) => p.category === 'Kit').slice(0, 3), 100],
    ['cozinha', ['SP03', 'SP21', 'SP67']],
    ['kitchen', ['SP03', 'SP21', 'SP67']],
    ['festa', ['SP01', 'SP51', 'SP56', 'FP01']], // no typo for "Estações": its first letter differs
    ['mpir', [], 0],
    ['vamp', ['GP04']],
  ];
  assert.ok(cases.length >= 25);
  for (const [query, first, most = first.length] of cases) {
    await search.fill(query);
    await eventually(async () => {
      const codes = await visibleCodes(page);
      assert.deepEqual(codes.slice(0, first.length), first, `busca "${query}": os primeiros`);
      assert.ok(codes.length <= most, `busca "${query}": ${codes.length} linhas (${codes.join(' ')})`);
    });
  }
  // "kit": every kit before SP03, which matched only by its English name.
  await search.fill('kit');
  const kitOrder = await visibleCodes(page);
  const kits = codesWhere((p) => p.category === 'Kit');
  assert.ok(kitOrder.indexOf('SP03') >= kits.length, 'SP03 depois de todos os kits');
  // The row shows the English name, so the player sees why SP03 came.
  assert.equal(await text(page.locator('[data-testid="row"][data-code="SP03"] [data-testid="row-original"]')), 'Cool Kitchen Stuff');
  // Clearing the search puts the chosen order back.
  await search.fill('');
  assert.deepEqual(await visibleCodes(page), f.catalog.packs.map((p) => p.code));
  await t.finish();
});

test('every row shows the English name beside the Brazilian one, in both views, and never the same name twice', async () => {
  const t = await openPage(env, { handlers: restored() });
  const { page } = t;
  for (const view of ['view-detailed', 'view-compact']) {
    await page.getByTestId(view).click();
    const shown = await page.locator('[data-testid="row"]').evaluateAll((rows) =>
      rows.map((r) => [r.dataset.code, r.querySelector('[data-testid="row-original"]')?.textContent ?? null]),
    );
    for (const [code, original] of shown) {
      const pack = f.catalog.packs.find((p) => p.code === code);
      const expected = pack.original_name === pack.name ? null : pack.original_name.replace(/^The Sims 4 /, '');
      assert.equal(original, expected, `${view}: ${code}`);
    }
    const visible = await page.locator('[data-testid="row"][data-code="EP01"] [data-testid="row-original"]').isVisible();
    assert.ok(visible, `${view}: the English name is in sight`);
  }
  await t.finish();
});

// Every catalogue pack not found: the fixture's, plus the free pack not found either.
function resultWithoutTheFreePack() {
  const result = f.scanResult();
  for (const row of result.rows) if (row.code === 'FP01') Object.assign(row, { status: 'Não encontrado', evidence: '' });
  return result;
}

const cents = (value) => Math.round(value * 100);
// A sum as the page writes it, the thousands marked: "R$ 4.793,40".
const brl = (c) => `R$ ${String(Math.floor(c / 100)).replace(/\B(?=(\d{3})+$)/g, '.')},${String(c % 100).padStart(2, '0')}`;

test('"O que falta" lists the packs not found with each shop\'s total and the saving, and opens their stores', async () => {
  const t = await openPage(env, {
    viewport: { width: 1366, height: 768 },
    handlers: f.baseHandlers({ scan_collection: resultWithoutTheFreePack, open_store: { ok: true }, close_store: true }),
  });
  const { page, host } = t;
  await page.getByTestId('check').click();
  await page.waitForSelector('html[data-check-state="done"][data-rows-complete="1"]');

  const rows = resultWithoutTheFreePack().rows;
  const missing = rows.filter((r) => r.status === 'Não encontrado' && r.code !== 'FP01');
  const seller = missing.reduce((sum, r) => sum + cents(f.prices.orlim_prices[r.category] ?? 0), 0);
  const publisher = missing.reduce((sum, r) => sum + cents(f.prices.ea_prices[r.code]?.value ?? 0), 0);
  const bothPriced = missing.filter((r) => r.category in f.prices.orlim_prices && r.code in f.prices.ea_prices);
  assert.equal(bothPriced.length, missing.length, 'the shipped settings price every pack for sale in both shops');

  // Reached by keyboard from the result's heading, with a visible focus.
  const toggle = page.getByTestId('missing-toggle');
  assert.equal(await text(toggle), `O que falta ${missing.length} pacotes não encontrados`);
  await page.locator('#results-title').focus();
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.matches('[data-testid="missing-toggle"]:focus-visible')), true);
  await page.keyboard.press('Enter');
  const view = page.getByTestId('missing');
  await view.waitFor();
  assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'missing-title');
  assert.equal(await page.getByTestId('rows').isVisible(), false, 'the list makes room for the view');

  const listed = await view.getByTestId('missing-row').evaluateAll((trs) => trs.map((tr) => tr.dataset.code));
  assert.deepEqual(listed, missing.map((r) => r.code));
  assert.equal(await text(view.getByTestId('total-orlim').getByTestId('total-value')), brl(seller));
  assert.equal(await text(view.getByTestId('total-ea').getByTestId('total-value')), brl(publisher));
  assert.equal(await text(view.getByTestId('total-orlim').getByTestId('total-note')), `soma de ${missing.length} pacotes`);
  assert.equal(
    await text(view.getByTestId('missing-saving')),
    `Comprando na Loja ORLIM, você economiza ${brl(publisher - seller)} em relação aos preços EA informados.`,
  );
  const notes = await view.getByTestId('missing-notes').locator('li').allTextContents();
  assert.deepEqual(notes, [
    'The Sims 4 Pacote de Festas de Fim de Ano é gratuito: não entra na conta. Baixe sem custo pela EA app ou pela Steam.',
    '2 pacotes têm a pasta na instalação, mas precisam de atenção ("Pasta sem confirmação" ou "Sem acesso"): não entram nesta conta.',
  ]);
  // Without motion the buttons' colours change at once with the theme, not over a transition.
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
    await axeClean(page, `o que falta (${scheme})`);
  }
  await screenshot(page, 'o-que-falta');

  // A store opens from the view for the pack of its row.
  await view.locator('[data-testid="missing-store-ea"][data-code="SP20"]').click();
  await page.getByTestId('store-bar').waitFor();
  assert.deepEqual(host.callsOf('open_store'), [['SP20', 'ea']]);
  await page.getByTestId('close-store').click();
  await page.getByTestId('results').waitFor();

  // "Voltar à lista" brings the list back and the focus to the button that opened the view.
  await view.getByTestId('missing-close').click();
  assert.equal(await view.isVisible(), false);
  assert.equal(await page.getByTestId('rows').isVisible(), true);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'missing-toggle');

  // Typing a search while the view is open is about the list: the list comes back.
  await toggle.click();
  await page.getByTestId('search').fill('vampiros');
  assert.equal(await view.isVisible(), false);
  assert.deepEqual(await visibleCodes(page), ['GP04']);
  await t.finish();
});

test('"O que falta": the headline saving is the sum of the "Economia" column, by one rule said on screen; a pack cheaper at EA says so', async () => {
  // The shipped settings with two packs cheaper at EA, so that the column has differences below zero.
  const prices = structuredClone(f.prices);
  prices.ea_prices.EP13 = { value: 99.9 }; // 50,00 cheaper than the seller's expansion price
  prices.ea_prices.SP20 = { value: 9.9 }; // 9,00 cheaper than the seller's kit price
  const t = await openPage(env, {
    viewport: { width: 1366, height: 768 },
    handlers: f.baseHandlers({ initialize: { ...f.initPayload({ lastScan: f.restoredScan() }), prices } }),
  });
  const { page } = t;
  await page.getByTestId('missing-toggle').click();
  const view = page.getByTestId('missing');
  await view.waitFor();
  const cells = await view.getByTestId('missing-row').evaluateAll((trs) =>
    trs.map((tr) => [tr.dataset.code, tr.querySelector('[data-testid="missing-difference"]').textContent.replace(/\s+/g, ' ').trim()]),
  );
  const byCode = new Map(cells);
  assert.equal(byCode.get('EP13'), 'Mais barato na loja EA (−R$ 50,00)');
  assert.equal(byCode.get('SP20'), 'Mais barato na loja EA (−R$ 9,00)');
  assert.equal(byCode.get('EP14'), 'R$ 50,00');
  // The column's sum, read from the cells as the player reads them.
  const centsOf = (cell) => {
    const m = /(−)?R\$ ([\d.]+),(\d{2})/u.exec(cell);
    assert.ok(m, `célula "${cell}"`);
    return (m[1] ? -1 : 1) * (Number(m[2].replace(/\./g, '')) * 100 + Number(m[3]));
  };
  const columnSum = cells.reduce((sum, [, cell]) => sum + centsOf(cell), 0);
  assert.equal(await text(view.getByTestId('missing-difference-total')), brl(columnSum));
  assert.equal(
    await text(view.getByTestId('missing-saving')),
    `Comprando na Loja ORLIM, você economiza ${brl(columnSum)} em relação aos preços EA informados.`,
  );
  assert.ok(columnSum >= 100000, 'a saving above a thousand shows its thousands mark');
  assert.match(await text(view.getByTestId('missing-saving')), /R\$ \d\.\d{3},\d{2}/u);
  assert.match(await text(view.getByTestId('total-ea').getByTestId('total-value')), /^R\$ \d\.\d{3},\d{2}$/u);
  assert.match(await text(view.getByTestId('missing-rule')), /preço EA informado menos o da Loja ORLIM.*descontada/u);
  // A single pack's price keeps the program's own form.
  assert.equal(await text(view.locator('[data-testid="missing-store-orlim"][data-code="EP13"]')), 'R$ 149,90');
  await t.finish();
});

test('the totals add the prices as shown and claim a saving only where both shops price a pack and EA costs more', async () => {
  const t = await openPage(env, { handlers: restored() });
  const { page } = t;
  const row = (code, category, status = 'Não encontrado') => ({ code, name: `Pacote ${code}`, category, status, evidence: '' });
  const cases = [
    {
      name: 'seller cheaper everywhere: the whole difference is the saving',
      rows: [row('EP01', 'Pacote de Expansão'), row('GP01', 'Pacote de Jogo'), row('EP02', 'Pacote de Expansão', 'Arquivos encontrados')],
      prices: { orlim_prices: { 'Pacote de Expansão': 149.9, 'Pacote de Jogo': 74.9 }, ea_prices: { EP01: { value: 199.9 }, GP01: { value: 99.9 } } },
      expected: { seller: 22480, publisher: 29980, saving: 'Comprando na Loja ORLIM, você economiza R$ 75,00 em relação aos preços EA informados.' },
    },
    {
      name: 'EA cheaper in sum: no saving is claimed',
      rows: [row('EP01', 'Pacote de Expansão')],
      prices: { orlim_prices: { 'Pacote de Expansão': 149.9 }, ea_prices: { EP01: { value: 99.9 } } },
      expected: { seller: 14990, publisher: 9990, saving: '' },
    },
    {
      name: 'a pack priced in one shop only stays out of the comparison',
      rows: [row('EP01', 'Pacote de Expansão'), row('SP20', 'Kit')],
      prices: { orlim_prices: { 'Pacote de Expansão': 149.9, Kit: 18.9 }, ea_prices: { EP01: { value: 199.9 } } },
      expected: {
        seller: 16880,
        publisher: 19990,
        saving: 'Comprando na Loja ORLIM, você economiza R$ 50,00 em relação aos preços EA informados (nos 1 pacote com preço nas duas lojas).',
        publisherNote: 'soma de 1 pacote · 1 pacote sem preço informado',
      },
    },
    {
      name: 'amounts on a half cent are added as their labels round them',
      rows: [row('EP01', 'Pacote de Expansão'), row('EP02', 'Pacote de Expansão')],
      prices: { orlim_prices: { 'Pacote de Expansão': 2.675 }, ea_prices: { EP01: { value: 0.125 }, EP02: { value: 0.375 } } },
      expected: { seller: 534, publisher: 50, saving: '' }, // 2,67 + 2,67; 0,12 + 0,38
    },
    {
      name: 'the free pack and packs that need care or a new check are no purchase',
      rows: [row('FP01', 'Pacote Gratuito'), row('EP05', 'Pacote de Expansão', 'Pasta sem confirmação'), row('SP82', 'Kit', 'Ainda não verificado')],
      prices: { orlim_prices: { Kit: 18.9, 'Pacote de Expansão': 149.9 }, ea_prices: { FP01: { value: 0 } } },
      expected: { seller: 0, publisher: 0, saving: '', free: ['FP01'], needsCare: 1, unchecked: 1 },
    },
  ];
  const results = await page.evaluate(async (all) => {
    const m = await import('./js/missing.js');
    return all.map((c) => {
      const plan = m.missingPurchases(c.rows, new Map(), c.prices);
      return {
        seller: plan.seller.cents,
        publisher: plan.publisher.cents,
        saving: m.savingSentence(plan),
        publisherNote: m.totalNote(plan.publisher),
        free: plan.free.map((i) => i.code),
        needsCare: plan.needsCare,
        unchecked: plan.unchecked,
      };
    });
  }, cases);
  cases.forEach((c, i) => {
    const got = results[i];
    const { publisherNote, free = [], needsCare = 0, unchecked = 0, ...money } = c.expected;
    assert.deepEqual({ seller: got.seller, publisher: got.publisher, saving: got.saving }, money, c.name);
    if (publisherNote) assert.equal(got.publisherNote, publisherNote, c.name);
    assert.deepEqual({ free: got.free, needsCare: got.needsCare, unchecked: got.unchecked }, { free, needsCare, unchecked }, c.name);
  });
  await t.finish();
});

// Replaces the clipboard the page sees: `ok` false makes both ways of copying fail.
function clipboardStub(ok) {
  window.__copied = [];
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: {
      writeText: (value) => (ok ? (window.__copied.push(value), Promise.resolve()) : Promise.reject(new Error('negado'))),
    },
  });
  if (!ok) document.execCommand = () => false;
}

test('"Copiar resumo" copies the installation, the check time, the counts and the packs found and missing', async () => {
  const t = await openPage(env, { handlers: restored(), beforeLoad: (page) => page.addInitScript(clipboardStub, true) });
  const { page } = t;
  await page.getByTestId('copy-summary').click();
  await notice(page, 'summary').waitFor();
  assert.equal(await text(notice(page, 'summary').locator('.notice-title')), 'Resumo copiado.');
  const [copied] = await page.evaluate(() => window.__copied);
  const lines = copied.split('\n');

  const rows = f.restoredScan().rows;
  const short = (r) => `${r.code} ${r.name.replace(/^The Sims 4 /u, '')}`;
  const list = (status) => rows.filter((r) => r.status === status).map(short).join(', ');
  const found = rows.filter((r) => r.status === 'Arquivos encontrados');
  const catalogued = rows.filter((r) => r.status !== 'Fora do catálogo');
  const sectionOf = (title) => {
    const at = lines.findIndex((l) => l.startsWith(`${title} (`));
    return at < 0 ? null : [lines[at], lines[at + 1]];
  };

  assert.equal(lines[0], 'Resumo da verificação do Tolvane');
  // The program's version (the footer's, from the update check) and so its catalogue.
  assert.equal(lines[1], `Programa: Tolvane 1.0.0, com o catálogo desta versão (${f.catalog.packs.length} pacotes)`);
  assert.equal(lines[2], `Instalação: ${f.INSTALL}`);
  assert.equal(lines[3], 'Verificado em: 5 de março de 2024 às 11:07');
  assert.equal(lines[4], `${found.length} de ${catalogued.length} pacotes do catálogo com arquivos encontrados; 1 pasta fora do catálogo.`);
  for (const status of ['Arquivos encontrados', 'Pasta sem confirmação', 'Sem acesso', 'Não encontrado', 'Verificação manual', 'Fora do catálogo', 'Ainda não verificado']) {
    const count = rows.filter((r) => r.status === status).length;
    assert.ok(lines[5].split(' · ').includes(`${status}: ${count}`), `${status}: ${count} em "${lines[5]}"`);
  }
  assert.deepEqual(sectionOf('Encontrados'), [`Encontrados (${found.length}):`, list('Arquivos encontrados')]);
  // The missing packs one a line, then what they cost in all, the thousands marked.
  const missing = rows.filter((r) => r.status === 'Não encontrado');
  const at = lines.indexOf(`Não encontrados (${missing.length}):`);
  assert.ok(at > 0);
  assert.deepEqual(lines.slice(at + 1, at + 1 + missing.length), missing.map(short));
  assert.match(lines[at + 1 + missing.length], /^Total na Loja ORLIM: R\$ \d\.\d{3},\d{2} · Total na Loja EA: R\$ \d\.\d{3},\d{2}$/u);
  assert.deepEqual(sectionOf('Verificação manual'), ['Verificação manual (1):', 'DELUXE Digital Deluxe Upgrade']);
  assert.deepEqual(sectionOf('Precisam de atenção'), [
    'Precisam de atenção (3):',
    'EP05 Estações (Pasta sem confirmação), GP04 Vampiros (Sem acesso), SP82 Yard Charm Kit (Ainda não verificado)',
  ]);
  assert.deepEqual(sectionOf('Pastas fora do catálogo'), ['Pastas fora do catálogo (1):', `${f.INSTALL}\\SP81`]);
  await t.finish();
});

test('"Copiar resumo" without a clipboard shows the text to copy by hand', async () => {
  const t = await openPage(env, { handlers: restored(), beforeLoad: (page) => page.addInitScript(clipboardStub, false) });
  const { page } = t;
  await page.getByTestId('copy-summary').click();
  const shown = notice(page, 'summary');
  await shown.waitFor();
  assert.equal(await shown.getAttribute('data-kind'), 'warning');
  const detail = await shown.getByTestId('notice-detail').textContent();
  assert.ok(detail.startsWith('Resumo da verificação do Tolvane\nPrograma: Tolvane 1.0.0, '), detail.slice(0, 80));
  assert.ok(detail.includes(`\nInstalação: ${f.INSTALL}\n`), detail.slice(0, 200));
  await t.finish();
});
