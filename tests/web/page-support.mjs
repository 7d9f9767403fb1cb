// Shared by the lesson tests: the page served from web/ on 127.0.0.1,
// Debian's chromium driven headless by puppeteer-core (web/node_modules),
// downloads caught in a temporary folder, and the native reference program.
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, dirname, normalize } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const web = join(root, 'web');
const require = createRequire(join(web, 'package.json'));
const puppeteer = (await import(pathToFileURL(require.resolve('puppeteer-core')).href)).default;
const native = process.env.LUMIVEX_NATIVE_REFERENCE ?? join(root, 'build/release/tests/web/native_reference');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };

// The web folder over HTTP on a free port of 127.0.0.1.
export async function serve() {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(web, path.endsWith('/') ? `${path}index.html` : path);
    if (!file.startsWith(web) || !existsSync(file)) { response.writeHead(404).end(); return; }
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// A browser, a folder for its downloads, and a way to open the page in it.
export async function session() {
  const server = await serve();
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu'],
  });
  const folder = mkdtempSync(join(tmpdir(), 'lumivex-page-'));
  const errors = [];
  async function open(hash = '', { width = 1280, height = 800 } = {}) {
    const page = await browser.newPage();
    await page.setViewport({ width, height });
    page.on('pageerror', (e) => errors.push(e.message));
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
    await page.goto(server.url + hash, { waitUntil: 'load' });
    return page;
  }
  async function close() {
    await browser.close();
    server.close();
    rmSync(folder, { recursive: true, force: true });
  }
  // Clicks a download button and returns the file's bytes.
  async function download(page, testid, name) {
    rmSync(join(folder, name), { force: true });
    await page.click(`[data-testid="${testid}"]`);
    for (let i = 0; i < 200; i++) {
      if (existsSync(join(folder, name)) && !readdirSync(folder).some((f) => f.endsWith('.crdownload'))) {
        return new Uint8Array(readFileSync(join(folder, name)));
      }
      await new Promise((r) => setTimeout(r, 25));
    }
    throw new Error(`no download of ${name}`);
  }
  // Gives a file input the named content.
  async function upload(page, testid, name, bytes) {
    const path = join(folder, name);
    writeFileSync(path, bytes);
    const input = await page.$(`[data-testid="${testid}-input"]`);
    await input.uploadFile(path);
  }
  return { open, close, download, upload, errors, folder };
}

// Waits until the lesson on screen has run `epochs` epochs and is idle;
// a timeout names what the lesson showed.
export async function settled(page, epochs) {
  try {
    await page.waitForFunction((n) => {
      const lesson = document.querySelector('main > .lesson');
      return lesson && lesson.dataset.busy === 'false' && (n === undefined || lesson.dataset.epochs === String(n));
    }, { timeout: Number(process.env.SETTLE_MS ?? 60000) }, epochs);
  } catch (error) {
    const shown = await page.evaluate(() => JSON.stringify({
      ...document.querySelector('main > .lesson')?.dataset, hash: location.hash,
      status: document.getElementById('status').textContent,
    }));
    throw new Error(`the lesson did not settle at ${epochs} epochs: ${shown}`);
  }
}

export const text = (page, testid) => page.$eval(`[data-testid="${testid}"]`, (e) => e.textContent);
export const value = (page, testid) => page.$eval(`[data-testid="${testid}"]`, (e) => e.value);

// Sets a field as a learner does: the value, then the change event.
export async function setField(page, testid, v) {
  await page.$eval(`[data-testid="${testid}"]`, (e, x) => {
    e.value = x;
    e.dispatchEvent(new Event('change', { bubbles: true }));
  }, String(v));
}

// The native library's network file for the same settings, trained on the
// page's own pattern file.
export function nativeBytes(args, patternBytes) {
  const folder = mkdtempSync(join(tmpdir(), 'lumivex-native-'));
  try {
    writeFileSync(join(folder, 'data.pat'), patternBytes);
    execFileSync(native, [...args.map(String), join(folder, 'data.pat'), join(folder, 'out.net')]);
    return new Uint8Array(readFileSync(join(folder, 'out.net')));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
