// Serves resources/ (or TOLVANE_PAGE_DIR) on 127.0.0.1 at an ephemeral port, with the MIME types the program's own
// handler gives (module scripts are refused without a JavaScript type). No CSP header is sent:
// the page's <meta> policy is the one under test.
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
// TOLVANE_PAGE_DIR serves another folder: the program's own, where the page ships as one document
// with its modules and style sheets inside. A module a test imports by itself (to try one
// function) then comes from the source, since the program's folder has none.
const sourceDir = path.resolve(here, '../../resources');
export const resourcesDir = path.resolve(process.env.TOLVANE_PAGE_DIR || sourceDir);
export const servesSource = resourcesDir === sourceDir;

export const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json; charset=utf-8',
  '.ico': 'image/x-icon',
};

export async function startServer() {
  const server = http.createServer(async (request, response) => {
    try {
      const url = new URL(request.url, 'http://127.0.0.1');
      const relative = decodeURIComponent(url.pathname).replace(/^\/+/, '') || 'index.html';
      const file = path.resolve(resourcesDir, relative);
      if (!file.startsWith(resourcesDir + path.sep)) {
        response.writeHead(403).end();
        return;
      }
      const body = await readFile(file).catch((missing) => {
        if (servesSource || !/^js\/[A-Za-z0-9_-]+\.js$/.test(relative)) throw missing;
        return readFile(path.join(sourceDir, relative));
      });
      response.writeHead(200, {
        'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      response.end(body);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('não encontrado');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/index.html`,
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}
