// The shipped page through the Windows window's channel (webview2.mjs): start-up, a check, replies
// that belong to no call of the document, a reload with calls pending, a frame of the page's own
// origin, a store visit's notices and the update banners.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, eventually, text, deferred, reject, screenshot } from '../harness.mjs';
import * as f from '../fixtures.mjs';
import { pageFacts, openWindowsPage } from './webview2.mjs';

const facts = pageFacts();
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const open = (options) => openWindowsPage(browser, facts, options);
const row = (page, code) => page.locator(`[data-testid="row"][data-code="${code}"]`);
const rowCount = (page) => page.locator('[data-testid="rows"] > [data-testid="row"]').count();
const checkNotice = (page) => page.locator('[data-testid="notice"][data-channel="check"] [data-testid="notice-text"]');
const dataset = (page, name) => page.evaluate((n) => document.documentElement.dataset[n], name);

// Lets whatever the page does with a delivered message happen before the test looks: the
// message event and the promise jobs it starts run before the next task.
const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));

test('start-up: the shipped page at the Windows origin reaches its ready state through the channel', async () => {
  const t = await open({ handlers: f.baseHandlers({ initialize: f.initPayload({ lastScan: f.restoredScan() }) }) });
  const { page, view, host } = t;
  assert.equal(await page.evaluate(() => location.origin), facts.origin);
  assert.ok(!facts.host.endsWith('.local'), 'the page host is not under .local');
  assert.equal(await dataset(page, 'platform'), 'windows');
  assert.match(await page.evaluate(() => getComputedStyle(document.body).fontFamily), /^"Segoe UI", sans-serif$/);
  await page.waitForSelector('html[data-rows-painted="1"][data-rows-complete="1"]');
  assert.equal(await rowCount(page), f.catalog.packs.length);
  assert.equal(await text(page.getByTestId('last-check')), 'Última verificação: 5 de março de 2024 às 11:07');
  // One start-up payload, asked for from the head; every call went as text from the top document,
  // with an id the program's protocol takes (an integer that JSON keeps exactly) and no id twice.
  assert.equal(host.callsOf('initialize').length, 1);
  assert.deepEqual(view.unheard, []);
  const ids = view.requests.map((r) => r.id);
  assert.ok(ids.length >= 2, `calls: ${view.requests.map((r) => r.method)}`);
  assert.ok(ids.every(Number.isSafeInteger), `ids: ${ids}`);
  assert.equal(new Set(ids).size, ids.length);
  // The page cannot swap the channel it was given.
  assert.equal(
    await page.evaluate(() => {
      const given = window.tolvane;
      try {
        window.tolvane = { call: () => Promise.resolve('falso') };
      } catch {
        // refused in strict code
      }
      return window.tolvane === given && Object.isFrozen(given);
    }),
    true,
  );
  await t.finish();
});

test('a check: its call and its rows, and a failed call shows the text the program gave', async () => {
  const answers = [f.scanResult(), reject('A janela não respondeu.')];
  const t = await open({ handlers: f.baseHandlers({ scan_collection: () => answers.shift() }) });
  const { page, host } = t;
  await page.getByTestId('welcome-check').click();
  await page.waitForSelector('html[data-rows-painted="1"][data-rows-complete="1"]');
  assert.deepEqual(host.callsOf('scan_collection'), [[]]);
  assert.equal(await rowCount(page), f.catalog.packs.length);
  assert.equal(await text(row(page, 'EP01').getByTestId('row-status')), 'Arquivos encontrados');
  assert.equal(await text(row(page, 'EP05').getByTestId('row-status')), 'Pasta sem confirmação');
  assert.equal(await text(page.getByTestId('install-path')), f.INSTALL);
  // The page in its Windows font stack, for the README (docs/windows-page.png).
  await screenshot(page, 'windows-page');

  await page.getByTestId('check').click();
  await eventually(async () => assert.equal(await text(checkNotice(page)), 'A janela não respondeu.'));
  assert.equal(await rowCount(page), f.catalog.packs.length, 'the shown result stays');
  await t.finish();
});

test('replies that answer no call of this document are ignored, and the call still gets its own', async () => {
  const pending = deferred();
  const t = await open({ handlers: f.baseHandlers({ scan_collection: () => pending.promise }) });
  const { page, view } = t;
  await page.getByTestId('welcome-check').click();
  await eventually(() => assert.equal(view.requests.at(-1)?.method, 'scan_collection'));
  const { id } = view.requests.at(-1);
  const rows = f.scanResult();
  const bogus = [
    'não é JSON',
    '',
    'null',
    '[]',
    JSON.stringify({ ok: true, result: rows }),
    JSON.stringify({ id: null, ok: false, error: 'Mensagem inválida da página.' }),
    JSON.stringify({ id: String(id), ok: true, result: rows }),
    JSON.stringify({ id: id + 1, ok: true, result: rows }),
    JSON.stringify({ id: 1, ok: true, result: rows }),
    // The same counter under another document's token.
    JSON.stringify({ id: id + 2 ** 21, ok: true, result: rows }),
    JSON.stringify({ id: id - 2 ** 21, ok: false, error: 'de outro documento' }),
  ];
  for (const message of bogus) await view.postWebMessageAsString(message);
  await settle(page);
  assert.equal(await dataset(page, 'checkState'), 'busy', 'nothing settled the pending check');
  assert.equal(await rowCount(page), 0);

  pending.resolve(rows);
  await page.waitForSelector('html[data-check-state="done"][data-rows-complete="1"]');
  assert.equal(await rowCount(page), f.catalog.packs.length);
  // The same reply again settles nothing: the call is over.
  const answered = await dataset(page, 'checksAnswered');
  await view.postWebMessageAsString(view.posted.at(-1));
  await settle(page);
  assert.equal(await dataset(page, 'checksAnswered'), answered);
  await t.finish();
});

test('a reload with calls pending: no reply of the old document settles a call of the new one', async () => {
  // The first start's payload is slow; the window is reloaded (F5) meanwhile, and the new document
  // asks again. Each answer is held until the test lets it go.
  const starts = [deferred(), deferred()];
  const scans = [deferred(), deferred()];
  let start = 0;
  let scan = 0;
  const t = await open({
    wait: false,
    handlers: f.baseHandlers({
      initialize: () => (start < starts.length ? starts[start++].promise : f.initPayload()),
      scan_collection: () => scans[scan++].promise,
    }),
  });
  const { page, view, host } = t;
  await eventually(() => assert.equal(host.callsOf('initialize').length, 1));
  const first = await t.documentName();
  await page.reload();
  await eventually(() => assert.equal(host.callsOf('initialize').length, 2));
  const second = await t.documentName();
  assert.notEqual(second, first);

  // The old document's payload (a restored check) arrives in the new document.
  const repliedTo = (id) => view.posted.some((reply) => JSON.parse(reply).id === id);
  const firstStart = view.requests.find((r) => r.method === 'initialize' && r.document === first).id;
  starts[0].resolve(f.initPayload({ lastScan: f.restoredScan() }));
  await eventually(() => assert.ok(repliedTo(firstStart)));
  await settle(page);
  assert.equal(await dataset(page, 'pageReady'), undefined, 'the new document is still waiting for its own payload');
  starts[1].resolve(f.initPayload());
  await page.waitForSelector('html[data-page-ready="1"]');
  assert.equal(await page.getByTestId('welcome').isVisible(), true, 'the new document shows its own payload: no check yet');
  assert.equal(await rowCount(page), 0);

  // A check running across a reload: its answer reaches a document whose own check is pending.
  await page.getByTestId('welcome-check').click();
  await eventually(() => assert.equal(host.callsOf('scan_collection').length, 1));
  await page.reload();
  await page.waitForSelector('html[data-page-ready="1"]');
  const third = await t.documentName();
  await page.getByTestId('welcome-check').click();
  await eventually(() => assert.equal(host.callsOf('scan_collection').length, 2));
  const firstScan = view.requests.find((r) => r.method === 'scan_collection').id;
  scans[0].resolve(f.scanResult({ path: f.STEAM }));
  await eventually(() => assert.ok(repliedTo(firstScan)));
  await settle(page);
  assert.equal(await dataset(page, 'checkState'), 'busy', "the old document's check did not settle this one");
  scans[1].resolve(f.scanResult());
  await page.waitForSelector('html[data-check-state="done"][data-rows-complete="1"]');
  assert.equal(await text(page.getByTestId('install-path')), f.INSTALL);

  // No two documents ever used the same call id.
  const documents = [...new Set(view.requests.map((r) => r.document))];
  assert.deepEqual(documents, [first, second, third]);
  const used = documents.map((d) => view.idsOf(d));
  const all = used.flat();
  assert.equal(new Set(all).size, all.length, `ids per document: ${JSON.stringify(used)}`);
  await t.finish();
});

test("a frame of the page's own origin has no channel to the program", async () => {
  const t = await open({ handlers: f.baseHandlers() });
  const { page, view, host } = t;
  const calls = host.calls.length;
  await page.evaluate((src) => {
    const frame = document.createElement('iframe');
    frame.src = src;
    frame.title = 'quadro de teste';
    document.body.append(frame);
  }, `${facts.origin}/index.html?quadro=1`);
  const frame = await eventually(() => {
    const found = page.frames().find((candidate) => candidate.url().includes('quadro=1'));
    assert.ok(found, 'the frame loaded');
    return found;
  });
  await frame.waitForLoadState();
  // Its own page reports the missing channel at once instead of waiting for an answer forever.
  const answer = await frame.evaluate(() =>
    Promise.race([
      window.tolvane.call('initialize').then(
        () => 'respondida',
        (error) => error.message,
      ),
      new Promise((resolve) => setTimeout(() => resolve('sem resposta'), 2000)),
    ]),
  );
  assert.equal(answer, 'Canal do programa indisponível.');
  assert.deepEqual(view.unheard, [], 'the frame posted nothing');
  assert.equal(host.calls.length, calls, 'the program heard no call from the frame');
  await t.finish();
});

test("a store visit: window.storeState's stages, and the program's two notices", async () => {
  const t = await open({
    handlers: f.baseHandlers({
      initialize: f.initPayload({ lastScan: f.restoredScan() }),
      open_store: { ok: true },
      close_store: true,
    }),
  });
  const { page, view, host } = t;
  const storeNotice = page.locator('[data-testid="notice"][data-channel="store"] [data-testid="notice-text"]');
  const notices = [
    [facts.store_failed_notice, 'Não foi possível carregar a loja. Verifique a conexão e tente novamente.'],
    [facts.store_timeout_notice, 'A loja demorou para responder.'],
  ];
  for (const [script, shown] of notices) {
    await row(page, 'EP06').getByTestId('store-orlim').click();
    await page.getByTestId('store-bar').waitFor();
    // The stages the store process writes before the end leave the visit as it is.
    for (const stage of ['attached', 'loaded']) {
      await view.executeScript(`window.storeState({stage:${JSON.stringify(stage)},detail:"The Sims 4"})`);
      assert.equal(await page.getByTestId('store-bar').isVisible(), true, stage);
    }
    await view.executeScript(script);
    await page.getByTestId('results').waitFor();
    assert.equal(await text(storeNotice), shown);
    assert.equal(await page.getByTestId('store-bar').isVisible(), false);
  }
  assert.deepEqual(host.callsOf('open_store'), [['EP06', 'orlim'], ['EP06', 'orlim']]);
  // "Fechar loja" asks the program to close the visit.
  await row(page, 'GP05').getByTestId('store-ea').click();
  await page.getByTestId('store-bar').waitFor();
  await page.getByTestId('close-store').click();
  await page.getByTestId('results').waitFor();
  assert.equal(host.callsOf('close_store').length, 1);
  await t.finish();
});

test('the update banners: an offer, its download with progress, the install; a failed check', async () => {
  let progress = { phase: 'idle', percent: 0 };
  const download = deferred();
  const t = await open({
    handlers: f.baseHandlers({
      check_updates: f.updateOffer(),
      update_progress: () => progress,
      download_update: () => download.promise,
      install_update: { ok: true },
    }),
  });
  const { page, host } = t;
  await page.getByTestId('update-banner').waitFor();
  assert.equal(await text(page.locator('#update-title')), 'Nova versão 1.2.0 disponível');
  assert.deepEqual(await page.getByTestId('update-notes').locator('li').allTextContents(), f.updateOffer().notes);
  await page.getByTestId('update-download').click();
  progress = { phase: 'downloading', percent: 42 };
  await eventually(async () => assert.equal(await text(page.getByTestId('update-percent')), '42%'));
  progress = { phase: 'ready', percent: 100 };
  download.resolve({ ok: true, version: '1.2.0' });
  await page.getByTestId('update-install').click();
  await eventually(async () =>
    assert.equal(
      await text(page.getByTestId('update-message')),
      'O instalador foi iniciado. O Tolvane vai fechar em instantes para concluir a atualização.',
    ),
  );
  assert.equal(host.callsOf('install_update').length, 1);
  await t.finish();

  const failed = await open({
    handlers: f.baseHandlers({
      check_updates: { current: '1.0.0', error: 'Não foi possível consultar o canal de atualizações. Verifique a conexão ou tente mais tarde.' },
    }),
  });
  const status = failed.page.getByTestId('update-status');
  await eventually(async () => assert.equal(await text(status.locator('.update-status-line')), 'Não foi possível procurar atualizações agora.'));
  assert.equal(await failed.page.getByTestId('update-banner').isVisible(), false);
  await failed.finish();
});
