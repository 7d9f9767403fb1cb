// The Adaline lesson in headless Chromium: it trains to the known result of
// its seed, steps one sweep, comes back from its URL, downloads the bytes
// the native library writes, and refuses a damaged network file and a
// malformed CSV file with a clear message.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startRig, byTestId, downloadFrom, pickFile, textOf, nativeReference } from './rig.js';
import { loadEngine } from '../../web/src/engine.js';
import { generate, inputRows } from '../../web/src/data.js';

let rig;
const folder = mkdtempSync(join(tmpdir(), 'lumivex-adaline-'));
before(async () => { rig = await startRig(); });
after(async () => { await rig?.close(); rmSync(folder, { recursive: true, force: true }); });

// The lesson's default data: 100 blobs points of data seed 1, every one for training.
const SETTINGS = 'lesson=adaline&adaline.data=blobs&adaline.count=100&adaline.dataSeed=1&adaline.seed=1&adaline.rate=0.1';
// What the seed gives: the sweeps to a sweep without a mistake.
const SWEEPS_TO_CONVERGE = 35;

const sweeps = (page) => page.$eval(byTestId('lesson'), (e) => Number(e.firstElementChild.dataset.sweeps));
const converged = (page) => page.$eval(byTestId('lesson'), (e) => e.firstElementChild.dataset.converged === 'true');

// The same training natively: the page's points, the native library's bytes.
function nativeAdaline() {
  const { train } = generate('blobs', { count: 100, noise: 0, trainRatio: 1, seed: 1 });
  return loadEngine().then(async (engine) => {
    const net = await engine.adaline({ inputs: 2, rate: 0.1, seed: 1 });
    net.setPatterns({ inputs: inputRows(train), outputs: train.map((p) => [p.label > 0 ? 1 : -1]) });
    writeFileSync(join(folder, 'blobs.pat'), net.patternBytes());
    execFileSync(nativeReference, ['adaline', '2', '0.1', '1', '1000', join(folder, 'blobs.pat'), join(folder, 'native.net')]);
    return new Uint8Array(readFileSync(join(folder, 'native.net')));
  });
}

test('trains to its known result and downloads the native bytes', async () => {
  const page = await rig.open(`#${SETTINGS}`);
  await page.click(byTestId('adaline-play'));
  await page.waitForFunction(() => document.querySelector('.lesson')?.dataset.converged === 'true', { timeout: 20000 });
  assert.equal(await sweeps(page), SWEEPS_TO_CONVERGE);
  assert.match(await textOf(page, 'adaline-readout'), /no mistake/);
  const bytes = await downloadFrom(page, rig.downloads, 'adaline-download', 'playground-adaline.net');
  assert.deepEqual(bytes, await nativeAdaline());
  assert.deepEqual(page.errors, []);
});

test('steps one sweep, and its URL brings the same state back', async () => {
  const page = await rig.open(`#${SETTINGS}`);
  const start = await textOf(page, 'adaline-weights');
  for (let i = 0; i < 3; ++i) await page.click(byTestId('adaline-step'));
  await page.waitForFunction(() => document.querySelector('.lesson')?.dataset.sweeps === '3');
  const weights = await textOf(page, 'adaline-weights');
  assert.notEqual(weights, start);
  assert.equal(await converged(page), false);
  const url = page.url();
  assert.match(url, /adaline\.log=t3/);
  const again = await rig.open(new URL(url).hash);
  await again.waitForFunction(() => document.querySelector('.lesson')?.dataset.sweeps === '3');
  assert.equal(await textOf(again, 'adaline-weights'), weights);
  assert.equal(await again.$eval(byTestId('adaline-rate'), (e) => e.value), '0.1');
});

test('refuses a damaged network file and a malformed CSV file, saying why', async () => {
  const page = await rig.open(`#${SETTINGS}`);
  const bytes = await downloadFrom(page, rig.downloads, 'adaline-download', 'playground-adaline.net');
  writeFileSync(join(folder, 'cut.net'), bytes.slice(0, 30));
  await pickFile(page, 'adaline-load', join(folder, 'cut.net'));
  await page.waitForFunction(() => document.querySelector('[data-testid="adaline-error"]').textContent !== '');
  assert.match(await textOf(page, 'adaline-error'), /^Cannot load cut\.net: truncated at byte 30 \(an Adaline network record/);

  writeFileSync(join(folder, 'bad.csv'), 'x,y,label\n1,2,0\n3,4\n');
  await pickFile(page, 'adaline-csv', join(folder, 'bad.csv'));
  await page.waitForFunction(() => document.querySelector('[data-testid="adaline-data-error"]').textContent !== '');
  assert.equal(await textOf(page, 'adaline-data-error'), 'bad.csv: CSV line 3 has 2 fields; the header has 3.');
  assert.deepEqual(page.errors, []);
});
