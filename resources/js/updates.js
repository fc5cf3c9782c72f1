// Self-update, from the page's side: a check at start and again after every interval the program
// gives, a banner with the new version and its notes, the download with its progress polled from
// the program, and the hand-over to the installer. Every refusal and failure text is shown as the
// program wrote it. A check that fails is a quiet line in the sidebar, in the page's own words,
// with the program's text one click away for support: the start must not greet the player with an
// error about something the player did not ask for.
import { callForObject } from './bridge.js';
import { h, byId, clear, announce } from './dom.js';
import { asText } from './format.js';
import { play } from './sound.js';

const DEFAULT_INTERVAL = 900; // seconds, the program's own pause between checks
const MIN_INTERVAL = 60; // never poll the update server in a tight loop, whatever comes back
const POLL_MS = 300;

const up = {
  phase: 'none', // none | available | downloading | ready | installing | failed
  current: '',
  latest: '',
  notes: [],
  message: '',
  timer: 0,
  checking: false,
  collapsed: false,
  lastMilestone: -1,
};

export function startUpdates() {
  byId('update-check').addEventListener('click', () => checkUpdates({ manual: true }));
  byId('update-download').addEventListener('click', () => download());
  byId('update-retry').addEventListener('click', () => download());
  byId('update-install').addEventListener('click', () => install());
  const collapse = () => {
    up.collapsed = true;
    render();
    byId('update-show').focus();
  };
  byId('update-later').addEventListener('click', collapse);
  byId('update-dismiss').addEventListener('click', collapse);
  byId('update-show').addEventListener('click', () => {
    up.collapsed = false;
    render();
    byId('update-title').focus();
  });
  resumeDownload();
  checkUpdates({ manual: false });
}

async function checkUpdates({ manual }) {
  if (up.checking) return;
  up.checking = true;
  window.clearTimeout(up.timer);
  const button = byId('update-check');
  button.setAttribute('aria-busy', 'true');
  button.classList.add('is-pending');
  // Only a check the user asked for says it is looking: the periodic one stays quiet.
  if (manual) setStatus('Procurando atualizações…', 'busy');
  let interval = DEFAULT_INTERVAL;
  try {
    const result = await callForObject('check_updates');
    if (typeof result.current === 'string') {
      up.current = result.current;
      byId('version').textContent = `Versão ${result.current}`;
    }
    if (typeof result.error === 'string') {
      showCheckFailure(result.error, manual);
    } else {
      if (Number.isFinite(result.interval_seconds) && result.interval_seconds > 0) interval = result.interval_seconds;
      applyCheck(result, manual);
    }
  } catch (error) {
    showCheckFailure(error.message, manual);
  } finally {
    up.checking = false;
    button.removeAttribute('aria-busy');
    button.classList.remove('is-pending');
    up.timer = window.setTimeout(() => checkUpdates({ manual: false }), Math.max(MIN_INTERVAL, interval) * 1000);
  }
}

function applyCheck(result, manual) {
  const busy = up.phase === 'downloading' || up.phase === 'ready' || up.phase === 'installing';
  if (result.available === true) {
    const latest = asText(result.latest);
    if (busy && !up.latest) {
      // A download followed after a reload learns its version here.
      up.latest = latest;
      render();
    }
    if (!busy) {
      const isNew = latest !== up.latest || up.phase === 'none';
      up.latest = latest;
      up.notes = Array.isArray(result.notes) ? result.notes.map(asText) : [];
      if (up.phase !== 'failed') up.phase = 'available';
      if (isNew) {
        up.collapsed = false;
        announce(`Nova versão ${latest} disponível.`);
      }
      render();
    }
    setStatus(`Nova versão ${latest} disponível.`, 'available');
  } else if (result.updates_elsewhere === true) {
    // The channel's installer is another system's: this copy is updated where it was installed from.
    if (!busy) {
      up.phase = 'none';
      render();
    }
    setStatus(ELSEWHERE, 'ok');
    if (manual) announce(ELSEWHERE);
  } else {
    if (!busy) {
      up.phase = 'none';
      render();
    }
    const latest = asText(result.latest || up.current);
    setStatus(`Você está na versão mais recente${latest ? ` (${latest})` : ''}.`, 'ok');
    if (manual) announce('Nenhuma atualização nova.');
  }
}

// The sidebar's line. It is no live region: what the player asked for is announced on its own,
// and the periodic check changes the line without a word.
function setStatus(text, kind, detail = '') {
  const status = clear(byId('update-status'));
  status.append(h('span', { className: 'update-status-line', text }));
  if (detail) {
    status.append(
      h(
        'details',
        { className: 'update-detail' },
        h('summary', { text: 'Detalhes' }),
        h('span', { className: 'update-detail-text', testid: 'update-detail', text: detail }),
      ),
    );
  }
  status.dataset.kind = kind;
  byId('update-show').hidden = !(up.collapsed && up.phase !== 'none');
}

const CHECK_FAILED = 'Não foi possível procurar atualizações agora.';
const ELSEWHERE = 'As atualizações desta cópia do Tolvane vêm de onde ela foi instalada.';

// At start and on the periodic check the line stays quiet; a check the player asked for says so.
function showCheckFailure(detail, manual) {
  setStatus(CHECK_FAILED, manual ? 'failed' : 'quiet', detail);
  if (manual) announce(`${CHECK_FAILED} Tente de novo mais tarde.`);
}

// A download the program is already running (the page was reloaded) is followed, not restarted.
async function resumeDownload() {
  try {
    const progress = await callForObject('update_progress');
    if (progress.phase === 'downloading') {
      up.phase = 'downloading';
      setProgress(Number(progress.percent) || 0);
      render();
      follow();
    } else if (progress.phase === 'ready') {
      up.phase = 'ready';
      render();
    }
  } catch {
    // Nothing to resume.
  }
}

async function download() {
  if (up.phase === 'downloading' || up.phase === 'installing') return;
  up.phase = 'downloading';
  up.message = '';
  up.lastMilestone = -1;
  setProgress(0);
  render();
  byId('update-progress').focus();
  announce('Baixando a atualização…');
  let stop = false;
  const polling = poll(() => stop);
  let result;
  try {
    result = await callForObject('download_update');
  } catch (error) {
    result = { error: error.message };
  }
  stop = true;
  await polling;
  if (result.ok === true) {
    if (typeof result.version === 'string' && result.version) up.latest = result.version;
    ready();
  } else if (typeof result.error === 'string') {
    // "Já existe um download em andamento." means the program is still downloading: follow it.
    const progress = await progressNow();
    if (progress && progress.phase === 'downloading') {
      follow();
    } else {
      fail(result.error);
    }
  } else {
    fail('O programa deu uma resposta inesperada.');
  }
}

async function progressNow() {
  try {
    return await callForObject('update_progress');
  } catch {
    return null;
  }
}

async function poll(stopped) {
  while (!stopped()) {
    await sleep(POLL_MS);
    if (stopped()) return;
    const progress = await progressNow();
    if (stopped() || !progress) continue;
    if (progress.phase === 'downloading') setProgress(Number(progress.percent) || 0);
    else if (progress.phase === 'ready') setProgress(100);
  }
}

// Polls until the program's download ends on its own.
async function follow() {
  for (;;) {
    await sleep(POLL_MS);
    const progress = await progressNow();
    if (!progress) continue;
    if (progress.phase === 'downloading') setProgress(Number(progress.percent) || 0);
    else if (progress.phase === 'ready') return ready();
    else if (progress.phase === 'error') return fail(asText(progress.error));
    else return fail('O download foi interrompido.');
  }
}

function ready() {
  up.phase = 'ready';
  setProgress(100);
  render();
  byId('update-install').focus();
  announce(`Atualização ${up.latest} baixada e verificada. Pronta para instalar.`);
  play('notice');
}

function fail(text) {
  up.phase = 'failed';
  up.message = text;
  render();
  byId('update-retry').focus();
  announce(`Falha no download: ${text}`);
  play('error');
}

async function install() {
  if (up.phase !== 'ready' && up.phase !== 'failed') return;
  up.phase = 'installing';
  up.message = '';
  render();
  let result;
  try {
    result = await callForObject('install_update');
  } catch (error) {
    result = { error: error.message };
  }
  if (result.ok === true) {
    up.message = 'O instalador foi iniciado. O Tolvane vai fechar em instantes para concluir a atualização.';
    render();
    announce(up.message);
  } else {
    up.phase = 'failed';
    up.message = typeof result.error === 'string' ? result.error : 'O programa deu uma resposta inesperada.';
    render();
    byId('update-retry').focus();
    play('error');
  }
}

function setProgress(percent) {
  const value = Math.max(0, Math.min(100, Math.round(percent)));
  const bar = byId('update-progress');
  bar.setAttribute('aria-valuenow', String(value));
  bar.setAttribute('aria-valuetext', `${value}%`);
  byId('update-progress-fill').style.width = `${value}%`;
  byId('update-percent').textContent = `${value}%`;
  const milestone = Math.floor(value / 25);
  if (up.phase === 'downloading' && milestone > up.lastMilestone && value < 100) {
    if (up.lastMilestone >= 0) announce(`Download em ${value}%.`);
    up.lastMilestone = milestone;
  }
}

function render() {
  const banner = byId('update-banner');
  banner.hidden = up.phase === 'none' || up.collapsed;
  banner.dataset.phase = up.phase;
  byId('update-show').hidden = !(up.collapsed && up.phase !== 'none');
  const version = up.latest ? ` ${up.latest}` : '';
  const titles = {
    available: `Nova versão${version} disponível`,
    downloading: `Baixando a versão${version}`,
    ready: `Versão${version} pronta para instalar`,
    installing: `Instalando a versão${version}`,
    failed: `Atualização${version}`,
  };
  byId('update-title').textContent = titles[up.phase] || '';
  byId('update-current').textContent = up.current ? `Você usa a versão ${up.current}.` : '';
  const notes = clear(byId('update-notes'));
  for (const note of up.notes) notes.append(h('li', { text: note }));
  notes.hidden = up.notes.length === 0 || up.phase === 'installing';
  byId('update-download').hidden = up.phase !== 'available';
  byId('update-later').hidden = up.phase !== 'available' && up.phase !== 'ready';
  byId('update-progress-row').hidden = up.phase !== 'downloading' && up.phase !== 'ready';
  byId('update-install').hidden = up.phase !== 'ready';
  byId('update-retry').hidden = up.phase !== 'failed';
  byId('update-dismiss').hidden = up.phase !== 'failed';
  byId('update-retry').textContent = 'Baixar novamente';
  const message = byId('update-message');
  message.textContent = up.message;
  message.hidden = up.message === '';
  message.dataset.kind = up.phase === 'failed' ? 'error' : 'info';
}

function sleep(ms) {
  return new Promise((resolve) => window.setTimeout(resolve, ms));
}
