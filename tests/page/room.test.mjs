// Room for the list on the screens players have: packs in sight at the top of the result with
// the summary's count, and the first view chosen by the screen's height.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, openPage, screenshot, tabTo, focusVisible, text } from './harness.mjs';
import * as f from './fixtures.mjs';
import { withStoredView, namesInView, rowsInView, collisions } from './layout.mjs';

const env = useBrowser();
const row = (page, code) => page.locator(`[data-testid="row"][data-code="${code}"]`);
const restored = (over = {}) => f.baseHandlers({ initialize: f.initPayload({ lastScan: f.restoredScan() }), ...over });

test('room for the list: at the top of the result, with its count in sight, 6 and 15 packs at 1366×768, 3 and 10 at 1024×600', async () => {
  const cases = [
    // viewport, view, packs whose name is in sight at the top of the result, at least
    [{ width: 1366, height: 768 }, 'detalhada', 6],
    [{ width: 1366, height: 768 }, 'compacta', 15],
    [{ width: 1280, height: 720 }, 'detalhada', 5],
    [{ width: 1280, height: 720 }, 'compacta', 13],
    [{ width: 1024, height: 600 }, 'detalhada', 3],
    [{ width: 1024, height: 600 }, 'compacta', 10],
  ];
  for (const [viewport, view, atLeast] of cases) {
    const label = `${viewport.width}×${viewport.height}, ${view}`;
    const t = await openPage(env, { viewport, handlers: restored(), beforeLoad: withStoredView(view) });
    const { page } = t;
    assert.equal(await page.locator('#main').evaluate((m) => m.scrollTop), 0, label);
    const inView = await namesInView(page);
    console.log(`# ${label}: ${inView} packs in sight`);
    assert.ok(inView >= atLeast, `${label}: ${inView} packs in sight, at least ${atLeast} wanted`);
    // The summary's count is on screen with them.
    const count = page.locator('#summary-found');
    const box = await count.boundingBox();
    assert.ok(box && box.y >= 0 && box.y + box.height <= viewport.height, `${label}: the count is in sight`);
    assert.deepEqual(await collisions(page), { wide: false, found: [] }, label);
    await screenshot(page, `room-${viewport.width}x${viewport.height}-${view}`);
    await t.finish();
  }
});

test('the first start on a screen under 800 px high opens the compact view; a kept choice wins', async () => {
  const cases = [
    // screen height, stored view, view shown
    [768, null, 'compacta'],
    [600, null, 'compacta'],
    [800, null, 'detalhada'],
    [1080, null, 'detalhada'],
    [768, 'detalhada', 'detalhada'],
  ];
  for (const [height, stored, expected] of cases) {
    const t = await openPage(env, {
      viewport: { width: 1280, height: Math.min(height, 800) },
      screen: { width: 1366, height },
      handlers: restored(),
      beforeLoad: stored ? withStoredView(stored) : undefined,
    });
    assert.equal(await t.page.getByTestId('results').getAttribute('data-view'), expected, `screen ${height}, stored ${stored}`);
    await t.finish();
  }
});

// True when the element is inside the window and is what a click at its centre would hit: not
// under the sticky footer or beyond the edge.
async function inSight(page, locator) {
  const box = await locator.boundingBox();
  if (!box) return false;
  const size = page.viewportSize();
  if (box.y < 0 || box.y + box.height > size.height + 0.5) return false;
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit !== null && (el === hit || el.contains(hit));
  });
}

test('the sidebar: all eight status filters, the version and "Procurar atualizações" in sight down to 1024×600; a focused item is never under the footer', async () => {
  const cases = [
    // viewport, everything in sight at once
    [{ width: 1366, height: 768 }, true],
    [{ width: 1280, height: 720 }, true],
    [{ width: 1024, height: 600 }, true],
    [{ width: 800, height: 500 }, false], // the smallest window: reached by scrolling, each in sight when focused
  ];
  for (const [viewport, allAtOnce] of cases) {
    const label = `${viewport.width}×${viewport.height}`;
    const t = await openPage(env, { viewport, handlers: restored() });
    const { page } = t;
    // A check with every status, the folders outside the catalogue among them.
    const filters = page.getByTestId('status-filter');
    assert.equal(await filters.count(), 8, label);
    const footer = [page.getByTestId('version'), page.getByTestId('update-check')];
    if (allAtOnce) {
      for (let i = 0; i < 8; i += 1) assert.ok(await inSight(page, filters.nth(i)), `${label}: filter ${i + 1} in sight`);
      for (const item of footer) assert.ok(await inSight(page, item), `${label}: ${await item.getAttribute('data-testid')} in sight`);
    }
    // By keyboard, each filter is scrolled into sight with its ring showing.
    await page.getByTestId('more-options').focus();
    for (let i = 0; i < 8; i += 1) {
      await tabTo(page, `[data-testid="status-filter"]:nth-child(${i + 1})`);
      assert.ok(await inSight(page, filters.nth(i)), `${label}: filter ${i + 1} in sight when focused`);
      assert.ok(await focusVisible(page), `${label}: filter ${i + 1} shows its focus`);
    }
    await tabTo(page, '[data-testid="update-check"]');
    assert.ok(await inSight(page, page.getByTestId('update-check')), `${label}: "Procurar atualizações" in sight when focused`);
    await screenshot(page, `sidebar-${label.replace('×', 'x')}`);
    await t.finish();
  }
});

test('the focus ring is in neither theme the colour of an error or a warning', async () => {
  for (const scheme of ['light', 'dark']) {
    const t = await openPage(env, { handlers: restored() });
    const { page } = t;
    await page.emulateMedia({ colorScheme: scheme });
    await page.getByTestId('more-options').focus();
    await tabTo(page, '[data-testid="status-filter"]');
    const colours = await page.evaluate(() => {
      const probe = document.createElement('span');
      document.body.append(probe);
      const of = (name) => {
        probe.style.color = `var(${name})`;
        return getComputedStyle(probe).color;
      };
      // The colours that say something is wrong or needs care.
      const names = ['--error-text', '--noaccess', '--unconfirmed', '--warning-text'];
      const result = { ring: getComputedStyle(document.activeElement).outlineColor, others: names.map((n) => [n, of(n)]) };
      probe.remove();
      return result;
    });
    // Far apart, not merely different: an orange-red ring beside the error red reads as one.
    const rgb = (c) => c.match(/\d+/g).slice(0, 3).map(Number);
    const distance = (a, b) => Math.hypot(...rgb(a).map((v, i) => v - rgb(b)[i]));
    for (const [name, colour] of colours.others) {
      assert.ok(distance(colours.ring, colour) >= 100, `${scheme}: the focus ring (${colours.ring}) is close to ${name} (${colour})`);
    }
    await t.finish();
  }
});

test('the compact view fits the screens players have: fifteen packs at 1366×768, nothing overlapping down to 800×500 and 200 %', async () => {
  const cases = [
    // screen, viewport in CSS pixels, scale, packs that must be in sight at once, screenshot
    ['1366×768', { width: 1366, height: 768 }, 1, 15, 'list-compact-1366x768'],
    ['1280×720 at 125 %', { width: 1024, height: 576 }, 1.25, 8, 'list-compact-1280x720-125'],
    ['800×500', { width: 800, height: 500 }, 1, 6, ''],
    ['980×620 at 200 %', { width: 490, height: 310 }, 2, 1, ''],
  ];
  for (const [label, viewport, deviceScaleFactor, atLeast, shot] of cases) {
    const t = await openPage(env, { viewport, deviceScaleFactor, handlers: restored(), beforeLoad: withStoredView('compacta') });
    const { page } = t;
    assert.deepEqual(await collisions(page), { wide: false, found: [] }, label);
    // Scrolled to the list: the bar stays on top and the rows fill the rest.
    await page.locator('[data-testid="row"]').first().evaluate((r) => r.scrollIntoView({ block: 'start' }));
    const inView = await rowsInView(page);
    assert.ok(inView >= atLeast, `${label}: ${inView} packs in sight, at least ${atLeast} wanted`);
    assert.equal(await page.getByTestId('list-bar').isVisible(), true, label);
    if (shot) await screenshot(page, shot);
    // A missing pack's line has its status and both store buttons; its evidence is one click away.
    const missing = row(page, 'SP20');
    await missing.scrollIntoViewIfNeeded();
    for (const id of ['row-status', 'store-orlim', 'store-ea', 'row-toggle']) assert.equal(await missing.getByTestId(id).isVisible(), true, `${label}: ${id}`);
    const unconfirmed = row(page, 'EP05');
    await unconfirmed.scrollIntoViewIfNeeded();
    assert.equal(await unconfirmed.getByTestId('row-evidence').isVisible(), false, label);
    await unconfirmed.getByTestId('row-toggle').click();
    assert.equal(await unconfirmed.getByTestId('row-toggle').getAttribute('aria-expanded'), 'true');
    assert.equal(await text(unconfirmed.getByTestId('row-evidence')), `${f.INSTALL}\\EP05`, label);
    assert.equal(await unconfirmed.getByTestId('copy-evidence').isVisible(), true, label);
    assert.match(await text(unconfirmed.getByTestId('row-help')), /Reparar/, label);
    assert.deepEqual(await collisions(page), { wide: false, found: [] }, `${label}, a row opened`);
    await t.finish();
  }
});
