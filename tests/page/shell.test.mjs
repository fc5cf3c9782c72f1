// The page's frame: notices seen where the player is looking, the light and dark themes with the
// remembered switch, the sidebar on small and scaled windows, the installation chosen last, and
// every update banner that can be put away.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { useBrowser, openPage, eventually, text, screenshot, tabTo, focusVisible } from './harness.mjs';
import * as f from './fixtures.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const env = useBrowser();

const restored = (over = {}) => f.baseHandlers({ initialize: f.initPayload({ lastScan: f.restoredScan() }), ...over });
const theme = (page) => page.evaluate(() => document.documentElement.dataset.theme);
const scrollListToEnd = (page) =>
  page.locator('#main').evaluate((main) => {
    main.scrollTop = main.scrollHeight;
    return main.scrollTop;
  });

// True when the element is inside the viewport and is what a click at its centre would hit.
async function inView(page, locator) {
  const box = await locator.boundingBox();
  if (!box) return false;
  const size = page.viewportSize();
  if (box.x < 0 || box.y < 0 || box.x + box.width > size.width + 0.5 || box.y + box.height > size.height + 0.5) return false;
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit !== null && (el === hit || el.contains(hit));
  });
}

async function axeViolations(page) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).slice(0, 4).join(', ')}`);
  });
}

test('notices are seen and announced while the list is scrolled, and each one can be closed', async () => {
  const cases = [
    {
      name: 'export saved',
      handlers: { export_csv: { path: 'C:\\Users\\Ana\\Documents\\colecao-sims4.csv' } },
      act: (page) => page.getByTestId('export').click(),
      channel: 'export',
      kind: 'success',
    },
    {
      name: 'export failed',
      handlers: { export_csv: { error: 'Acesso negado: C:\\Users\\Ana\\Documents\\colecao-sims4.csv' } },
      act: (page) => page.getByTestId('export').click(),
      channel: 'export',
      kind: 'error',
    },
    {
      name: 'store failed',
      handlers: { open_store: { ok: true }, close_store: true },
      act: async (page) => {
        await page.locator('[data-testid="store-ea"]:visible').last().click();
        await page.getByTestId('store-bar').waitFor();
        await page.evaluate(() => window.storeState({ stage: 'error', detail: 'A loja demorou para responder.' }));
      },
      channel: 'store',
      kind: 'error',
    },
    {
      // The store's window covers the list's area: the notice must sit in the strip left uncovered.
      name: 'export saved during a store visit',
      handlers: { open_store: { ok: true }, export_csv: { path: 'C:\\Users\\Ana\\Documents\\colecao-sims4.csv' } },
      act: async (page) => {
        await page.locator('[data-testid="store-ea"]:visible').last().click();
        await page.getByTestId('store-bar').waitFor();
        await page.getByTestId('export').click();
      },
      channel: 'export',
      kind: 'success',
      strip: true,
    },
  ];
  for (const c of cases) {
    const t = await openPage(env, { viewport: { width: 1366, height: 768 }, handlers: restored(c.handlers) });
    const { page } = t;
    assert.ok((await scrollListToEnd(page)) > 2000, `${c.name}: the list is scrolled far down`);
    await c.act(page);
    const notice = page.locator(`[data-testid="notice"][data-channel="${c.channel}"]`);
    await notice.waitFor();
    assert.equal(await notice.getAttribute('data-kind'), c.kind, c.name);
    assert.ok(await inView(page, notice), `${c.name}: the notice is on screen, not above the scrolled list`);
    if (c.strip) {
      const box = await notice.boundingBox();
      assert.ok(box.x + box.width <= 248 && box.y >= 94, `${c.name}: inside the left strip, not under the store`);
    }
    // Inside the region that is live from the start; an error is an alert in it.
    assert.equal(await notice.evaluate((n) => n.closest('[aria-live="polite"]')?.id), 'notices', c.name);
    assert.equal(await notice.getAttribute('role'), c.kind === 'error' ? 'alert' : 'status', c.name);
    if (c.name === 'export saved') await screenshot(page, 'notice-while-scrolled');
    await notice.getByTestId('notice-close').focus();
    await page.keyboard.press('Escape');
    assert.equal(await notice.count(), 0, `${c.name}: Escape closes it`);
    await t.finish();
  }
});

test('success notices leave by themselves, held while hovered or focused; errors stay; Escape closes the newest, then "O que falta"', async () => {
  const t = await openPage(env, {
    viewport: { width: 1366, height: 768 },
    // The page's own timers run on a clock the test moves on.
    beforeLoad: (page) => page.clock.install(),
    handlers: restored({ export_csv: { path: 'C:\\Users\\Ana\\Documents\\colecao-sims4.csv' }, open_support: { error: 'Sem navegador padrão.' } }),
  });
  const { page } = t;
  const notice = (channel) => page.locator(`[data-testid="notice"][data-channel="${channel}"]`);
  const exportSaved = async () => {
    await page.getByTestId('export').click();
    await notice('export').waitFor();
  };

  // Alone, a success notice leaves after about five seconds.
  await exportSaved();
  await page.clock.fastForward(3000);
  assert.equal(await notice('export').count(), 1, 'still there after 3 s');
  await page.clock.fastForward(2500);
  assert.equal(await notice('export').count(), 0, 'gone after 5 s');

  // Under the pointer it stays, and leaves once the pointer has left.
  await exportSaved();
  await notice('export').hover();
  await page.clock.fastForward(12000);
  assert.equal(await notice('export').count(), 1, 'hovered: stays');
  await page.mouse.move(700, 10);
  await page.clock.fastForward(5500);
  assert.equal(await notice('export').count(), 0, 'left once not hovered');

  // With the focus in it, it stays too.
  await exportSaved();
  await notice('export').getByTestId('notice-close').focus();
  await page.clock.fastForward(12000);
  assert.equal(await notice('export').count(), 1, 'focused: stays');
  await page.getByTestId('search').focus();
  await page.clock.fastForward(5500);
  assert.equal(await notice('export').count(), 0, 'left once the focus went');

  // An error stays until closed.
  await page.getByTestId('support').click();
  await notice('support').waitFor();
  await page.clock.fastForward(10 * 60 * 1000);
  assert.equal(await notice('support').count(), 1, 'an error stays');

  // Escape, with the focus in the search box: the newest notice, then the older, then "O que falta".
  await exportSaved();
  await page.getByTestId('missing-toggle').click();
  await page.getByTestId('missing').waitFor();
  await page.getByTestId('search').focus();
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.locator('[data-testid="notice"]').evaluateAll((n) => n.map((x) => x.dataset.channel)), ['support']);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('[data-testid="notice"]').count(), 0);
  assert.equal(await page.getByTestId('missing').isVisible(), true, 'one Escape per thing');
  await page.keyboard.press('Escape');
  assert.equal(await page.getByTestId('missing').isVisible(), false);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'missing-toggle');
  await t.finish();
});

test('the theme follows the system until the player picks one; a kept choice wins, storage read defensively', async () => {
  const failingStorage = () => {
    Object.defineProperty(window, 'localStorage', {
      get() {
        throw new DOMException('Acesso negado', 'SecurityError');
      },
    });
  };
  const cases = [
    { system: 'light', stored: null, want: 'light' },
    { system: 'dark', stored: null, want: 'dark' },
    { system: 'light', stored: 'escuro', want: 'dark' },
    { system: 'dark', stored: 'claro', want: 'light' },
    { system: 'light', stored: 'roxo', want: 'light' },
    { system: 'dark', stored: '{"tema":"claro"}', want: 'dark' },
    { system: 'light', stored: 'throws', want: 'light' },
  ];
  for (const c of cases) {
    const t = await openPage(env, {
      handlers: f.baseHandlers(),
      beforeLoad: async (page) => {
        await page.emulateMedia({ colorScheme: c.system });
        if (c.stored === 'throws') await page.addInitScript(failingStorage);
        else if (c.stored !== null) await page.addInitScript((v) => window.localStorage.setItem('tolvane.tema', v), c.stored);
      },
    });
    const { page } = t;
    assert.equal(await theme(page), c.want, `system ${c.system}, stored ${c.stored}`);
    assert.equal(await page.getByTestId('theme').getAttribute('aria-checked'), String(c.want === 'dark'));
    if (c.stored === 'throws') {
      // Without storage the switch still works for this run.
      await page.getByTestId('theme').click();
      assert.equal(await theme(page), 'dark');
      await page.emulateMedia({ colorScheme: 'light' });
      assert.equal(await theme(page), 'dark', 'the choice of this run outlives a system change');
    }
    await t.finish();
  }
});

test('the theme switch is kept across restarts and then outweighs a system change', async () => {
  const t = await openPage(env, { handlers: f.baseHandlers(), beforeLoad: (page) => page.emulateMedia({ colorScheme: 'dark' }) });
  const { page } = t;
  await page.emulateMedia({ colorScheme: 'light' });
  await eventually(async () => assert.equal(await theme(page), 'light'), { timeout: 1000 });
  await page.emulateMedia({ colorScheme: 'dark' });
  await eventually(async () => assert.equal(await theme(page), 'dark'), { timeout: 1000 });

  await page.getByTestId('theme').click();
  assert.equal(await theme(page), 'light');
  assert.equal(await text(page.getByTestId('theme')), 'Tema escuro Claro');
  await page.reload();
  await page.waitForSelector('html[data-page-ready="1"]');
  assert.equal(await theme(page), 'light', 'kept after a restart');
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.equal(await theme(page), 'light', 'the system no longer decides');
  await t.finish();
});

test('both themes pass axe, contrast included, on the welcome, the result with a notice and the chooser', async () => {
  for (const scheme of ['dark', 'light']) {
    const t = await openPage(env, {
      viewport: { width: 1366, height: 768 },
      handlers: f.baseHandlers({
        check_updates: { current: '1.0.0', error: 'Não foi possível consultar o canal de atualizações. Verifique a conexão ou tente mais tarde.' },
        scan_collection: (manual, path) => (path ? f.scanResult({ path }) : { installations: [f.INSTALL, f.STEAM] }),
        export_csv: { path: 'C:\\Users\\Ana\\Documents\\colecao-sims4.csv' },
      }),
      beforeLoad: (page) => page.emulateMedia({ colorScheme: scheme }),
    });
    const { page } = t;
    assert.equal(await theme(page), scheme);
    assert.match(await text(page.locator('#welcome-title')), /^Boas-vindas!/);
    await page.getByTestId('update-detail').waitFor({ state: 'attached' });
    await page.locator('.update-detail summary').click();
    assert.deepEqual(await axeViolations(page), [], `${scheme}: boas-vindas`);
    await screenshot(page, `theme-${scheme}-welcome`);

    await page.getByTestId('check').click();
    await page.getByTestId('installation-chooser').waitFor();
    assert.deepEqual(await axeViolations(page), [], `${scheme}: escolha da instalação`);
    await page.getByTestId('installation-option').first().click();
    await page.waitForSelector('html[data-rows-painted="1"][data-rows-complete="1"]');
    await page.getByTestId('export').click();
    await page.locator('[data-testid="notice"][data-channel="export"]').waitFor();
    assert.deepEqual(await axeViolations(page), [], `${scheme}: resultado com aviso`);
    await screenshot(page, `theme-${scheme}-result`);
    await t.finish();
  }
});

test('small and scaled windows: the version and "Procurar atualizações" stay in view, nothing spills sideways', async () => {
  for (const [viewport, deviceScaleFactor, label] of [
    [{ width: 800, height: 500 }, 1, 'sidebar-800x500'],
    [{ width: 1024, height: 576 }, 1.25, 'sidebar-1280x720-125'],
  ]) {
    const t = await openPage(env, { viewport, deviceScaleFactor, handlers: restored({ check_updates: f.NO_UPDATE }) });
    const { page, host } = t;
    // The status filters fill the sidebar after a result: the footer must still be there.
    await page.getByTestId('status-filters').waitFor();
    for (const id of ['version', 'update-check', 'check']) {
      assert.ok(await inView(page, page.getByTestId(id)), `${label}: ${id} in view`);
    }
    await page.locator('.sidebar').evaluate((s) => {
      s.scrollTop = s.scrollHeight;
    });
    assert.ok(await inView(page, page.getByTestId('update-check')), `${label}: still in view with the sidebar scrolled`);
    // Scrolled back to it, a switch is not left under the footer that stays.
    await page.getByTestId('theme').scrollIntoViewIfNeeded();
    assert.ok(await inView(page, page.getByTestId('theme')), `${label}: the theme switch is reachable`);
    await page.getByTestId('status-filters').locator('button').last().scrollIntoViewIfNeeded();
    assert.ok(await inView(page, page.getByTestId('status-filters').locator('button').last()), `${label}: the last filter is reachable`);
    await page.getByTestId('update-check').click();
    await eventually(async () => assert.equal(host.callsOf('check_updates').length, 2));
    const sideways = await page.evaluate(() => document.documentElement.scrollWidth > document.documentElement.clientWidth);
    assert.equal(sideways, false, `${label}: no sideways scrolling`);
    await screenshot(page, label);
    await t.finish();
  }
});

test('several installations: the one chosen last is checked without asking while discovery still lists it', async () => {
  const discovered = [f.INSTALL, f.STEAM];
  const restoredAt = (path) => ({ ...f.restoredScan(), path });
  const cases = [
    { name: 'chosen last and still found', last: f.STEAM, asks: false, scanned: f.STEAM },
    { name: 'chosen last but gone', last: 'E:\\Jogos\\The Sims 4', asks: true, order: discovered },
    { name: 'no check yet', last: null, asks: true, order: discovered },
  ];
  for (const c of cases) {
    const t = await openPage(env, {
      handlers: f.baseHandlers({
        initialize: f.initPayload({ lastScan: c.last ? restoredAt(c.last) : null }),
        scan_collection: (manual, path) => (path === undefined ? { installations: discovered } : f.scanResult({ path })),
      }),
    });
    const { page, host } = t;
    await page.getByTestId('check').click();
    const chooser = page.getByTestId('installation-chooser');
    if (c.asks) {
      await chooser.waitFor();
      const paths = await chooser.getByTestId('installation-option').evaluateAll((b) => b.map((x) => x.dataset.path));
      assert.deepEqual(paths, c.order, c.name);
      assert.equal(await chooser.getByText('escolhida da última vez').count(), 0, c.name);
      await page.keyboard.press('Escape');
    } else {
      await eventually(async () => assert.deepEqual(host.callsOf('scan_collection'), [[], [false, c.scanned]]));
      assert.equal(await chooser.isVisible(), false, c.name);
      assert.equal(await text(page.getByTestId('install-path')), c.scanned);
    }
    await t.finish();
  }
});

test('"Trocar instalação" offers the one chosen last, selected in its place; the new choice is then the one kept', async () => {
  const t = await openPage(env, {
    handlers: f.baseHandlers({
      initialize: f.initPayload({ lastScan: { ...f.restoredScan(), path: f.STEAM } }),
      scan_collection: (manual, path) => (path === undefined ? { installations: [f.INSTALL, f.STEAM] } : f.scanResult({ path })),
    }),
  });
  const { page, host } = t;
  await page.getByTestId('more-options').click();
  await page.getByTestId('choose-installation').click();
  const chooser = page.getByTestId('installation-chooser');
  await chooser.waitFor();
  const options = chooser.getByTestId('installation-option');
  // Discovery's order, the same at every opening; the one chosen last selected and marked.
  assert.deepEqual(await options.evaluateAll((b) => b.map((x) => x.dataset.path)), [f.INSTALL, f.STEAM]);
  assert.match(await text(options.nth(1)), /escolhida da última vez/);
  assert.equal(await options.nth(1).getAttribute('aria-checked'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.path), f.STEAM);
  // Escape gives the keyboard back to the button the chooser came from.
  await page.keyboard.press('Escape');
  await chooser.waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'choose-installation');
  await page.keyboard.press('Enter');
  await chooser.waitFor();
  await options.nth(0).click();
  await eventually(async () => assert.equal(await text(page.getByTestId('install-path')), f.INSTALL));

  await page.getByTestId('check').click();
  await eventually(async () => assert.deepEqual(host.callsOf('scan_collection').at(-1), [false, f.INSTALL]));
  assert.equal(await chooser.isVisible(), false);
  assert.deepEqual(host.callsOf('scan_collection'), [[], [], [false, f.INSTALL], [], [false, f.INSTALL]]);
  await t.finish();
});

test('every update banner can be put away and brought back, a failed download too', async () => {
  const cases = [
    { phase: 'available', reach: async () => {}, button: 'update-later' },
    {
      phase: 'ready',
      reach: (page) => page.getByTestId('update-download').click(),
      button: 'update-later',
    },
    {
      phase: 'failed',
      reach: (page) => page.getByTestId('update-download').click(),
      download: { error: 'O download não corresponde ao arquivo publicado.' },
      button: 'update-dismiss',
    },
  ];
  for (const c of cases) {
    let downloaded = false;
    const t = await openPage(env, {
      handlers: f.baseHandlers({
        check_updates: f.updateOffer(),
        download_update: () => {
          downloaded = true;
          return c.download || { ok: true, version: '1.2.0' };
        },
        // Before the download the program has none running; afterwards it reports how it ended.
        update_progress: () => {
          if (c.phase === 'available' || !downloaded) return { phase: 'idle', percent: 0 };
          return c.phase === 'failed' ? { phase: 'error', percent: 0, error: c.download.error } : { phase: 'ready', percent: 100 };
        },
      }),
    });
    const { page } = t;
    const banner = page.getByTestId('update-banner');
    await banner.waitFor();
    await c.reach(page);
    await eventually(async () => assert.equal(await banner.getAttribute('data-phase'), c.phase));
    await page.getByTestId(c.button).click();
    await banner.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'update-show', c.phase);
    await page.getByTestId('update-show').click();
    await banner.waitFor();
    assert.equal(await banner.getAttribute('data-phase'), c.phase);
    await t.finish();
  }
});

test('keyboard only: the theme switch, the update line\'s detail and a notice\'s close button, each with a visible focus', async () => {
  const t = await openPage(env, {
    handlers: restored({
      check_updates: { current: '1.0.0', error: 'Não foi possível consultar o canal de atualizações. Verifique a conexão ou tente mais tarde.' },
      export_csv: { error: 'Faça uma verificação primeiro.' },
    }),
  });
  const { page } = t;
  await page.getByTestId('update-detail').waitFor({ state: 'attached' });
  await tabTo(page, '[data-testid="theme"]');
  assert.equal(await focusVisible(page), true, 'theme switch');
  const before = await theme(page);
  await page.keyboard.press('Space');
  assert.notEqual(await theme(page), before);

  await tabTo(page, '.update-detail summary');
  assert.equal(await focusVisible(page), true, '"Detalhes"');
  await page.keyboard.press('Enter');
  assert.equal(await page.getByTestId('update-detail').isVisible(), true);

  await tabTo(page, '[data-testid="export"]', { back: true });
  await page.keyboard.press('Enter');
  await page.locator('[data-testid="notice"][data-channel="export"]').waitFor();
  // The notice's close button comes right after the sidebar, before the rows.
  await tabTo(page, '[data-testid="notice-close"]', { max: 20 });
  assert.equal(await focusVisible(page), true, 'close button of the notice');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('[data-testid="notice"]').count(), 0);
  await t.finish();
});
