// Updates: the banner for a newer version, the download with its progress read from the program,
// the hand-over to the installer, every refusal and failure text, and the checks that repeat at
// the interval the program gives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, openPage, eventually, text, deferred, reject, screenshot } from './harness.mjs';
import * as f from './fixtures.mjs';

const env = useBrowser();

const INTEGRITY = 'O download não passou na verificação de integridade. Tente novamente.';
const CHANGED = 'O instalador foi alterado. Baixe a atualização novamente.';
const CHANNEL = 'Não foi possível consultar o canal de atualizações. Verifique a conexão ou tente mais tarde.';

async function percentShown(page) {
  return {
    value: await page.getByTestId('update-progress').getAttribute('aria-valuenow'),
    label: await text(page.getByTestId('update-percent')),
  };
}

test('update found → download with progress → ready → install', async () => {
  let progress = { phase: 'idle', percent: 0 };
  const download = deferred();
  const t = await openPage(env, {
    handlers: f.baseHandlers({
      initialize: f.initPayload({ lastScan: f.restoredScan() }),
      check_updates: f.updateOffer(),
      update_progress: () => progress,
      download_update: () => download.promise,
      install_update: { ok: true },
    }),
  });
  const { page, host } = t;
  const banner = page.getByTestId('update-banner');
  await banner.waitFor();
  assert.equal(await text(page.locator('#update-title')), 'Nova versão 1.2.0 disponível');
  assert.equal(await text(page.locator('#update-current')), 'Você usa a versão 1.0.0.');
  assert.deepEqual(await page.getByTestId('update-notes').locator('li').allTextContents(), f.updateOffer().notes);
  assert.equal(await text(page.getByTestId('version')), 'Versão 1.0.0');

  await page.getByTestId('update-download').click();
  await page.getByTestId('update-progress').waitFor();
  assert.equal(await text(page.locator('#update-title')), 'Baixando a versão 1.2.0');
  for (const percent of [12, 57, 99]) {
    progress = { phase: 'downloading', percent };
    await eventually(async () => assert.deepEqual(await percentShown(page), { value: String(percent), label: `${percent}%` }));
    if (percent === 57) await screenshot(page, 'update');
  }
  progress = { phase: 'ready', percent: 100 };
  download.resolve({ ok: true, version: '1.2.0' });
  await page.getByTestId('update-install').waitFor();
  assert.equal(await text(page.locator('#update-title')), 'Versão 1.2.0 pronta para instalar');
  assert.deepEqual(await percentShown(page), { value: '100', label: '100%' });
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'update-install');

  await page.getByTestId('update-install').click();
  await eventually(async () =>
    assert.equal(
      await text(page.getByTestId('update-message')),
      'O instalador foi iniciado. O Tolvane vai fechar em instantes para concluir a atualização.',
    ),
  );
  assert.equal(host.callsOf('download_update').length, 1);
  assert.equal(host.callsOf('install_update').length, 1);
  assert.equal(await page.getByTestId('update-install').isVisible(), false);
  await t.finish();
});

test('download and install failures are shown as returned and can be retried', async () => {
  const downloads = [{ error: INTEGRITY }, { error: 'Já existe um download em andamento.' }, { ok: true, version: '1.2.0' }];
  const progressAfter = [
    { phase: 'error', percent: 0, error: INTEGRITY },
    { phase: 'error', percent: 0, error: 'Já existe um download em andamento.' },
    { phase: 'ready', percent: 100 },
  ];
  let attempt = -1;
  const installs = [{ error: CHANGED }, reject('Falha ao iniciar o instalador.')];
  const t = await openPage(env, {
    handlers: f.baseHandlers({
      check_updates: f.updateOffer(),
      update_progress: () => (attempt < 0 ? { phase: 'idle', percent: 0 } : progressAfter[Math.min(attempt, 2)]),
      download_update: () => downloads[Math.min(++attempt, 2)],
      install_update: () => installs.shift(),
    }),
  });
  const { page } = t;
  const message = page.getByTestId('update-message');
  await page.getByTestId('update-download').click();
  await eventually(async () => assert.equal(await text(message), INTEGRITY));
  assert.equal(await message.getAttribute('data-kind'), 'error');
  assert.equal(await page.getByTestId('update-retry').isVisible(), true);

  await page.getByTestId('update-retry').click();
  await eventually(async () => assert.equal(await text(message), 'Já existe um download em andamento.'));

  await page.getByTestId('update-retry').click();
  await page.getByTestId('update-install').waitFor();
  await page.getByTestId('update-install').click();
  await eventually(async () => assert.equal(await text(message), CHANGED));
  await page.getByTestId('update-retry').click();
  await page.getByTestId('update-install').waitFor();
  await page.getByTestId('update-install').click();
  await eventually(async () => assert.equal(await text(message), 'Falha ao iniciar o instalador.'));
  await t.finish();
});

test('a failed update check at start is a quiet line with the program\'s text behind "Detalhes"; no banner appears', async () => {
  const t = await openPage(env, { handlers: f.baseHandlers({ check_updates: { current: '1.0.0', error: CHANNEL } }) });
  const { page, host } = t;
  const status = page.getByTestId('update-status');
  await eventually(async () => assert.equal(await text(status.locator('.update-status-line')), 'Não foi possível procurar atualizações agora.'));
  assert.equal(await status.getAttribute('data-kind'), 'quiet');
  assert.equal(await page.getByTestId('update-detail').isVisible(), false, 'the detail waits for a click');
  await status.getByText('Detalhes').click();
  assert.equal(await page.getByTestId('update-detail').textContent(), CHANNEL);
  assert.equal(await page.locator('#live').textContent(), '', 'nothing is announced for a check nobody asked for');
  assert.equal(await page.getByTestId('update-banner').isVisible(), false);
  assert.equal(await text(page.getByTestId('version')), 'Versão 1.0.0');
  // Asked for, the same failure is said to screen readers and stands out, still not as an error.
  await page.getByTestId('update-check').click();
  await eventually(async () => assert.equal(await status.getAttribute('data-kind'), 'failed'));
  await eventually(async () =>
    assert.equal(await page.locator('#live').textContent(), 'Não foi possível procurar atualizações agora. Tente de novo mais tarde.'),
  );
  // The manual check asks again.
  host.on('check_updates', f.NO_UPDATE);
  await page.getByTestId('update-check').click();
  await eventually(async () => assert.equal(await text(page.getByTestId('update-status')), 'Você está na versão mais recente (1.0.0).'));
  await t.finish();
});

test('a channel that offers only another system\'s installer says where updates come from', async () => {
  const t = await openPage(env, {
    handlers: f.baseHandlers({
      check_updates: { ...f.updateOffer(), available: false, updates_elsewhere: true },
    }),
  });
  const { page } = t;
  const status = page.getByTestId('update-status');
  await eventually(async () =>
    assert.equal(await text(status), 'As atualizações desta cópia do Tolvane vêm de onde ela foi instalada.'),
  );
  assert.equal(await page.getByTestId('update-banner').isVisible(), false, 'no banner for an installer that cannot run here');
  await page.getByTestId('update-check').click();
  await eventually(async () =>
    assert.equal(await page.locator('#live').textContent(), 'As atualizações desta cópia do Tolvane vêm de onde ela foi instalada.'),
  );
  await t.finish();
});

test('updates are checked at start and again after every interval the program gives', async () => {
  let answer = f.NO_UPDATE;
  const t = await openPage(env, {
    handlers: f.baseHandlers({ check_updates: () => answer }),
    beforeLoad: (page) => page.clock.install(),
  });
  const { page, host } = t;
  // The installed clock also moves with real time, which a busy machine spends between these
  // steps: each "not yet" stops 10 s short of the interval.
  await eventually(async () => assert.equal(host.callsOf('check_updates').length, 1));
  await page.clock.runFor(890_000);
  assert.equal(host.callsOf('check_updates').length, 1);
  answer = f.updateOffer({ interval_seconds: 1200 });
  await page.clock.runFor(11_000);
  await eventually(async () => assert.equal(host.callsOf('check_updates').length, 2));
  await page.getByTestId('update-banner').waitFor();
  await page.clock.runFor(1_190_000);
  assert.equal(host.callsOf('check_updates').length, 2);
  await page.clock.runFor(20_000);
  await eventually(async () => assert.equal(host.callsOf('check_updates').length, 3));
  await t.finish();
});

test('a download already running in the program is followed after a reload', async () => {
  // The download lives in the program: a new document (a reload) finds it under way and follows
  // it to the end, without starting another.
  let progress = { phase: 'downloading', percent: 40 };
  const t = await openPage(env, {
    handlers: f.baseHandlers({
      check_updates: f.updateOffer(),
      update_progress: () => progress,
    }),
  });
  const { page, host } = t;
  await eventually(async () => assert.deepEqual(await percentShown(page), { value: '40', label: '40%' }));
  assert.equal(await text(page.locator('#update-title')), 'Baixando a versão 1.2.0');

  await page.reload();
  progress = { phase: 'downloading', percent: 80 };
  await eventually(async () => assert.deepEqual(await percentShown(page), { value: '80', label: '80%' }));
  assert.equal(await text(page.locator('#update-title')), 'Baixando a versão 1.2.0');

  progress = { phase: 'ready', percent: 100 };
  await page.getByTestId('update-install').waitFor();
  assert.equal(await text(page.locator('#update-title')), 'Versão 1.2.0 pronta para instalar');
  assert.equal(host.callsOf('download_update').length, 0);
  await t.finish();
});
