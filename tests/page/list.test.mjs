// The result list as a player reads it: what each status means and what to do, store buttons only
// where a pack is missing, the compact view and the order the player picks (and the page keeps),
// the place kept across checks, counts that agree, and the keyboard and axe over all of it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { useBrowser, openPage, eventually, text, screenshot, tabTo, focusVisible } from './harness.mjs';
import * as f from './fixtures.mjs';
import { withStoredView } from './layout.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const env = useBrowser();

const row = (page, code) => page.locator(`[data-testid="row"][data-code="${code}"]`);
const visibleCodes = (page) =>
  page.locator('[data-testid="row"]:visible').evaluateAll((rows) => rows.map((r) => r.dataset.code));
const restored = (over = {}) => f.baseHandlers({ initialize: f.initPayload({ lastScan: f.restoredScan() }), ...over });


const SEVEN = [
  'Arquivos encontrados',
  'Pasta sem confirmação',
  'Sem acesso',
  'Não encontrado',
  'Verificação manual',
  'Fora do catálogo',
  'Ainda não verificado',
];

test('each status says at its row what it means and what to do, and the legend lists all seven', async () => {
  const t = await openPage(env, { handlers: restored({ scan_collection: () => f.scanResult() }) });
  const { page } = t;
  const help = async (code) => (await row(page, code).getByTestId('row-help').count() ? text(row(page, code).getByTestId('row-help')) : '');
  const cases = [
    // code, what its explanation must say (restored check)
    ['EP05', [/pela metade/, /EA app/, /Reparar/, /Steam/, /Verificar integridade/]],
    ['GP04', [/não deixou/, /permissões/, /antivírus/, /mesmo usuário do Windows/]],
    ['DELUXE', [/não tem pasta própria/, /biblioteca da EA app ou da Steam/]],
    // In today's catalogue, but unknown to the catalogue of the restored check.
    ['SP81', [/catálogo ainda não conhecia este pacote/, /nova verificação/]],
    ['SP82', [/depois da última verificação/, /nova verificação/]],
  ];
  for (const [code, patterns] of cases) {
    const words = await help(code);
    for (const pattern of patterns) assert.match(words, pattern, code);
  }
  assert.equal(await help('EP01'), '', 'an installed pack needs no explanation');
  // What to do about a pack not found is the same for all of them: said once, in the legend, not
  // on each of the rows.
  for (const code of ['SP20', 'EP13', 'FP01']) assert.equal(await help(code), '', code);
  assert.equal(await row(page, 'SP20').getByTestId('row-evidence').isVisible(), false, 'no empty evidence line either');

  // A folder the catalogue lacks, from a new check.
  await page.getByTestId('check').click();
  await page.waitForSelector('html[data-checks-answered="1"][data-rows-complete="1"]');
  assert.match(await help('EP99'), /catálogo desta versão do Tolvane ainda não a conhece/);
  assert.match(await help('EP99'), /Procure atualizações/);
  // The fixed texts themselves stay as they are beside the explanations.
  assert.equal(await text(row(page, 'GP04').getByTestId('row-status')), 'Sem acesso');

  const legend = page.getByTestId('legend');
  assert.equal(await legend.getByTestId('legend-item').first().isVisible(), false, 'closed until asked for');
  await page.getByTestId('legend-toggle').click();
  const items = legend.getByTestId('legend-item');
  assert.deepEqual(await items.evaluateAll((all) => all.map((i) => i.dataset.status)), SEVEN);
  for (let i = 0; i < SEVEN.length; i += 1) {
    assert.equal(await text(items.nth(i).locator('dt')), SEVEN[i]);
    // An installed pack has nothing to do: no "O que fazer: Nada a fazer.".
    if (i === 0) assert.equal(await items.nth(i).locator('.legend-action').count(), 0);
    else assert.match(await text(items.nth(i).locator('.legend-action')), /^O que fazer: \S/, SEVEN[i]);
  }
  assert.match(await text(items.nth(3).locator('.legend-meaning')), /não está instalado aqui/);
  assert.match(await text(items.nth(3).locator('.legend-action')), /já comprou, instale pela EA app ou pela Steam.*mostra os preços/);
  assert.match(await text(items.nth(4).locator('.legend-action')), /^O que fazer: Procure na biblioteca/);
  assert.match(await text(items.nth(1)), /Reparar/);
  await t.finish();
});

test('store buttons only where the pack is missing or cannot be checked; the free pack says it is free', async () => {
  // A check in which the free pack is missing too.
  const scan = f.scanResult();
  scan.rows.find((r) => r.code === 'FP01').status = 'Não encontrado';
  scan.rows.find((r) => r.code === 'FP01').evidence = '';
  const t = await openPage(env, { handlers: restored({ scan_collection: () => scan }) });
  const { page } = t;
  const byStore = async () =>
    page.locator('[data-testid="row"]').evaluateAll((rows) =>
      rows.map((r) => [r.dataset.code, r.dataset.status, r.querySelectorAll('[data-testid^="store-"]').length]),
    );
  for (const [label, expectFree] of [
    ['restored, the free pack installed', 'Arquivos encontrados'],
    ['new check, the free pack missing', 'Não encontrado'],
  ]) {
    for (const [code, status, buttons] of await byStore()) {
      const sold = code !== 'FP01' && (status === 'Não encontrado' || status === 'Verificação manual');
      assert.equal(buttons, sold ? 2 : 0, `${label}: ${code} (${status})`);
    }
    const free = row(page, 'FP01');
    assert.equal(await text(free.getByTestId('row-status')), expectFree, label);
    assert.match(await text(free.getByTestId('free-note')), /gratuito.*sem custo pela EA app ou pela Steam/i, label);
    if (label.startsWith('restored')) {
      await page.getByTestId('check').click();
      await page.waitForSelector('html[data-checks-answered="1"][data-rows-complete="1"]');
    }
  }
  // A manual item may well be owned: its stores wait behind "Não tenho", and its sentence has no
  // copy button (there is no path to copy).
  const deluxe = row(page, 'DELUXE');
  assert.equal(await deluxe.getByTestId('store-orlim').isVisible(), false, 'no purchase offered until the player says');
  assert.equal(await deluxe.getByTestId('copy-evidence').count(), 0);
  await deluxe.getByTestId('row-lack-toggle').click();
  assert.equal(await deluxe.getByTestId('store-orlim').isVisible(), true);
  assert.equal(await deluxe.getByTestId('store-ea').isVisible(), true);
  // Rows whose evidence is a path keep their copy button.
  assert.equal(await row(page, 'EP05').getByTestId('copy-evidence').count(), 1);
  // The prices stay on the packs not found.
  assert.equal(await text(row(page, 'SP20').getByTestId('store-orlim').getByTestId('price')), 'R$ 18,90');
  assert.equal(await text(row(page, 'SP20').getByTestId('store-ea').getByTestId('price')), 'R$ 24,90');
  await t.finish();
});

test('counts agree: the catalogue\'s packs and the folders outside it, and a restored check says what it lacks', async () => {
  const cases = [
    // how the result came, its packs of the catalogue, its folders outside the catalogue
    ['restored', 112, 0],
    ['new check', 112, 2],
  ];
  const t = await openPage(env, { handlers: restored({ scan_collection: () => f.scanResult() }) });
  const { page } = t;
  for (const [label, packs, folders] of cases) {
    if (label === 'new check') {
      await page.getByTestId('check').click();
      await page.waitForSelector('html[data-checks-answered="1"][data-rows-complete="1"]');
    }
    assert.equal(packs, f.catalog.packs.length);
    const foldersText = folders ? ` e ${folders} pastas fora do catálogo` : '';
    assert.match(await text(page.getByTestId('summary')), new RegExp(`^\\d+ de ${packs} pacotes do catálogo com arquivos encontrados${foldersText}$`), label);
    assert.equal(await text(page.getByTestId('visible-count')), `${packs} pacotes do catálogo${foldersText}`, label);
    assert.equal(await page.locator('[data-testid="rows"] > [data-testid="row"]').count(), packs, label);
    assert.equal(await page.locator('[data-testid="outside-rows"] > [data-testid="row"]').count(), folders, label);
    const chips = await page.getByTestId('status-filter').evaluateAll((all) =>
      all.map((c) => [c.dataset.value, Number(c.querySelector('[data-testid="count"]').textContent)]),
    );
    const [[, all], ...each] = chips;
    assert.equal(all, packs + folders, label);
    assert.equal(each.reduce((sum, [, n]) => sum + n, 0), all, `${label}: the statuses add up to "Todas"`);
    const hint = page.getByTestId('restored-hint');
    assert.equal(await hint.isVisible(), label === 'restored', label);
    if (label === 'restored') assert.match(await text(hint), /Pastas fora do catálogo só aparecem depois de uma nova verificação/);
  }
  await eventually(async () =>
    assert.equal(
      await page.locator('#live').textContent(),
      `Verificação concluída: ${f.scanRows().filter((r) => r.status === 'Arquivos encontrados').length} de 112 pacotes do catálogo com arquivos encontrados. 2 pastas fora do catálogo.`,
    ),
  );
  await t.finish();
});

test('the view the player picks is kept across starts; storage that is empty, garbage or refused gives the detailed view', async () => {
  const cases = [
    // what the page's storage does, the view the page opens in
    ['holds nothing', () => {}, 'detalhada'],
    [
      'holds garbage',
      (page) =>
        page.addInitScript(() => {
          if (window.localStorage.getItem('tolvane.lista.exibicao') === null) window.localStorage.setItem('tolvane.lista.exibicao', '{"x":1}');
        }),
      'detalhada',
    ],
    [
      'throws',
      (page) =>
        page.addInitScript(() => {
          const refuse = () => {
            throw new DOMException('negado', 'SecurityError');
          };
          Storage.prototype.getItem = refuse;
          Storage.prototype.setItem = refuse;
        }),
      'detalhada',
    ],
  ];
  for (const [label, setUp, expected] of cases) {
    const t = await openPage(env, { handlers: restored(), beforeLoad: setUp });
    const { page } = t;
    const results = page.getByTestId('results');
    assert.equal(await results.getAttribute('data-view'), expected, label);
    assert.equal(await page.getByTestId('view-detailed').getAttribute('aria-pressed'), 'true', label);
    // The choice works in this run whatever the storage does.
    await page.getByTestId('view-compact').click();
    assert.equal(await results.getAttribute('data-view'), 'compacta', label);
    assert.equal(await page.getByTestId('view-compact').getAttribute('aria-pressed'), 'true', label);
    await page.reload();
    await page.waitForSelector('html[data-page-ready="1"][data-rows-complete="1"]');
    assert.equal(await results.getAttribute('data-view'), label === 'throws' ? 'detalhada' : 'compacta', `${label}, after a restart`);
    await t.finish();
  }
});

test('a status explanation at its row, in the detailed view', async () => {
  const t = await openPage(env, { viewport: { width: 1366, height: 768 }, handlers: restored() });
  const { page } = t;
  await page.getByTestId('legend-toggle').click();
  await row(page, 'EP05').evaluate((r) => r.scrollIntoView({ block: 'center' }));
  assert.equal(await row(page, 'EP05').getByTestId('row-help').isVisible(), true);
  assert.equal(await row(page, 'EP05').getByTestId('row-evidence').isVisible(), true);
  await screenshot(page, 'list-status-explanation');
  await page.locator('#main').evaluate((m) => {
    m.scrollTop = 0;
  });
  await screenshot(page, 'list-legend');
  await t.finish();
});

const collator = new Intl.Collator('pt-BR', { sensitivity: 'base', numeric: true });
const gameless = (name) => name.replace(/^The Sims 4 /, '');
// The pack's own name: neither the game's nor a leading "Kit" or "Coleção de Objetos".
const ownName = (name) => gameless(name).replace(/^(Kit|Coleção de Objetos) /, '');
const onSale = (r) => r.code !== 'FP01' && (r.status === 'Não encontrado' || r.status === 'Verificação manual');
const sellerPrice = (r) => f.prices.orlim_prices[r.category];

test('the list sorts by name, category, release year, price and status, and keeps the order across starts', async () => {
  const rows = new Map(f.restoredScan().rows.map((r) => [r.code, r]));
  const catalogIndex = new Map(f.catalog.packs.map((p, i) => [p.code, i]));
  // Each order as a rule between neighbours: [a before b is wrong when rule(a, b) > 0].
  const cases = [
    ['nome', (a, b) => collator.compare(ownName(a.name), ownName(b.name))],
    ['categoria', (a, b) => collator.compare(a.category, b.category)],
    ['ano', (a, b) => (b.year ?? -1) - (a.year ?? -1)],
    ['preco', (a, b) => (onSale(a) ? sellerPrice(a) ?? 1e9 : 1e12) - (onSale(b) ? sellerPrice(b) ?? 1e9 : 1e12)],
    ['situacao', (a, b) => SEVEN.indexOf(a.status) - SEVEN.indexOf(b.status)],
  ];
  const t = await openPage(env, { handlers: restored({ scan_collection: () => f.scanResult() }) });
  const { page } = t;
  for (const [sort, rule] of cases) {
    await page.getByTestId('sort').selectOption(sort);
    const codes = await visibleCodes(page);
    assert.equal(codes.length, rows.size, sort);
    for (let i = 1; i < codes.length; i += 1) {
      const [a, b] = [rows.get(codes[i - 1]), rows.get(codes[i])];
      const order = rule(a, b);
      assert.ok(order <= 0, `${sort}: ${a.code} before ${b.code}`);
      // Equals keep the catalogue's order.
      if (order === 0) assert.ok(catalogIndex.get(a.code) < catalogIndex.get(b.code), `${sort}: ${a.code} and ${b.code} tie`);
    }
  }
  // A few facts a player would check by eye.
  await page.getByTestId('sort').selectOption('nome');
  const byName = await visibleCodes(page);
  let run = 0;
  let longest = 0;
  for (const code of byName) {
    run = /^The Sims 4 Kit /.test(rows.get(code).name) ? run + 1 : 0;
    longest = Math.max(longest, run);
  }
  assert.ok(longest < 8, `the kits named "Kit …" are not bunched together (${longest} in a row)`);
  assert.ok(byName.indexOf('SP23') > byName.indexOf('GP12'), '"Kit Oásis no Quintal" sorts under O, after "LobiSims"');
  assert.ok(byName.indexOf('SP02') > byName.indexOf('SP15'), '"Coleção de Objetos Terraço Perfeito" sorts under T, after "Moschino"');
  await page.getByTestId('sort').selectOption('preco');
  const byPrice = await visibleCodes(page);
  assert.equal(rows.get(byPrice[0]).category, 'Kit', 'the cheapest missing packs are kits');
  assert.ok(byPrice.indexOf('EP01') > byPrice.indexOf('EP06'), 'an installed pack after the ones on sale');

  // The order holds with a filter, for a new result, and after a restart.
  await page.getByTestId('sort').selectOption('ano');
  await page.locator('[data-testid="category-filter"][data-value="Pacote de Expansão"]').click();
  const years = await page.locator('[data-testid="row"]:visible [data-testid="row-year"]').allTextContents();
  assert.deepEqual(years, [...years].sort((a, b) => b - a));
  await page.getByTestId('check').click();
  await page.waitForSelector('html[data-checks-answered="1"][data-rows-complete="1"]');
  const outside = await page.locator('[data-testid="outside-rows"] [data-testid="row"]:visible').count();
  assert.equal(outside, 0, 'the category filter still holds');
  const fresh = await visibleCodes(page);
  assert.deepEqual(fresh, [...fresh].sort((a, b) => rows.get(b).year - rows.get(a).year || catalogIndex.get(a) - catalogIndex.get(b)));
  await page.reload();
  await page.waitForSelector('html[data-page-ready="1"][data-rows-complete="1"]');
  assert.equal(await page.getByTestId('sort').inputValue(), 'ano');
  assert.equal((await visibleCodes(page))[0], [...rows.values()].sort((a, b) => (b.year ?? 0) - (a.year ?? 0))[0].code);
  await t.finish();
});

test('a new check keeps the pack the player was looking at in place, and its counts in sight', async () => {
  for (const view of ['detalhada', 'compacta']) {
    const t = await openPage(env, {
      viewport: { width: 1366, height: 768 },
      handlers: restored({ scan_collection: () => f.scanResult({ saved: false }) }),
      beforeLoad: withStoredView(view),
    });
    const { page } = t;
    // WebKitGTK has no scroll anchoring of its own: with Chromium's turned off, what keeps the place
    // is the page.
    await page.evaluate(() => {
      for (const node of [document.documentElement, document.getElementById('main')]) node.style.overflowAnchor = 'none';
    });
    // GP08 at the top of the list, just under the list's bar.
    const before = await row(page, 'GP08').evaluate((r) => {
      const main = document.getElementById('main');
      const bar = document.getElementById('list-bar');
      main.scrollTop += r.getBoundingClientRect().top - bar.getBoundingClientRect().bottom - 4;
      return r.getBoundingClientRect().top;
    });
    await page.getByTestId('check').click();
    await page.waitForSelector('html[data-checks-answered="1"][data-rows-complete="1"]');
    // The summary above changed height (the restored line left, the unsaved line came).
    assert.equal(await page.getByTestId('saved-hint').count(), 1);
    const after = await row(page, 'GP08').evaluate((r) => r.getBoundingClientRect().top);
    assert.ok(Math.abs(after - before) <= 1, `${view}: GP08 moved from ${before} to ${after}`);
    const bar = page.getByTestId('list-bar');
    const barBox = await bar.boundingBox();
    const mainBox = await page.locator('#main').boundingBox();
    assert.ok(barBox.y >= mainBox.y - 1 && barBox.y + barBox.height <= mainBox.y + mainBox.height, `${view}: the counts are in sight`);
    assert.equal(await text(page.getByTestId('visible-count')), '112 pacotes do catálogo e 2 pastas fora do catálogo');
    await t.finish();
  }

  // At the top of the list, a check keeps the top: the summary stays in view.
  const t = await openPage(env, { handlers: restored({ scan_collection: () => f.scanResult({ saved: false }) }) });
  await t.page.getByTestId('check').click();
  await t.page.waitForSelector('html[data-checks-answered="1"][data-rows-complete="1"]');
  assert.equal(await t.page.locator('#main').evaluate((m) => m.scrollTop), 0);
  assert.equal(await t.page.getByTestId('saved-hint').isVisible(), true);
  await t.finish();
});

test('keyboard only: the legend, the order, the compact view and a row\'s evidence, each with a visible focus', async () => {
  const t = await openPage(env, { viewport: { width: 1366, height: 768 }, handlers: restored() });
  const { page } = t;
  await tabTo(page, '[data-testid="legend-toggle"]');
  assert.equal(await focusVisible(page), true, 'legend');
  await page.keyboard.press('Enter');
  assert.equal(await page.getByTestId('legend').evaluate((d) => d.open), true);

  await tabTo(page, '[data-testid="sort"]');
  assert.equal(await focusVisible(page), true, 'sort');
  await page.keyboard.press('End'); // the last order: by status
  assert.equal(await page.getByTestId('sort').inputValue(), 'situacao');

  await tabTo(page, '[data-testid="view-compact"]');
  assert.equal(await focusVisible(page), true, 'view');
  await page.keyboard.press('Space');
  assert.equal(await page.getByTestId('results').getAttribute('data-view'), 'compacta');

  // The list is one Tab stop; the arrows go down to EP05, Enter opens it, and its controls are
  // to its right.
  await tabTo(page, '[data-testid="row"]');
  assert.equal(await focusVisible(page), true, 'row');
  for (let i = 0; i < 120 && (await page.evaluate(() => document.activeElement.dataset.code)) !== 'EP05'; i += 1) {
    await page.keyboard.press('ArrowDown');
  }
  assert.equal(await focusVisible(page), true, 'row EP05');
  await page.keyboard.press('Enter');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'row-toggle');
  assert.equal(await focusVisible(page), true, 'row toggle');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'copy-evidence');
  assert.equal(await focusVisible(page), true, 'copy');
  assert.equal(await page.evaluate(() => document.activeElement.closest('[data-testid="row"]').dataset.code), 'EP05');
  await t.finish();
});

async function audit(page, state) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
  });
  assert.deepEqual(violations, [], `axe-core, ${state}`);
}

test('axe-core finds no violation in the list\'s views', async () => {
  const t = await openPage(env, { viewport: { width: 1366, height: 768 }, handlers: restored({ scan_collection: () => f.scanResult() }) });
  const { page } = t;
  await page.getByTestId('legend-toggle').click();
  await audit(page, 'lista detalhada com a legenda aberta');
  await page.getByTestId('view-compact').click();
  await row(page, 'EP05').getByTestId('row-toggle').click();
  await audit(page, 'lista compacta com uma linha aberta');
  await page.getByTestId('check').click();
  await page.waitForSelector('html[data-checks-answered="1"][data-rows-complete="1"]');
  await page.getByTestId('sort').selectOption('preco');
  await audit(page, 'lista compacta com pastas fora do catálogo');
  await t.finish();
});

// What is on screen when the page marks its first rows painted (the moment the program's start-up
// benchmark takes): the rows go in as many as the window shows below the header, and the others
// only after that paint.
test('the first paint has the rows that fill the window, and only those', async () => {
  const cases = [
    { view: 'detalhada', viewport: { width: 1380, height: 940 } },
    { view: 'detalhada', viewport: { width: 1280, height: 1400 } },
    { view: 'compacta', viewport: { width: 1380, height: 940 } },
    { view: 'detalhada', viewport: { width: 700, height: 900 } }, // the whole page scrolls
  ];
  const total = f.restoredScan().rows.filter((r) => r.status !== 'Fora do catálogo' || f.catalog.packs.some((p) => p.code === r.code)).length;
  for (const c of cases) {
    const t = await openPage(env, {
      handlers: restored(),
      viewport: c.viewport,
      beforeLoad: async (page) => {
        await withStoredView(c.view)(page);
        await page.addInitScript(() => {
          new MutationObserver(() => {
            if (window.__firstFrame || document.documentElement.dataset.rowsPainted !== '1') return;
            const rows = [...document.querySelectorAll('#rows > [data-testid="row"]')];
            window.__firstFrame = { rows: rows.length, bottom: rows.length ? rows[rows.length - 1].getBoundingClientRect().bottom : 0 };
          }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-rows-painted'] });
        });
      },
    });
    const { page } = t;
    const first = await page.evaluate(() => window.__firstFrame);
    const label = `${c.view} ${c.viewport.width}×${c.viewport.height}: ${JSON.stringify(first)}`;
    assert.ok(first.bottom >= c.viewport.height, `the first rows reach the window's bottom edge (${label})`);
    assert.ok(first.rows < total / 2, `the others wait for the first paint (${label})`);
    assert.equal(await page.locator('#rows > [data-testid="row"]').count(), total);
    await t.finish();
  }
});
