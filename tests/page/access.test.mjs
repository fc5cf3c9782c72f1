// Sound and its saved preference, support, and access: a keyboard-only run with a visible focus,
// an axe-core audit of the main states, and the smallest window at 100 % and 200 % zoom.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { useBrowser, openPage, eventually, text, reject, tabTo, focusVisible } from './harness.mjs';
import * as f from './fixtures.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const env = useBrowser();
const restored = (over = {}) => f.baseHandlers({ initialize: f.initPayload({ lastScan: f.restoredScan() }), ...over });

const notes = (page) => page.evaluate(() => window.__notes);
const notice = (page, channel) => page.locator(`[data-testid="notice"][data-channel="${channel}"]`);

test('sound: the saved preference mutes effects; the toggle saves it and says when it could not', async () => {
  const answers = [{ ok: true }, { ok: false }, { error: 'Preferência inválida.' }];
  const t = await openPage(env, {
    handlers: f.baseHandlers({
      initialize: f.initPayload({ muted: true }),
      scan_collection: () => f.scanResult(),
      set_audio_muted: () => answers.shift(),
    }),
  });
  const { page, host } = t;
  const mute = page.getByTestId('mute');
  assert.equal(await mute.getAttribute('aria-checked'), 'false');
  assert.equal(await text(mute), 'Sons Desligados');
  await page.getByTestId('check').click();
  await page.waitForSelector('html[data-check-state="done"]');
  assert.equal(await notes(page), 0, 'muted: the finished check is silent');

  await mute.click();
  await eventually(async () => assert.deepEqual(host.callsOf('set_audio_muted'), [[false]]));
  assert.equal(await mute.getAttribute('aria-checked'), 'true');
  await page.getByTestId('check').click();
  await eventually(async () => assert.ok((await notes(page)) > 0));

  // Saved in memory only: the new state stays, with a word that it was not saved.
  await mute.click();
  await eventually(async () => assert.equal(await notice(page, 'sound').getAttribute('data-kind'), 'warning'));
  assert.match(await text(notice(page, 'sound')), /não pôde ser salva/);
  assert.equal(await mute.getAttribute('aria-checked'), 'false');

  // Refused: the state goes back and the program's text is shown.
  await mute.click();
  await eventually(async () => assert.equal(await notice(page, 'sound').getByTestId('notice-text').textContent(), 'Preferência inválida.'));
  assert.equal(await mute.getAttribute('aria-checked'), 'false');
  assert.deepEqual(host.callsOf('set_audio_muted'), [[false], [true], [false]]);
  await t.finish();
});

test('support opens through the program; a refusal is shown', async () => {
  const answers = [{ ok: true }, reject('O sistema não abriu o endereço do atendimento.')];
  const t = await openPage(env, { handlers: f.baseHandlers({ open_support: () => answers.shift() }) });
  const { page, host } = t;
  await page.getByTestId('support').click();
  await eventually(async () => assert.equal(await notice(page, 'support').getAttribute('data-kind'), 'info'));
  await page.getByTestId('support').click();
  await eventually(async () =>
    assert.equal(await notice(page, 'support').getByTestId('notice-text').textContent(), 'O sistema não abriu o endereço do atendimento.'),
  );
  assert.equal(host.callsOf('open_support').length, 2);
  await t.finish();
});

test('keyboard only: check, options, search, filter, store visit and back, with a visible focus', async () => {
  const t = await openPage(env, {
    handlers: f.baseHandlers({
      scan_collection: () => f.scanResult(),
      open_store: { ok: true },
      close_store: true,
    }),
  });
  const { page, host } = t;
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'skip-link');
  assert.equal(await page.getByTestId('skip-link').isVisible(), true);

  await tabTo(page, '[data-testid="check"]');
  assert.equal(await focusVisible(page), true);
  await page.keyboard.press('Enter');
  await page.waitForSelector('html[data-rows-painted="1"][data-rows-complete="1"]');

  await tabTo(page, '[data-testid="more-options"]');
  await page.keyboard.press('Space');
  assert.equal(await page.getByTestId('more-options').getAttribute('aria-expanded'), 'true');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'choose-installation');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'select-installation');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'more-options');
  assert.equal(await page.getByTestId('select-installation').isVisible(), false);

  await tabTo(page, '[data-testid="status-filter"][data-value="Não encontrado"]');
  assert.equal(await focusVisible(page), true);
  await page.keyboard.press('Enter');
  await tabTo(page, '[data-testid="search"]', { back: true });
  await page.keyboard.type('ao trabalho');
  assert.deepEqual(
    await page.locator('[data-testid="row"]:visible').evaluateAll((r) => r.map((x) => x.dataset.code)),
    [],
    'EP01 is installed, so status and search together find nothing',
  );
  await page.keyboard.press('Control+A');
  await page.keyboard.type('fama');
  // The list is one Tab stop; the row's stores are to its right.
  await tabTo(page, '[data-testid="row"][data-code="EP06"]');
  assert.equal(await focusVisible(page), true);
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.matches('[data-testid="store-orlim"][data-code="EP06"]')), true);
  assert.equal(await focusVisible(page), true);
  await page.keyboard.press('Enter');
  await page.getByTestId('store-bar').waitFor();
  assert.deepEqual(host.callsOf('open_store'), [['EP06', 'orlim']]);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'close-store');
  assert.equal(await focusVisible(page), true);
  await page.keyboard.press('Enter');
  await page.getByTestId('results').waitFor();
  assert.equal(host.callsOf('close_store').length, 1);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.code), 'EP06');
  await t.finish();
});

const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    const row = e?.closest('[data-testid="row"]');
    return { testid: e?.dataset.testid ?? e?.id ?? '', row: row?.dataset.code ?? null, onRow: e === row };
  });

test('keyboard: the list is one Tab stop, moved with the arrows, Home, End and the page keys; a row\'s controls are to its right', async () => {
  const t = await openPage(env, { viewport: { width: 1366, height: 768 }, handlers: restored({ open_store: { ok: true }, close_store: true }) });
  const { page } = t;
  const codes = f.restoredScan().rows.map((r) => r.code);
  // From the top of the page to the first row: the page's own controls, not a row's.
  await page.locator('body').focus();
  let presses = 0;
  while (!(await focused(page)).onRow) {
    await page.keyboard.press('Tab');
    presses += 1;
    assert.ok(presses < 40, 'the first row is reached within 40 presses of Tab');
  }
  assert.equal((await focused(page)).row, codes[0]);
  assert.ok(await focusVisible(page), 'the row shows its focus');
  // One more Tab leaves the list: no row and no row's control takes it.
  await page.keyboard.press('Tab');
  assert.equal((await focused(page)).row, null, 'Tab leaves the list after one stop');
  await page.keyboard.press('Shift+Tab');
  assert.equal((await focused(page)).row, codes[0]);

  const cases = [
    // key, the row it leads to
    ['ArrowDown', codes[1]],
    ['ArrowDown', codes[2]],
    ['ArrowUp', codes[1]],
    ['End', codes.at(-1)],
    ['Home', codes[0]],
  ];
  for (const [key, code] of cases) {
    await page.keyboard.press(key);
    assert.deepEqual(await focused(page), { testid: 'row', row: code, onRow: true }, key);
  }
  await page.keyboard.press('PageDown');
  const down = (await focused(page)).row;
  assert.ok(codes.indexOf(down) >= 5, `Page Down moves a screenful (to ${down})`);
  assert.ok(await page.locator(`[data-testid="row"][data-code="${down}"]`).evaluate((r) => {
    const b = r.getBoundingClientRect();
    return b.top >= document.getElementById('list-bar').getBoundingClientRect().bottom - 1 && b.bottom <= window.innerHeight + 1;
  }), 'the row reached is scrolled into sight below the list\'s bar');
  await page.keyboard.press('PageUp');
  const up = codes.indexOf((await focused(page)).row);
  assert.ok(up <= codes.indexOf(down) - 3, `Page Up moves back up a screenful (to ${codes[up]})`);

  // The row last reached keeps the Tab stop when the focus comes back.
  await page.keyboard.press('ArrowDown');
  const reached = (await focused(page)).row;
  await page.keyboard.press('Tab');
  await page.keyboard.press('Shift+Tab');
  assert.equal((await focused(page)).row, reached);

  // A missing pack: Enter goes to its first store button, the arrows across, Escape back to the row.
  const sp20 = codes.indexOf('SP20');
  await page.keyboard.press('Home');
  for (let i = 0; i < sp20; i += 1) await page.keyboard.press('ArrowDown');
  assert.equal((await focused(page)).row, 'SP20');
  await page.keyboard.press('Enter');
  assert.deepEqual(await focused(page), { testid: 'store-orlim', row: 'SP20', onRow: false });
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await focused(page), { testid: 'store-ea', row: 'SP20', onRow: false });
  await page.keyboard.press('Escape');
  assert.deepEqual(await focused(page), { testid: 'row', row: 'SP20', onRow: true });

  // The compact view: Space opens the row's details, whose copy button is then to its right.
  await page.getByTestId('view-compact').click();
  const ep05 = page.locator('[data-testid="row"][data-code="EP05"]');
  await ep05.focus();
  await page.keyboard.press('Space');
  assert.equal(await ep05.getByTestId('row-toggle').getAttribute('aria-expanded'), 'true');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await focused(page), { testid: 'copy-evidence', row: 'EP05', onRow: false });
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await focused(page), { testid: 'row', row: 'EP05', onRow: true });

  // A filter that hides the row with the Tab stop gives it to the first row shown.
  await page.getByTestId('search').fill('vampiros');
  await page.getByTestId('search').focus();
  await tabTo(page, '[data-testid="row"]', { max: 60 });
  assert.equal((await focused(page)).row, 'GP04');
  await t.finish();
});

async function audit(page, state) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
  });
  const serious = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(serious, [], `axe-core, ${state}`);
}

test('axe-core finds no serious or critical problem in the main states', async () => {
  const t = await openPage(env, {
    handlers: f.baseHandlers({
      check_updates: f.updateOffer(),
      scan_collection: (manual, path) => (path ? f.scanResult({ saved: false }) : { installations: [f.INSTALL, f.STEAM] }),
      open_store: { ok: true },
      close_store: true,
      // Export waits for a result: the welcome's error notice comes from the support button.
      open_support: { error: 'O sistema não abriu o endereço do atendimento.' },
    }),
  });
  const { page } = t;
  await page.getByTestId('update-banner').waitFor();
  await page.getByTestId('support').click();
  await notice(page, 'support').waitFor();
  await audit(page, 'boas-vindas, atualização e aviso de erro');
  await page.getByTestId('check').click();
  await page.getByTestId('installation-chooser').waitFor();
  await audit(page, 'escolha da instalação');
  await page.getByTestId('installation-option').first().click();
  await page.waitForSelector('html[data-rows-painted="1"][data-rows-complete="1"]');
  await audit(page, 'resultado');
  await page.locator('[data-testid="store-ea"][data-code="EP06"]').click();
  await page.getByTestId('store-bar').waitFor();
  await audit(page, 'loja aberta');
  await t.finish();
});

async function overflow(page) {
  return page.evaluate(() => {
    const wide = [];
    const limit = document.documentElement.clientWidth;
    for (const el of document.querySelectorAll('body *')) {
      const box = el.getBoundingClientRect();
      // The categories' line scrolls sideways: what is past its edge is scrolled to, not cut.
      const scrolledLine = el.parentElement?.closest('.summary-tools .chips');
      if (box.width > 0 && box.right > limit + 1 && !scrolledLine && !el.closest('.sr-only, .clipboard-scratch, .skip-link')) wide.push(el.id || el.className || el.tagName);
    }
    return { scroll: document.documentElement.scrollWidth > limit, wide: wide.slice(0, 5) };
  });
}

test('the smallest window works at 100 % and at 200 % zoom', async () => {
  for (const [viewport, label] of [
    [{ width: 980, height: 620 }, '100 %'],
    [{ width: 490, height: 310 }, '200 %'],
  ]) {
    const t = await openPage(env, {
      viewport,
      deviceScaleFactor: label === '200 %' ? 2 : 1,
      handlers: f.baseHandlers({ initialize: f.initPayload({ lastScan: f.restoredScan() }), scan_collection: () => f.scanResult() }),
    });
    const { page, host } = t;
    assert.deepEqual(await overflow(page), { scroll: false, wide: [] }, label);
    const check = page.getByTestId('check');
    await check.scrollIntoViewIfNeeded();
    await check.click();
    await eventually(async () => assert.equal(host.callsOf('scan_collection').length, 1));
    const first = page.locator('[data-testid="row"]').first();
    await first.scrollIntoViewIfNeeded();
    assert.equal(await first.isVisible(), true);
    await page.getByTestId('search').fill('EP01');
    assert.equal(await page.locator('[data-testid="row"]:visible').count(), 1);
    assert.deepEqual(await overflow(page), { scroll: false, wide: [] }, `${label}, depois da verificação`);
    await t.finish();
  }
});
