// The browser test rig: Debian's Chromium, headless, driven by puppeteer-core
// (installed in web/ by `npm ci`; it never downloads a browser), over the
// page served on 127.0.0.1. Each test file starts one rig and opens pages
// with a lesson's state in the URL.
//
// CHROMIUM names the browser (default /usr/bin/chromium).
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const web = join(root, 'web');
const require = createRequire(join(web, 'package.json'));
const puppeteer = (await import(pathToFileURL(require.resolve('puppeteer-core')).href)).default;
const { serve } = await import(pathToFileURL(join(web, 'serve.js')).href);

/** The page a learner copies (scripts/build-playground): one folder, one classic script. */
export const pageFolder = join(root, 'build', 'playground');

export const nativeReference = process.env.LUMIVEX_NATIVE_REFERENCE ??
  join(root, 'build/release/tests/web/native_reference');

/** Starts the server and the browser; close() ends both and removes the downloads. */
export async function startRig() {
  if (!existsSync(join(web, 'build', 'lumivex-engine.js'))) {
    throw new Error('web/build/ is missing: run scripts/build-playground first.');
  }
  const server = await serve(web, 0);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    // As root in a container Chromium needs --no-sandbox; the rest keep runs quiet.
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions', '--mute-audio'],
  });
  const downloads = mkdtempSync(join(tmpdir(), 'lumivex-downloads-'));
  const pages = [];
  return {
    url, browser, downloads,
    /** A page at 1280 x 800 (or size) showing hash; resolves once the lesson is mounted.
     *  With file, the learner's copy of the page from its file:// address. */
    async open(hash, { width = 1280, height = 800, storage = null, file = false } = {}) {
      const page = await browser.newPage();
      pages.push(page);
      page.errors = [];
      page.on('pageerror', (e) => page.errors.push(e.message));
      page.on('console', (m) => { if (m.type() === 'error') page.errors.push(m.text()); });
      await page.setViewport({ width, height });
      const session = await page.createCDPSession();
      await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      if (storage !== null) {
        // Storage is per origin: set it on the page's origin before the lesson reads it.
        await page.goto(`${url}?blank`, { waitUntil: 'domcontentloaded' });
        await page.evaluate((s) => { localStorage.clear(); for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v); }, storage);
      }
      const address = file ? `${pathToFileURL(join(pageFolder, 'index.html')).href}${hash}` : `${url}${hash}`;
      await page.goto(address, { waitUntil: 'load' });
      await waitReady(page, lessonOf(hash));
      return page;
    },
    async close() {
      for (const page of pages) await page.close().catch(() => {});
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
      rmSync(downloads, { recursive: true, force: true });
    },
  };
}

const lessonOf = (hash) => /lesson=([a-z]+)/.exec(hash)?.[1] ?? 'backprop';

/** Waits until the shell has mounted lesson. */
export async function waitReady(page, lesson) {
  await page.waitForFunction((id) => document.body.dataset.ready === id, { timeout: 20000 }, lesson);
}

/** The element with data-testid id. */
export const byTestId = (id) => `[data-testid="${id}"]`;

/** Waits for a file named name in folder (a finished download) and returns its bytes. */
export async function downloaded(folder, name, timeout = 10000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const files = readdirSync(folder);
    if (files.includes(name) && !files.some((f) => f.endsWith('.crdownload'))) {
      return new Uint8Array(readFileSync(join(folder, name)));
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`No download ${name} within ${timeout} ms.`);
}

/** Clicks the download button testid and returns the bytes of the file
 *  name; an earlier file of that name goes first, or the browser would give
 *  the new one another name. */
export async function downloadFrom(page, folder, testid, name) {
  rmSync(join(folder, name), { force: true });
  await page.click(byTestId(testid));
  return downloaded(folder, name);
}

/** Picks a file for the file input behind the button testid. */
export async function pickFile(page, testid, path) {
  const input = await page.$(byTestId(`${testid}-input`));
  await input.uploadFile(path);
}

/** The text of the element with data-testid id. */
export const textOf = (page, id) => page.$eval(byTestId(id), (e) => e.textContent);
