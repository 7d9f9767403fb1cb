// Shared by the backpropagation and map lesson tests, over the browser rig
// (rig.js): one browser a file, downloads fetched by name, files given to a
// lesson's file inputs, and the native reference program.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startRig, downloaded, pickFile, nativeReference } from './rig.js';

// The rig, with every page error of the file's pages gathered in errors.
export async function session() {
  const rig = await startRig();
  const errors = [];
  // Picked files stay until the end: the page reads them after the pick.
  const picked = mkdtempSync(join(tmpdir(), 'lumivex-upload-'));
  return {
    errors,
    async open(hash = '', size = {}) {
      const page = await rig.open(hash, size);
      page.on('pageerror', (e) => errors.push(e.message));
      return page;
    },
    async close() {
      await rig.close();
      rmSync(picked, { recursive: true, force: true });
    },
    // Clicks a download button and returns the file's bytes (an earlier file
    // of that name is removed first, or the browser would rename the new one).
    async download(page, testid, name) {
      rmSync(join(rig.downloads, name), { force: true });
      await page.click(`[data-testid="${testid}"]`);
      return downloaded(rig.downloads, name);
    },
    // Gives the file input behind a lesson's button a file of that name.
    async upload(page, testid, name, bytes) {
      writeFileSync(join(picked, name), bytes);
      await pickFile(page, testid, join(picked, name));
    },
  };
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
    execFileSync(nativeReference, [...args.map(String), join(folder, 'data.pat'), join(folder, 'out.net')]);
    return new Uint8Array(readFileSync(join(folder, 'out.net')));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
