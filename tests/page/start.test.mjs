// Start-up: the first-run welcome and its first check, a restored check with every status, the
// price texts, artwork, and what the page does when the program's data or the bridge is missing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, openPage, eventually, text, reject, screenshot } from './harness.mjs';
import * as f from './fixtures.mjs';
import { servesSource } from './server.mjs';

const env = useBrowser();

const row = (page, code) => page.locator(`[data-testid="row"][data-code="${code}"]`);

test('first run: the welcome explains the check, and the first check paints its rows', async () => {
  const t = await openPage(env, { handlers: f.baseHandlers({ scan_collection: () => f.scanResult() }) });
  const { page, host } = t;
  assert.equal(await page.locator('[data-testid="welcome"]').isVisible(), true);
  assert.equal(await text(page.getByTestId('last-check')), 'Nenhuma verificação ainda');
  const categories = await page.getByTestId('welcome-categories').locator('li').allTextContents();
  assert.deepEqual(categories.slice(0, 4), ['21Pacote de Expansão', '12Pacote de Jogo', '20Pacote de Coleção', '57Kit']);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.rowsPainted), undefined);

  await page.getByTestId('welcome-check').click();
  await page.waitForSelector('html[data-rows-painted="1"][data-rows-complete="1"]');
  assert.deepEqual(host.callsOf('scan_collection'), [[]], 'the automatic check passes no arguments');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.checkState), 'done');
  assert.equal(await page.locator('[data-testid="welcome"]').isVisible(), false);
  assert.equal(await text(page.getByTestId('last-check')), 'Última verificação: 10 de janeiro de 2025 às 15:30');
  assert.equal(await text(page.getByTestId('install-path')), f.INSTALL);
  assert.equal(await page.getByTestId('saved-hint').isVisible(), false);
  assert.equal(await page.locator('[data-testid="rows"] > [data-testid="row"]').count(), f.catalog.packs.length);

  // Folders the catalogue lacks are listed apart, without store buttons.
  const outside = page.locator('[data-testid="outside-rows"] > [data-testid="row"]');
  assert.deepEqual(await outside.evaluateAll((rows) => rows.map((r) => r.dataset.code)), f.OUTSIDE_CODES);
  assert.equal(await text(outside.first().getByTestId('row-name')), 'Pacote ainda não catalogado');
  assert.equal(await text(outside.first().getByTestId('row-category')), 'Outros');
  assert.equal(await text(outside.first().getByTestId('row-status')), 'Fora do catálogo');
  assert.equal(await text(outside.first().getByTestId('row-evidence')), `${f.INSTALL}\\EP99`);
  assert.equal(await outside.locator('[data-testid^="store-"]').count(), 0);
  assert.ok((await page.evaluate(() => window.__notes)) > 0, 'a finished check plays its sound');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.checksAnswered), '1');
  await screenshot(page, 'results');
  await t.finish();
});

test('restored check: rows, local time, evidence, prices and statuses come back without a scan', async () => {
  const last = f.restoredScan();
  const byCode = (code) => last.rows.find((r) => r.code === code);
  // Texts from the program are text, never markup.
  byCode('SP22').name = '<img src=x onerror="window.__pwned=1"><b>Kit</b> & "aspas"';
  byCode('SP22').evidence = '<script>window.__pwned=2</script>';
  byCode('EP01').art = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  byCode('EP02').art = 'artwork/EP02.png'; // not shipped: the badge takes its place
  const t = await openPage(env, { handlers: f.baseHandlers({ initialize: f.initPayload({ lastScan: last }) }) });
  const { page, host } = t;
  await page.waitForSelector('html[data-rows-painted="1"][data-rows-complete="1"]');
  assert.equal(host.callsOf('scan_collection').length, 0);
  assert.equal(await text(page.getByTestId('last-check')), 'Última verificação: 5 de março de 2024 às 11:07');
  assert.equal(await text(page.getByTestId('install-path')), f.INSTALL);

  const cases = [
    // code, status, evidence, seller label, publisher label, saving sentence; no labels: no store
    ['EP01', 'Arquivos encontrados', `${f.INSTALL}\\EP01\\ClientFullBuild0.package`],
    ['EP05', 'Pasta sem confirmação', `${f.INSTALL}\\EP05`],
    ['GP04', 'Sem acesso', `${f.INSTALL}\\GP04`],
    ['SP20', 'Não encontrado', '', 'R$ 18,90', 'R$ 24,90', 'Economize R$ 6,00 em relação ao preço EA informado.'],
    ['DELUXE', 'Verificação manual', byCode('DELUXE').note, 'R$ 29,90', 'Consultar preço', ''],
    ['FP01', 'Arquivos encontrados', `${f.INSTALL}\\FP01\\ClientFullBuild0.package`],
    ['SP81', 'Fora do catálogo', `${f.INSTALL}\\SP81`],
    ['SP82', 'Ainda não verificado', ''],
  ];
  for (const [code, status, evidence, seller, publisher, saving] of cases) {
    const r = row(page, code);
    assert.equal(await text(r.getByTestId('row-status')), status, code);
    assert.equal(await r.getByTestId('row-evidence').textContent(), evidence, code);
    if (seller === undefined) {
      assert.equal(await r.locator('[data-testid^="store-"]').count(), 0, code);
      continue;
    }
    assert.equal(await text(r.getByTestId('store-orlim').getByTestId('price')), seller, code);
    assert.equal(await text(r.getByTestId('store-ea').getByTestId('price')), publisher, code);
    assert.equal(saving ? await text(r.getByTestId('row-saving')) : await r.getByTestId('row-saving').count(), saving || 0, code);
  }
  // A catalogued pack whose restored status is "Fora do catálogo" stays among the catalogue's packs.
  assert.equal(await page.locator('[data-testid="rows"] [data-testid="row"][data-code="SP81"]').count(), 1);

  // Seven statuses, seven colours, seven icons: readable with and without colour.
  const looks = await page.evaluate(() => {
    const seen = {};
    for (const pill of document.querySelectorAll('[data-testid="row-status"]')) {
      const status = pill.textContent.trim();
      if (!seen[status]) seen[status] = { color: getComputedStyle(pill).color, icon: pill.querySelector('svg').innerHTML };
    }
    return seen;
  });
  assert.equal(Object.keys(looks).length, 7);
  assert.equal(new Set(Object.values(looks).map((l) => l.color)).size, 7, 'one colour per status');
  assert.equal(new Set(Object.values(looks).map((l) => l.icon)).size, 7, 'one icon per status');

  const hostile = row(page, 'SP22');
  assert.equal(await hostile.getByTestId('row-name').textContent(), byCode('SP22').name);
  assert.equal(await hostile.getByTestId('row-evidence').textContent(), byCode('SP22').evidence);
  assert.equal(await hostile.locator('img, b, script').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  assert.equal(await row(page, 'EP01').getByTestId('art').evaluate((img) => img.complete && img.naturalWidth), 1);
  await eventually(async () => assert.equal(await row(page, 'EP02').getByTestId('badge').count(), 1));
  assert.equal(await text(row(page, 'EP02').getByTestId('badge')), 'EP02');
  await t.finish();
});

// A restored record may hold any year the check time's grammar allows. Date reads 0–99 as
// 1900–1999 and Intl writes 999 for 0999, so both are checked here. Before 1914 São Paulo's local
// time is its mean solar time, 3:06:28 behind UTC (hence 11:00, not 11:07).
test('check times before the year 1000 keep their year as written', async () => {
  const last = { ...f.restoredScan(), checked_at: '0999-03-05T14:07:09+00:00' };
  const t = await openPage(env, { handlers: f.baseHandlers({ initialize: f.initPayload({ lastScan: last }) }) });
  assert.equal(await text(t.page.getByTestId('last-check')), 'Última verificação: 5 de março de 0999 às 11:00');

  const cases = [
    ['0099-03-05T14:07:09+00:00', '5 de março de 0099 às 11:00'],
    ['0099-03-05', '5 de março de 0099 às 00:00'], // no offset: local time
    ['0004-02-29T12:00', '29 de fevereiro de 0004 às 12:00'],
    ['0100-02-29', '0100-02-29'], // not a leap year, so not a time: shown as it came
    ['1000-01-01T01:00:00+00:00', '31 de dezembro de 0999 às 21:53'], // the local date's year
    ['0001-01-01T01:00:00+00:00', '31 de dezembro de 0000 às 21:53'], // the year before 1, as ISO counts
    ['2024-03-05T14:07:09.120500+00:00', '5 de março de 2024 às 11:07'],
    ['9999-12-31T23:00:00-05:00', '1 de janeiro de 10000 às 01:00'],
  ];
  const shown = await t.page.evaluate(async (texts) => {
    const { formatCheckTime } = await import('./js/format.js');
    return texts.map(formatCheckTime);
  }, cases.map(([time]) => time));
  assert.deepEqual(shown, cases.map(([, expected]) => expected));
  await t.finish();
});

test('price texts follow the program\'s rounding and lookup rules', async () => {
  const t = await openPage(env, { handlers: f.baseHandlers() });
  const results = await t.page.evaluate(async () => {
    const { priceLabels } = await import('./js/prices.js');
    const settings = (seller, offer) => ({ orlim_prices: { Kit: seller }, ea_prices: { X: offer } });
    const cases = [
      [settings(149.9, { value: 199.9 }), 'Kit', 'X'],
      [settings(1234.5, { value: 2.675 }), 'Kit', 'X'],
      [settings(0, { value: 0 }), 'Kit', 'X'],
      [settings(0.125, { value: 0.375 }), 'Kit', 'X'],
      [settings(50, { value: 50 }), 'Kit', 'X'],
      [settings(60, { value: 50 }), 'Kit', 'X'],
      [settings(null, { value: 10 }), 'Kit', 'X'],
      [settings(10, {}), 'Kit', 'X'],
      [settings(10, null), 'Kit', 'X'],
      [{ ea_prices: { X: { value: 10 } } }, 'Kit', 'X'],
      [{ orlim_prices: {} }, 'constructor', 'toString'],
      [null, 'Kit', 'X'],
    ];
    return cases.map(([s, category, code]) => Object.values(priceLabels(s, category, code)));
  });
  const saving = (amount) => `Economize ${amount} em relação ao preço EA informado.`;
  assert.deepEqual(results, [
    ['R$ 149,90', 'R$ 199,90', saving('R$ 50,00')],
    ['R$ 1234,50', 'R$ 2,67', ''],
    ['R$ 0,00', 'R$ 0,00', ''],
    ['R$ 0,12', 'R$ 0,38', saving('R$ 0,25')], // exact ties go to the even cent, as %.2f does
    ['R$ 50,00', 'R$ 50,00', ''],
    ['R$ 60,00', 'R$ 50,00', ''],
    ['Consultar', 'R$ 10,00', ''],
    ['R$ 10,00', 'Consultar preço', ''],
    ['R$ 10,00', 'Consultar preço', ''],
    ['Consultar', 'R$ 10,00', ''],
    ['Consultar', 'Consultar preço', ''],
    ['Consultar', 'Consultar preço', ''],
  ]);
  await t.finish();
});

// One family in two weights and one style for the whole page, codes and paths too: each other
// face is one more font the engine must find before the first layout. Windows names its UI font;
// other systems get their own sans-serif.
test('the page asks for one font family in two weights: Windows its UI font, other systems their sans-serif', async () => {
  const cases = [
    {
      agent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0',
      platform: 'windows',
      family: '"Segoe UI", sans-serif',
    },
    {
      agent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15',
      platform: 'other',
      family: 'sans-serif',
    },
  ];
  for (const c of cases) {
    const t = await openPage(env, { userAgent: c.agent, handlers: f.baseHandlers({ initialize: f.initPayload({ lastScan: f.restoredScan() }) }) });
    // Every view the page has, shown at once, so that their elements have their own styles.
    await t.page.evaluate(() => {
      for (const hidden of document.querySelectorAll('[hidden]')) hidden.hidden = false;
      for (const details of document.querySelectorAll('details')) details.open = true;
    });
    const faces = await t.page.evaluate(() => {
      const seen = new Set();
      for (const element of document.body.querySelectorAll('*')) {
        const style = getComputedStyle(element);
        if (element.closest('svg') || !element.textContent.trim()) continue;
        seen.add(`${style.fontFamily} ${style.fontWeight} ${style.fontStyle}`);
      }
      return [document.documentElement.dataset.platform, [...seen].sort()];
    });
    assert.deepEqual(faces, [c.platform, [`${c.family} 400 normal`, `${c.family} 700 normal`]], c.platform);
    await t.finish();
  }
});

// The program answers initialize while the page loads: it is asked once, from the head. The page
// as it ships (TOLVANE_PAGE_DIR, the program's folder) is one document: no script, style sheet or
// image is another request.
test('the start asks for its payload once and loads the files its folder ships', async () => {
  const t = await openPage(env, { handlers: f.baseHandlers({ initialize: f.initPayload({ lastScan: f.restoredScan() }) }) });
  const { page, host } = t;
  await page.waitForSelector('html[data-rows-painted="1"][data-rows-complete="1"]');
  assert.equal(host.callsOf('initialize').length, 1);
  assert.equal(host.calls[0].method, 'initialize', 'asked for before anything else');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.startPayload), 'asked');
  const files = await page.evaluate(() =>
    performance
      .getEntriesByType('resource')
      .map((entry) => new URL(entry.name).pathname)
      .filter((name) => /\.(js|css|svg)$/.test(name)),
  );
  if (servesSource) assert.ok(files.includes('/js/app.js') && files.includes('/css/app.css'), files.join(' '));
  else assert.deepEqual(files, []);
  await t.finish();
});

// The program places the payload in the document it serves, written as it writes it: every '<' as
// \u003c. The page then shows the rows without asking; text that would end the block or open
// markup, were it written as it is, reaches the rows as text.
test('a payload placed in the served page spares the call, and its text stays text', { skip: servesSource && 'the source page has no place for it' }, async () => {
  const payload = f.initPayload({ lastScan: f.restoredScan() });
  const hostile = '</script><!-- <img src=x onerror="window.__pwned=1">';
  payload.last_scan.rows[0] = { ...payload.last_scan.rows[0], evidence: hostile };
  const slot = '<script type="application/json" id="tolvane-start"></script>';
  const t = await openPage(env, {
    handlers: f.baseHandlers({ initialize: payload }),
    beforeLoad: (page) =>
      page.route('**/index.html', async (route) => {
        const served = await route.fetch();
        const document = await served.text();
        assert.ok(document.includes(slot), 'the shipped page has the place');
        const placed = JSON.stringify(payload).replaceAll('<', '\\u003c');
        await route.fulfill({ response: served, body: document.replace(slot, () => slot.replace('></', `>${placed}</`)) });
      }),
  });
  const { page, host } = t;
  await page.waitForSelector('html[data-rows-painted="1"][data-rows-complete="1"]');
  assert.equal(host.callsOf('initialize').length, 0);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.startPayload), 'placed');
  const first = payload.last_scan.rows[0];
  assert.equal(await row(page, first.code).getByTestId('row-evidence').textContent(), hostile);
  assert.deepEqual(await page.evaluate(() => [window.__pwned, document.getElementById('tolvane-start')]), [undefined, null]);
  await t.finish();
});

test('a start-up failure is shown with its text and can be retried', async () => {
  let attempts = 0;
  const t = await openPage(env, {
    handlers: f.baseHandlers({
      initialize: () => (++attempts === 1 ? reject('O arquivo "lojas.json" não pôde ser lido.') : f.initPayload()),
    }),
  });
  const { page } = t;
  assert.equal(await text(page.getByTestId('start-failure-text')), 'O arquivo "lojas.json" não pôde ser lido.');
  await page.getByTestId('retry-start').click();
  await page.getByTestId('welcome').waitFor();
  assert.equal(await page.getByTestId('start-failure').isVisible(), false);
  await t.finish();
});

test('without the program\'s bridge the page says so and keeps working', async () => {
  const t = await openPage(env, { withBridge: false });
  const { page } = t;
  const message = 'A ligação com o programa não está disponível. Abra esta página pelo programa Tolvane.';
  assert.equal(await text(page.getByTestId('start-failure-text')), message);
  await eventually(async () => assert.equal(await page.getByTestId('update-detail').textContent(), message));
  await page.getByTestId('check').click();
  await eventually(async () =>
    assert.equal(await text(page.locator('[data-testid="notice"][data-channel="check"] [data-testid="notice-text"]')), message),
  );
  await t.finish();
});
