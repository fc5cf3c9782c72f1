// Shared pieces of the page tests: Debian's Chromium found on PATH, the served page, and a mock
// of the program's bridge. The mock answers from handlers written in the test (in Node), records
// every call, and fails the test on a call nobody expected, a script error or a blocked resource.
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';
import { accessSync, constants, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

const here = path.dirname(fileURLToPath(import.meta.url));
export const screenshotDir = path.join(here, 'screenshots', 'out');

// TOLVANE_CHROMIUM names another Chromium; otherwise the first chromium on PATH. Debian's
// /usr/bin/chromium is a launcher script that hands the browser Google's API keys and flags of its
// own (remote extensions among them) from /etc/chromium.d: the tests start the browser binary beside
// it instead, so that it has no keys for Google's services and only the flags given here.
export function findChromium() {
  const chosen = process.env.TOLVANE_CHROMIUM;
  if (chosen) return chosen;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return debianBinary(candidate) ?? candidate;
      } catch {
        // keep looking
      }
    }
  }
  throw new Error(
    'Chromium não encontrado no PATH: instale o pacote Debian "chromium" (bash scripts/install-deps.sh) ou defina TOLVANE_CHROMIUM.',
  );
}

function debianBinary(launcher) {
  const binary = '/usr/lib/chromium/chromium';
  try {
    if (!readFileSync(launcher, 'latin1').startsWith('#!')) return null;
    accessSync(binary, constants.X_OK);
    return binary;
  } catch {
    return null;
  }
}

// Nothing the browser would fetch on its own (updates, sync, sign-in, safe browsing, metrics,
// the default apps, domain reliability reports, pings) and no host name resolved but the loopback:
// the tests' servers are on 127.0.0.1, and the Windows page's origin is answered by request
// interception before any lookup. Playwright disables more features itself; a --disable-features
// here would replace its list, so none is given.
export const quietFlags = [
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-default-apps',
  '--disable-domain-reliability',
  '--disable-client-side-phishing-detection',
  '--disable-breakpad',
  '--no-pings',
  '--no-default-browser-check',
  '--no-first-run',
  '--metrics-recording-only',
  '--no-proxy-server',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1',
];

// The environment the browser starts with: no proxy, no API keys.
function browserEnv() {
  const env = { ...process.env };
  for (const name of Object.keys(env)) {
    if (/^(https?|ftp|all|no)_proxy$/i.test(name) || /^GOOGLE_(API_KEY|DEFAULT_CLIENT_ID|DEFAULT_CLIENT_SECRET)$/.test(name)) {
      delete env[name];
    }
  }
  return env;
}

export async function launchBrowser() {
  const args = ['--disable-gpu', ...quietFlags, '--autoplay-policy=no-user-gesture-required'];
  // Chromium's sandbox refuses to run as root; everywhere else it stays on.
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  // Playwright gives every launch a fresh, empty profile (--user-data-dir in a new temp folder).
  return chromium.launch({ executablePath: findChromium(), headless: true, args, env: browserEnv() });
}

// One served page and one browser per test file, started before its tests and stopped after.
export function useBrowser() {
  const env = { browser: null, server: null };
  before(async () => {
    env.server = await startServer();
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A handler that returns this makes the page's call reject, as a call whose failure escaped the
// operation (or that the host refused) does.
export class Rejection {
  constructor(message) {
    this.message = message;
  }
}
export const reject = (message) => new Rejection(message);

export class Host {
  constructor(handlers) {
    this.handlers = { ...handlers };
    this.calls = [];
    this.unexpected = [];
  }

  on(method, handler) {
    this.handlers[method] = handler;
  }

  callsOf(method) {
    return this.calls.filter((c) => c.method === method).map((c) => c.params);
  }

  async handle(method, params) {
    this.calls.push({ method, params });
    if (!Object.prototype.hasOwnProperty.call(this.handlers, method)) {
      this.unexpected.push(method);
      return { reject: `operação inesperada no teste: ${method}` };
    }
    const handler = this.handlers[method];
    const result = typeof handler === 'function' ? await handler(...params) : handler;
    if (result instanceof Rejection) return { reject: result.message };
    return { value: structuredClone(result) };
  }
}

// Runs in the page before its scripts: the bridge the program would define, plus counters the
// tests read (policy violations, synthesised notes).
function pageInit({ withBridge }) {
  window.__csp = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__csp.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  window.__notes = 0;
  const Context = window.AudioContext;
  if (Context) {
    const original = Context.prototype.createOscillator;
    Context.prototype.createOscillator = function counted(...args) {
      window.__notes += 1;
      return original.apply(this, args);
    };
  }
  if (!withBridge) return;
  window.tolvane = {
    call(method, ...params) {
      return window.__tolvaneHost(method, params).then((answer) => {
        if ('reject' in answer) throw new Error(answer.reject);
        return answer.value;
      });
    },
  };
}

export async function openPage({ browser, server }, options = {}) {
  const {
    handlers = {},
    viewport = { width: 1280, height: 800 },
    timezoneId = 'America/Sao_Paulo',
    withBridge = true,
    deviceScaleFactor = 1,
    userAgent,
    // The page picks its first view by the screen's height; tests about something else get a
    // desktop's screen whatever their window.
    screen = { width: 1920, height: 1080 },
    wait = true,
    beforeLoad,
  } = options;
  const context = await browser.newContext({ viewport, screen, timezoneId, locale: 'pt-BR', deviceScaleFactor, userAgent });
  context.setDefaultTimeout(5000);
  const host = new Host(handlers);
  await context.exposeBinding('__tolvaneHost', (_source, method, params) => host.handle(method, params));
  await context.addInitScript(pageInit, { withBridge });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (beforeLoad) await beforeLoad(page, host);
  await page.goto(server.url);
  if (wait) {
    await page.waitForSelector('html[data-page-ready="1"]');
    // A result's first rows are painted before the others go in.
    await page.waitForFunction(() => !document.documentElement.dataset.resultAt || document.documentElement.dataset.rowsComplete === '1');
  }

  return {
    page,
    host,
    context,
    // Ends the test: no script error, no blocked resource, no unexpected bridge call.
    async finish() {
      const csp = await page.evaluate(() => window.__csp).catch(() => []);
      await context.close();
      assert.deepEqual(errors, [], 'erros de script na página');
      assert.deepEqual(csp, [], 'recursos bloqueados pela política de segurança');
      assert.deepEqual(host.unexpected, [], 'chamadas inesperadas à ponte');
    },
  };
}

export async function eventually(check, { timeout = 5000, interval = 40 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > end) throw error;
    }
    await new Promise((r) => setTimeout(r, interval));
  }
}

export async function text(locator) {
  return (await locator.textContent())?.replace(/\s+/g, ' ').trim();
}

export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: path.join(screenshotDir, `${name}.png`) });
}


// Presses Tab (Shift+Tab with `back`) until the element matching `selector` has the focus; fails
// when `max` presses never reach it.
export async function tabTo(page, selector, { max = 200, back = false } = {}) {
  for (let i = 0; i < max; i += 1) {
    if (await page.evaluate((s) => document.activeElement?.matches(s), selector)) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  throw new Error(`o foco não chegou a ${selector}`);
}

// Whether the focused element shows its focus with an outline of at least 2 px.
export const focusVisible = (page) =>
  page.evaluate(() => {
    const style = getComputedStyle(document.activeElement);
    return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2;
  });
