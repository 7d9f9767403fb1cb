// The learner's copy of the page (build/playground/, one classic script with
// the engine inside) opened from its file:// address, as from a USB stick:
// every lesson mounts, and the Adaline trains to the native bytes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startRig, byTestId, downloadFrom, nativeReference, pageFolder } from './rig.js';
import { loadEngine } from '../../web/src/engine.js';
import { generate, inputRows } from '../../web/src/data.js';

let rig;
const folder = mkdtempSync(join(tmpdir(), 'lumivex-file-'));
before(async () => {
  assert.ok(existsSync(join(pageFolder, 'playground.js')), 'build/playground/ is missing: run scripts/build-playground');
  rig = await startRig();
});
after(async () => { await rig?.close(); rmSync(folder, { recursive: true, force: true }); });

test('every lesson mounts from file:// with its engine and no page error', async () => {
  for (const lesson of ['backprop', 'som', 'bam', 'adaline']) {
    const page = await rig.open(`#lesson=${lesson}`, { file: true });
    assert.match(page.url(), /^file:\/\//);
    assert.equal(await page.$$eval('[data-testid="placeholder"]', (e) => e.length), 0, lesson);
    assert.equal(await page.$eval(byTestId('status'), (e) => e.classList.contains('error')), false, lesson);
    assert.deepEqual(page.errors, [], lesson);
    await page.close();
  }
});

test('the Adaline trains from file:// to the native library\'s bytes', async () => {
  const page = await rig.open('#lesson=adaline&adaline.data=blobs&adaline.count=100&adaline.dataSeed=1&adaline.seed=1' +
    '&adaline.rate=0.1', { file: true });
  await page.click(byTestId('adaline-play'));
  await page.waitForFunction(() => document.querySelector('.lesson')?.dataset.converged === 'true', { timeout: 20000 });
  const bytes = await downloadFrom(page, rig.downloads, 'adaline-download', 'playground-adaline.net');

  const { train } = generate('blobs', { count: 100, noise: 0, trainRatio: 1, seed: 1 });
  const net = await (await loadEngine()).adaline({ inputs: 2, rate: 0.1, seed: 1 });
  net.setPatterns({ inputs: inputRows(train), outputs: train.map((p) => [p.label > 0 ? 1 : -1]) });
  writeFileSync(join(folder, 'blobs.pat'), net.patternBytes());
  execFileSync(nativeReference, ['adaline', '2', '0.1', '1', '1000', join(folder, 'blobs.pat'), join(folder, 'native.net')]);
  assert.deepEqual(bytes, new Uint8Array(readFileSync(join(folder, 'native.net'))));
  assert.deepEqual(page.errors, []);
});
