// The page as the Windows window runs it, in Chromium (the engine WebView2 is built on): the
// shipped folder served at the Windows page's origin by request interception, as the virtual host
// mapping serves it; a window.chrome.webview that behaves as WebView2's does; the program's own call
// channel script added at document start; and a host that answers as the program's does.
//
// What the stand-in keeps of WebView2 (its WebView2.idl remarks):
// - postMessage converts its argument to JSON and hands it to the host later, never within the call;
//   the program's host takes only text (TryGetWebMessageAsString) and hears only the top document
//   (WebMessageReceived is raised for the top-level document's postMessage; a frame's messages go
//   to that frame's own event, which the program does not listen to) and only from its origin.
// - PostWebMessageAsString reaches the top-level document as a `message` event of
//   window.chrome.webview whose data is the string itself, later, and reaches whatever document is
//   current when it is posted: the host does not know which document a call came from.
// - AddScriptToExecuteOnDocumentCreated runs in every document, the top one and each frame's,
//   after the global object exists and before the document's own scripts.
// - ExecuteScript runs in the top-level document and the page's Content-Security-Policy does not
//   govern it.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import assert from 'node:assert/strict';
import { Host } from '../harness.mjs';
import { resourcesDir, TYPES } from '../server.mjs';

// What the program gives its Windows page, printed by the build's tolvane-page-facts.
export function pageFacts() {
  const tool = process.env.TOLVANE_PAGE_FACTS;
  if (!tool || !existsSync(tool)) {
    throw new Error(
      `tolvane-page-facts não encontrado (${tool || 'TOLVANE_PAGE_FACTS não definida'}): construa o programa (bash scripts/build.sh) e rode pelo ctest ou por npm run test:windows.`,
    );
  }
  return JSON.parse(execFileSync(tool, { encoding: 'utf8' }));
}

// The folder must be the page as it ships: one document, with the place for its start-up payload.
export function shippedFolder() {
  const html = readFileSync(path.join(resourcesDir, 'index.html'), 'utf8');
  if (!html.includes('id="tolvane-start"')) {
    throw new Error(`${resourcesDir} não é a pasta do programa (TOLVANE_PAGE_DIR): o index.html não é a página montada pela compilação`);
  }
  return resourcesDir;
}

// The user agent of WebView2 on Windows 10/11 at the engine's version.
export const windowsUserAgent = (version) =>
  `Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/${version} Safari/537.36 Edg/${version}`;

// Runs in every document before the program's script: the engine's own window.chrome.webview.
// `post` is the binding to the host; each document also gets a name of its own, which only the
// tests read (the program's host is told no such thing).
function engineObject() {
  const post = window.__webview2Post;
  delete window.__webview2Post;
  const documentName = crypto.randomUUID();
  const events = new EventTarget();
  const webview = Object.freeze({
    postMessage(message) {
      const json = JSON.stringify(message);
      if (json === undefined) throw new TypeError('WebView2: a mensagem não pode ser convertida em JSON.');
      post(json, documentName);
    },
    addEventListener: (...args) => events.addEventListener(...args),
    removeEventListener: (...args) => events.removeEventListener(...args),
  });
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
  Object.defineProperty(window, '__webview2Deliver', {
    value: (text) => events.dispatchEvent(new MessageEvent('message', { data: text })),
  });
  window.__webview2Document = documentName;
}

// Runs after the program's script: what the tests count (policy violations).
function testCounters() {
  window.__csp = [];
  document.addEventListener('securitypolicyviolation', (e) => window.__csp.push(`${e.violatedDirective} ${e.blockedURI}`));
}

// The program's side of the channel: hears what the top document of its origin posts as text,
// answers each call by its id as app/bridge.cpp does, and posts the reply back as a string.
export class WebView2Host {
  constructor(page, origin, handlers) {
    this.page = page;
    this.origin = origin;
    this.host = new Host(handlers);
    this.requests = []; // { id, method, document }: every call the host took, in order
    this.unheard = []; // messages the host never saw: from frames, other origins, or not text
    this.posted = []; // every reply text posted to the page
  }

  async received(frame, json, documentName) {
    const value = JSON.parse(json);
    let from = '';
    try {
      from = new URL(frame.url()).origin;
    } catch {
      // no address: not the app page
    }
    if (frame.parentFrame() || from !== this.origin || typeof value !== 'string') {
      this.unheard.push({ top: !frame.parentFrame(), from, value, document: documentName });
      return;
    }
    const reply = await this.answer(value, documentName);
    await this.postWebMessageAsString(JSON.stringify(reply));
  }

  async answer(text, documentName) {
    let request;
    try {
      request = JSON.parse(text);
    } catch {
      request = null;
    }
    const wellFormed =
      request !== null && typeof request === 'object' && Number.isInteger(request.id) && typeof request.method === 'string';
    if (!wellFormed) return { id: null, ok: false, error: 'Mensagem inválida da página.' };
    const params = request.params ?? [];
    this.requests.push({ id: request.id, method: request.method, document: documentName });
    if (!Array.isArray(params)) return { id: request.id, ok: false, error: 'Os argumentos devem vir em uma lista.' };
    const answer = await this.host.handle(request.method, params);
    return 'reject' in answer
      ? { id: request.id, ok: false, error: answer.reject }
      : { id: request.id, ok: true, result: answer.value };
  }

  // To the document that is current now; a document being replaced may lose it, as WebView2's
  // remarks allow.
  async postWebMessageAsString(text) {
    this.posted.push(text);
    await this.page
      .mainFrame()
      .evaluate((t) => window.__webview2Deliver(t), text)
      .catch(() => {});
  }

  executeScript(script) {
    return this.page.mainFrame().evaluate(script);
  }

  idsOf(documentName) {
    return this.requests.filter((r) => r.document === documentName).map((r) => r.id);
  }
}

// Opens the shipped page at the Windows origin in a context of its own.
export async function openWindowsPage(browser, facts, options = {}) {
  const { handlers = {}, viewport = { width: 1280, height: 800 }, wait = true } = options;
  const context = await browser.newContext({
    viewport,
    locale: 'pt-BR',
    timezoneId: 'America/Sao_Paulo',
    userAgent: windowsUserAgent(browser.version()),
  });
  context.setDefaultTimeout(5000);
  const folder = shippedFolder();
  const outside = [];
  // The virtual host: the program folder at the page's origin, and nothing else anywhere.
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== facts.origin) {
      outside.push(url.href);
      await route.abort('addressunreachable');
      return;
    }
    const file = path.resolve(folder, decodeURIComponent(url.pathname).replace(/^\/+/, '') || 'index.html');
    try {
      if (!file.startsWith(folder + path.sep)) throw new Error('fora da pasta');
      const body = await readFile(file);
      await route.fulfill({ status: 200, contentType: TYPES[path.extname(file)] || 'application/octet-stream', body });
    } catch {
      await route.fulfill({ status: 404, contentType: 'text/plain; charset=utf-8', body: 'não encontrado' });
    }
  });
  const page = await context.newPage();
  const view = new WebView2Host(page, facts.origin, handlers);
  await context.exposeBinding('__webview2Post', (source, json, documentName) =>
    view.received(source.frame, json, documentName),
  );
  await context.addInitScript(engineObject);
  await context.addInitScript(facts.bootstrap);
  await context.addInitScript(testCounters);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${facts.origin}/index.html`);
  if (wait) await page.waitForSelector('html[data-page-ready="1"]');
  return {
    page,
    context,
    view,
    host: view.host,
    outside,
    // The name of the document now in the window (for the tests' bookkeeping only).
    documentName: () => page.evaluate(() => window.__webview2Document),
    async finish() {
      const csp = await page.evaluate(() => window.__csp).catch(() => []);
      await context.close();
      assert.deepEqual(errors, [], 'erros de script na página');
      assert.deepEqual(csp, [], 'recursos bloqueados pela política de segurança');
      assert.deepEqual(view.host.unexpected, [], 'chamadas inesperadas à ponte');
      assert.deepEqual(outside, [], 'pedidos para fora da origem da página');
    },
  };
}
