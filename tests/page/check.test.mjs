// The check and what follows it: the busy state, the choice among installations, the manual
// pick, every error as the program wrote it, the unsaved-result hint, filters and search, export.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, openPage, eventually, text, reject, deferred } from './harness.mjs';
import * as f from './fixtures.mjs';

const env = useBrowser();

const restored = () => f.baseHandlers({ initialize: f.initPayload({ lastScan: f.restoredScan() }) });
const notice = (page, channel) => page.locator(`[data-testid="notice"][data-channel="${channel}"]`);
const visibleCodes = (page) =>
  page.locator('[data-testid="row"]:visible').evaluateAll((rows) => rows.map((r) => r.dataset.code));

test('a running check shows its busy state and cannot be started twice', async () => {
  const pending = deferred();
  const t = await openPage(env, { handlers: f.baseHandlers({ scan_collection: () => pending.promise }) });
  const { page, host } = t;
  const check = page.getByTestId('check');
  await check.click();
  await eventually(async () => assert.equal(await check.getAttribute('aria-disabled'), 'true'));
  assert.equal(await text(check), 'Verificando…');
  assert.equal(await page.getByTestId('busy').isVisible(), true);
  assert.equal(await page.locator('#main').getAttribute('aria-busy'), 'true');
  // Pressed again while busy (force: the button is aria-disabled, which Playwright respects).
  await check.click({ force: true });
  await page.getByTestId('welcome-check').click({ force: true });
  pending.resolve(f.scanResult());
  await page.waitForSelector('html[data-check-state="done"]');
  assert.equal(host.callsOf('scan_collection').length, 1);
  assert.equal(await check.getAttribute('aria-disabled'), 'false');
  assert.equal(await text(check), 'Verificar coleção');
  assert.equal(await page.getByTestId('busy').isVisible(), false);
  await t.finish();
});

test('several installations: the chooser lists them and checks the one picked', async () => {
  const t = await openPage(env, {
    handlers: f.baseHandlers({
      scan_collection: (manual, path) =>
        path === undefined ? { installations: [f.INSTALL, f.STEAM] } : f.scanResult({ path }),
    }),
  });
  const { page, host } = t;
  const chooser = page.getByTestId('installation-chooser');
  await page.getByTestId('check').click();
  await chooser.waitFor();
  const options = chooser.getByTestId('installation-option');
  assert.deepEqual(await options.evaluateAll((b) => b.map((x) => x.dataset.path)), [f.INSTALL, f.STEAM]);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.path), f.INSTALL);

  // Escape leaves the choice without checking anything.
  await page.keyboard.press('Escape');
  await chooser.waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'check');
  assert.equal(host.callsOf('scan_collection').length, 1);

  await page.getByTestId('check').click();
  await options.nth(1).click();
  await page.waitForSelector('html[data-rows-painted="1"][data-rows-complete="1"]');
  assert.deepEqual(host.callsOf('scan_collection'), [[], [], [false, f.STEAM]]);
  assert.equal(await text(page.getByTestId('install-path')), f.STEAM);
  await t.finish();
});

test('the installation chooser is a radio group: the arrows move the choice, Enter checks it, each entry says where it is', async () => {
  const ORIGIN = 'C:\\Program Files (x86)\\Origin Games\\The Sims 4';
  const OTHER = 'E:\\Jogos\\The Sims 4';
  const BY_HAND = 'F:\\Backup\\The Sims 4';
  const found = [f.INSTALL, f.STEAM, ORIGIN, OTHER, BY_HAND];
  const t = await openPage(env, {
    handlers: f.baseHandlers({
      scan_collection: (manual, path) => {
        if (manual === true) return f.scanResult({ path: BY_HAND });
        return path === undefined ? { installations: found } : f.scanResult({ path });
      },
    }),
  });
  const { page, host } = t;
  // The last check was of a folder picked by hand.
  await page.getByTestId('welcome-manual').click();
  await page.waitForSelector('html[data-checks-answered="1"][data-rows-complete="1"]');
  await page.getByTestId('more-options').click();
  await page.getByTestId('choose-installation').click();
  const chooser = page.getByTestId('installation-chooser');
  await chooser.waitFor();
  const group = chooser.locator('[role="radiogroup"]');
  assert.equal(await group.count(), 1);
  const options = group.locator('[role="radio"]');
  const places = await options.evaluateAll((all) => all.map((o) => [o.dataset.path, o.querySelector('.chooser-index').textContent]));
  assert.deepEqual(places, [
    [f.INSTALL, 'Pasta da EA app'],
    [f.STEAM, 'Biblioteca da Steam'],
    [ORIGIN, 'Pasta do Origin'],
    [OTHER, 'Outra pasta'],
    [BY_HAND, 'Pasta escolhida à mão · escolhida da última vez'],
  ]);
  const checked = () => options.evaluateAll((all) => all.filter((o) => o.getAttribute('aria-checked') === 'true').map((o) => o.dataset.path));
  const focusedPath = () => page.evaluate(() => document.activeElement.dataset.path);
  assert.deepEqual(await checked(), [BY_HAND]);
  assert.equal(await focusedPath(), BY_HAND);
  // One Tab stop: the selected entry.
  assert.deepEqual(await options.evaluateAll((all) => all.map((o) => o.tabIndex)), [-1, -1, -1, -1, 0]);
  for (const [key, path] of [['ArrowDown', f.INSTALL], ['ArrowDown', f.STEAM], ['ArrowUp', f.INSTALL], ['End', BY_HAND], ['Home', f.INSTALL], ['ArrowRight', f.STEAM]]) {
    await page.keyboard.press(key);
    assert.deepEqual(await checked(), [path], key);
    assert.equal(await focusedPath(), path, key);
  }
  assert.equal(host.callsOf('scan_collection').length, 2, 'moving the choice checks nothing');
  await page.keyboard.press('Enter');
  await page.waitForSelector('html[data-checks-answered="3"]');
  assert.deepEqual(host.callsOf('scan_collection').at(-1), [false, f.STEAM]);
  assert.equal(await chooser.isVisible(), false);
  await t.finish();
});

test('"Mais opções" → "Selecionar instalação" asks for the folder picker; a cancelled pick changes nothing', async () => {
  const t = await openPage(env, { handlers: { ...restored(), scan_collection: { cancelled: true } } });
  const { page, host } = t;
  const before = await visibleCodes(page);
  assert.equal(await page.getByTestId('select-installation').isVisible(), false);
  await page.getByTestId('more-options').click();
  assert.equal(await page.getByTestId('more-options').getAttribute('aria-expanded'), 'true');
  await page.getByTestId('select-installation').click();
  await eventually(async () =>
    assert.equal(await text(notice(page, 'check').getByTestId('notice-text')), 'Nenhuma pasta foi escolhida. Nada foi alterado.'),
  );
  assert.deepEqual(host.callsOf('scan_collection'), [[true]]);
  assert.deepEqual(await visibleCodes(page), before);
  assert.equal(await text(page.getByTestId('last-check')), 'Última verificação: 5 de março de 2024 às 11:07');
  await t.finish();
});

test('every failure of a check is shown exactly as the program returned it', async () => {
  const answers = [
    { error: 'Não encontramos o jogo automaticamente. Abra Mais opções e escolha Selecionar instalação.' },
    { error: 'Instalação não encontrada na busca atual. Use Selecionar instalação.' },
    { error: 'A pasta "<b>D:\\Jogos</b>" não é uma instalação do The Sims 4.' },
    reject('A janela não respondeu.'),
  ];
  let next = 0;
  const t = await openPage(env, { handlers: { ...restored(), scan_collection: () => answers[next++] } });
  const { page } = t;
  const rowsBefore = await visibleCodes(page);
  for (const answer of answers) {
    const expected = answer.error ?? answer.message;
    const notes = await page.evaluate(() => window.__notes);
    await page.getByTestId('check').click();
    await eventually(async () => assert.equal(await notice(page, 'check').getByTestId('notice-text').textContent(), expected));
    assert.equal(await notice(page, 'check').count(), 1, 'a new failure replaces the last one');
    assert.equal(await notice(page, 'check').getAttribute('role'), 'alert');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.checkState), 'error');
    assert.ok((await page.evaluate(() => window.__notes)) > notes, 'an error plays its sound');
  }
  assert.equal(await notice(page, 'check').locator('b').count(), 0);
  assert.deepEqual(await visibleCodes(page), rowsBefore, 'the shown result stays');
  await t.finish();
});

test('the words a player reads: export waits for a result, one installation is said, a refused folder is named, support is not said to be open', async () => {
  const picked = 'C:\\Users\\Ana\\Documents\\Electronic Arts\\The Sims 4';
  const refusal = 'Selecione a pasta de instalação que contém Game e Data. A pasta de Documentos não é a instalação do jogo.';
  const t = await openPage(env, {
    handlers: f.baseHandlers({
      export_csv: { path: 'C:\\colecao.csv' },
      open_support: { ok: true },
      scan_collection: (manual) => (manual === true ? { error: refusal, path: picked } : f.scanResult()),
    }),
  });
  const { page, host } = t;
  // Before any result there is nothing to export.
  assert.equal(await page.getByTestId('export').getAttribute('aria-disabled'), 'true');
  // (Forced: a player can still click it, and nothing may happen.)
  await page.getByTestId('export').click({ force: true });
  assert.equal(host.callsOf('export_csv').length, 0);

  // A folder picked by hand and refused: the program's fixed message, and the folder named beside it.
  await page.getByTestId('welcome-manual').click();
  await notice(page, 'check').waitFor();
  assert.equal(await notice(page, 'check').getByTestId('notice-text').textContent(), refusal);
  assert.equal(await notice(page, 'check').getByTestId('notice-detail').textContent(), `Pasta escolhida: ${picked}`);

  await page.getByTestId('welcome-check').click();
  await page.waitForSelector('html[data-checks-answered="2"][data-rows-complete="1"]');
  assert.equal(await page.getByTestId('export').getAttribute('aria-disabled'), 'false');
  await page.getByTestId('export').click();
  await eventually(() => assert.equal(host.callsOf('export_csv').length, 1));

  // "Trocar instalação" when the program finds only one: it says so instead of leaving the player waiting.
  await page.getByTestId('more-options').click();
  await page.getByTestId('choose-installation').click();
  await page.waitForSelector('html[data-checks-answered="3"]');
  assert.match(await notice(page, 'check').getByTestId('notice-text').textContent(), /^Só há uma instalação do The Sims 4 neste computador/);

  // The system took the support address; the page does not claim a browser opened it.
  await page.getByTestId('support').click();
  await notice(page, 'support').waitFor();
  const said = await text(notice(page, 'support'));
  assert.doesNotMatch(said, /foi aberto/);
  assert.match(said, /entregue ao navegador.*Se nenhuma página abrir, acesse https:\/\/www\.orlimgames\.com\.br\/atendimento/);
  await t.finish();
});

test('a result that could not be saved says it will not be remembered', async () => {
  let saved = false;
  const t = await openPage(env, { handlers: f.baseHandlers({ scan_collection: () => f.scanResult({ saved }) }) });
  const { page } = t;
  const hint = page.getByTestId('saved-hint');
  await page.getByTestId('check').click();
  await hint.waitFor();
  assert.match(await text(hint), /não será lembrado na próxima vez que você abrir o programa/);
  saved = true;
  await page.getByTestId('check').click();
  await hint.waitFor({ state: 'hidden' });
  await t.finish();
});

test('filters by status and category, search by name or code, counts per status and category', async () => {
  const t = await openPage(env, { handlers: { ...restored(), scan_collection: () => f.scanResult() } });
  const { page } = t;
  const statusChip = (s) => page.locator(`[data-testid="status-filter"][data-value="${s}"]`);
  const categoryChip = (c) => page.locator(`[data-testid="category-filter"][data-value="${c}"]`);
  const count = async (chip) => Number(await text(chip.getByTestId('count')));
  const rows = f.restoredScan().rows;
  const expect = (pred) => rows.filter(pred).map((r) => r.code);

  assert.equal(await count(statusChip('')), rows.length);
  assert.equal(await count(statusChip('Não encontrado')), expect((r) => r.status === 'Não encontrado').length);
  assert.equal(await count(statusChip('Arquivos encontrados')), expect((r) => r.status === 'Arquivos encontrados').length);
  assert.equal(await count(categoryChip('Kit')), 57);
  assert.equal(await count(categoryChip('Pacote de Jogo')), 12);

  await statusChip('Não encontrado').click();
  assert.equal(await statusChip('Não encontrado').getAttribute('aria-pressed'), 'true');
  assert.deepEqual(await visibleCodes(page), expect((r) => r.status === 'Não encontrado'));
  await categoryChip('Kit').click();
  const missingKits = expect((r) => r.status === 'Não encontrado' && r.category === 'Kit');
  assert.deepEqual(await visibleCodes(page), missingKits);
  assert.equal(await text(page.getByTestId('visible-count')), `Mostrando ${missingKits.length} de ${rows.length} pacotes do catálogo`);

  // A second press on an active filter lets it go.
  await statusChip('Não encontrado').click();
  await categoryChip('Kit').click();
  assert.equal((await visibleCodes(page)).length, rows.length);

  const search = page.getByTestId('search');
  await search.fill('gp0');
  assert.deepEqual(await visibleCodes(page), expect((r) => /^GP0/.test(r.code)));
  await search.fill('ESTACOES'); // no accents, any case: finds "Estações"
  assert.deepEqual(await visibleCodes(page), ['EP05']);
  await search.fill('vampiros');
  assert.deepEqual(await visibleCodes(page), ['GP04']);

  await search.fill('nada-com-isso');
  assert.equal(await page.getByTestId('empty-filter').isVisible(), true);
  await page.getByTestId('clear-filters').click();
  assert.equal(await search.inputValue(), '');
  assert.equal((await visibleCodes(page)).length, rows.length);

  // Only "Fora do catálogo": a restored check has no folders apart, and SP81, which the catalogue
  // has gained since, stays among the catalogue's packs.
  await statusChip('Fora do catálogo').click();
  assert.deepEqual(await visibleCodes(page), ['SP81']);
  assert.equal(await page.getByTestId('rows').isVisible(), true);
  assert.equal(await page.getByTestId('outside-section').isVisible(), false);

  // A filter still set when a new result comes applies to all its rows, also those put in after
  // the first paint.
  await statusChip('Não encontrado').click();
  await page.getByTestId('check').click();
  await page.waitForSelector('html[data-check-state="done"][data-rows-complete="1"]');
  const fresh = f.scanResult().rows.filter((r) => r.status === 'Não encontrado').map((r) => r.code);
  assert.ok(fresh.length > 20);
  assert.deepEqual(await visibleCodes(page), fresh);
  await t.finish();
});

test('export shows the saved path, or the failure as returned; a cancelled dialog says nothing', async () => {
  const answers = [
    { path: 'C:\\Users\\Ana\\Documents\\colecao-sims4.csv' },
    { error: 'Faça uma verificação primeiro.' },
    { cancelled: true },
    reject('Acesso negado: C:\\Users\\Ana\\Documents\\colecao-sims4.csv'),
  ];
  let next = 0;
  const t = await openPage(env, { handlers: { ...restored(), export_csv: () => answers[next++] } });
  const { page, host } = t;
  const exported = notice(page, 'export');
  await page.getByTestId('export').click();
  await eventually(async () => assert.equal(await exported.getAttribute('data-kind'), 'success'));
  assert.equal(await text(exported.locator('.notice-title')), 'Planilha salva em:');
  assert.equal(await exported.getByTestId('notice-text').textContent(), 'C:\\Users\\Ana\\Documents\\colecao-sims4.csv');

  await page.getByTestId('export').click();
  await eventually(async () => assert.equal(await exported.getAttribute('data-kind'), 'error'));
  assert.equal(await exported.getByTestId('notice-text').textContent(), 'Faça uma verificação primeiro.');

  await page.getByTestId('export').click();
  await eventually(async () => assert.equal(await exported.count(), 0));

  await page.getByTestId('export').click();
  await eventually(async () =>
    assert.equal(await exported.getByTestId('notice-text').textContent(), 'Acesso negado: C:\\Users\\Ana\\Documents\\colecao-sims4.csv'),
  );
  assert.equal(host.callsOf('export_csv').length, 4);
  assert.deepEqual(host.callsOf('export_csv')[0], []);
  await t.finish();
});
