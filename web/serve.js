// A static file server for the playground, on 127.0.0.1 only: serves web/
// (the page, its modules and web/build/), or another folder (the learner's
// copy in build/playground/). Used by scripts/run-playground and the browser
// tests. Usage: node web/serve.js [PORT [FOLDER]] (PORT 0 or none: any free
// port); prints the page's address.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml',
  '.wasm': 'application/wasm', '.csv': 'text/csv; charset=utf-8', '.net': 'application/octet-stream',
  '.pat': 'application/octet-stream',
};

// Serves root's files; resolves to the server once it listens.
export function serve(root = here, port = 0) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    // The page has no icon: say so without an error in the browser's console.
    if (path === '/favicon.ico') {
      response.writeHead(204).end();
      return;
    }
    const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
    // Nothing outside root, and not the test client's packages.
    if (!(file === root || file.startsWith(root + sep)) || file.includes(`${sep}node_modules${sep}`)) {
      response.writeHead(403).end('Forbidden');
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
        'Cache-Control': 'no-store' });
      response.end(body);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('Not found');
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === normalize(process.argv[1])) {
  const folder = process.argv[3] ? resolve(process.argv[3]) : here;
  const server = await serve(folder, Number(process.argv[2] ?? 0));
  console.log(`http://127.0.0.1:${server.address().port}/`);
}
