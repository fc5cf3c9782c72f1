// Store visits: the buttons open the shop asked for, the page keeps its navigation and "Fechar
// loja" inside the strips the program's store panel leaves uncovered, window.storeState brings
// the list back with the program's notice, and failures to open are shown as returned.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, openPage, eventually, text, screenshot } from './harness.mjs';
import * as f from './fixtures.mjs';

const env = useBrowser();

const handlers = (over = {}) =>
  f.baseHandlers({
    initialize: f.initPayload({ lastScan: f.restoredScan() }),
    open_store: { ok: true },
    close_store: true,
    ...over,
  });
const row = (page, code) => page.locator(`[data-testid="row"][data-code="${code}"]`);
const storeNotice = (page) => page.locator('[data-testid="notice"][data-channel="store"] [data-testid="notice-text"]');
const focused = (page) => page.evaluate(() => document.activeElement?.dataset.testid + ':' + (document.activeElement?.dataset.code || ''));

// Every visible control of the page during a visit lies wholly inside the uncovered strips.
async function outsidePanel(page, { left, top, right }) {
  return page.evaluate(
    ({ left, top, right }) => {
      const width = window.innerWidth;
      const covered = [];
      for (const el of document.querySelectorAll('button, input, a[href]')) {
        const box = el.getBoundingClientRect();
        if (box.width === 0 || box.height === 0 || el.closest('[hidden]')) continue;
        const inLeft = box.right <= left + 0.5;
        const inTop = box.bottom <= top + 0.5;
        const inRight = box.left >= width - right - 0.5;
        const offScreen = box.bottom <= 0 || box.top >= window.innerHeight || box.right <= 0 || box.left >= width;
        if (!inLeft && !inTop && !inRight && !offScreen) covered.push(el.dataset.testid || el.id || el.textContent.trim());
      }
      return covered;
    },
    { left, top, right },
  );
}

test('open a store, keep navigation in the strips, close it with "Fechar loja"', async () => {
  const t = await openPage(env, { handlers: handlers() });
  const { page, host } = t;
  const opener = row(page, 'EP06').getByTestId('store-orlim');
  assert.equal(await opener.getAttribute('aria-label'), 'Loja ORLIM R$ 149,90: The Sims 4 Rumo à Fama');
  await opener.click();
  await page.getByTestId('store-bar').waitFor();
  assert.deepEqual(host.callsOf('open_store'), [['EP06', 'orlim']]);
  assert.equal(await text(page.getByTestId('store-title')), 'ORLIM | The Sims 4 Rumo à Fama');
  assert.equal(await text(page.getByTestId('store-price')), 'R$ 149,90');
  assert.equal(await text(page.getByTestId('visit-saving')), 'Economize R$ 50,00 em relação ao preço EA informado.');
  assert.equal(await focused(page), 'close-store:');
  assert.equal(await page.getByTestId('results').isVisible(), false);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.store), 'orlim');
  for (const id of ['close-store', 'check', 'more-options', 'export', 'support', 'mute', 'visit-orlim', 'visit-ea']) {
    assert.equal(await page.getByTestId(id).isVisible(), true, id);
  }
  assert.deepEqual(await outsidePanel(page, { left: 248, top: 94, right: 24 }), []);
  await screenshot(page, 'store');

  // The other shop of the same pack, from the visit card.
  await page.getByTestId('visit-ea').click();
  await eventually(async () => assert.equal(await text(page.getByTestId('store-title')), 'EA | The Sims 4 Rumo à Fama'));
  assert.deepEqual(host.callsOf('open_store')[1], ['EP06', 'ea']);
  assert.equal(await text(page.getByTestId('store-price')), 'R$ 199,90');

  await page.getByTestId('close-store').click();
  await page.getByTestId('results').waitFor();
  assert.equal(host.callsOf('close_store').length, 1);
  assert.equal(await page.getByTestId('store-bar').isVisible(), false);
  assert.equal(await focused(page), 'store-orlim:EP06', 'focus returns to the button that opened the visit');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.store), undefined);

  // Escape closes a visit too, and a check started during a visit closes it first.
  await row(page, 'GP05').getByTestId('store-ea').click();
  await page.getByTestId('store-bar').waitFor();
  await page.keyboard.press('Escape');
  await page.getByTestId('results').waitFor();
  assert.equal(host.callsOf('close_store').length, 2);
  await t.finish();
});

test('window.storeState reports a failed visit: notice shown, list back, no second close', async () => {
  const t = await openPage(env, { handlers: handlers() });
  const { page, host } = t;
  const failures = [
    // The two scripts the program runs, in its own text forms.
    'window.storeState({"stage":"error","detail":"Não foi possível carregar a loja. Verifique a conexão e tente novamente."})',
    'window.storeState({stage:"error",detail:"A loja demorou para responder."})',
  ];
  for (const script of failures) {
    await row(page, 'GP05').getByTestId('store-ea').click();
    await page.getByTestId('store-bar').waitFor();
    // Other stages are no failure and change nothing.
    await page.evaluate('window.storeState({stage:"loaded",detail:""})');
    assert.equal(await page.getByTestId('store-bar').isVisible(), true);
    const notes = await page.evaluate(() => window.__notes);
    await page.evaluate(script);
    await page.getByTestId('results').waitFor();
    const detail = script.match(/detail"?:"([^"]+)"/)[1];
    assert.equal(await storeNotice(page).textContent(), detail);
    assert.equal(await page.getByTestId('store-bar').isVisible(), false);
    assert.ok((await page.evaluate(() => window.__notes)) > notes);
  }
  assert.equal(host.callsOf('close_store').length, 0, 'the program has already closed its panel');
  await t.finish();
});

test('a store that cannot be opened shows the program\'s text and stays on the list', async () => {
  const t = await openPage(env, {
    handlers: handlers({ open_store: { error: 'O endereço inicial deve pertencer a uma das lojas configuradas.' } }),
  });
  const { page } = t;
  await row(page, 'EP07').getByTestId('store-orlim').click();
  await eventually(async () =>
    assert.equal(await storeNotice(page).textContent(), 'O endereço inicial deve pertencer a uma das lojas configuradas.'),
  );
  assert.equal(await page.getByTestId('store-bar').isVisible(), false);
  assert.equal(await focused(page), 'store-orlim:EP07');
  await t.finish();
});

test('at 200 % zoom of the smallest window the visit bar and navigation still clear the panel', async () => {
  // 980 × 620 at 200 %: 490 × 310 CSS pixels; the strips shrink to 124, 47 and 12.
  const t = await openPage(env, {
    handlers: handlers(),
    viewport: { width: 490, height: 310 },
    deviceScaleFactor: 2,
  });
  const { page, host } = t;
  const opener = row(page, 'EP07').getByTestId('store-orlim');
  await opener.scrollIntoViewIfNeeded();
  await opener.click();
  await page.getByTestId('store-bar').waitFor();
  assert.deepEqual(await outsidePanel(page, { left: 124, top: 47, right: 12 }), []);
  for (const id of ['close-store', 'check']) assert.equal(await page.getByTestId(id).isVisible(), true, id);
  await page.getByTestId('close-store').click();
  await eventually(async () => assert.equal(host.callsOf('close_store').length, 1));
  await page.getByTestId('results').waitFor();
  await t.finish();
});
