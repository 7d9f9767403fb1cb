// The BAM lesson in headless Chromium: the letters of its default pairs are
// kept by one member of the system and recalled from a noisy cue pass by
// pass; a drawn pair opens a new member; the URL brings it all back; the
// downloaded system has the native library's bytes; a damaged network file
// and a malformed CSV file are refused with a clear message.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startRig, byTestId, downloadFrom, pickFile, textOf, nativeReference } from './rig.js';
import { loadEngine } from '../../web/src/engine.js';
import { parsePairs } from '../../web/src/lessons/bam.js';

let rig;
const folder = mkdtempSync(join(tmpdir(), 'lumivex-bam-'));
before(async () => { rig = await startRig(); });
after(async () => { await rig?.close(); rmSync(folder, { recursive: true, force: true }); });

const data = (page) => page.$eval('.lesson', (e) => ({ ...e.dataset }));
const settled = (page) => page.waitForFunction(() => document.querySelector('.lesson')?.dataset.ready === 'true');
const values = (bits) => Array.from(bits, (b) => (b === '1' ? 1 : -1));

// The system natively, from the pairs the page's URL holds.
async function nativeSystem(pairsText, seed) {
  const engine = await loadEngine();
  const pairs = parsePairs(pairsText);
  const system = await engine.bamSystem({ inputs: 36, outputs: 8, seed });
  system.setPatterns({ inputs: pairs.map((p) => values(p.inputs)), outputs: pairs.map((p) => values(p.outputs)) });
  writeFileSync(join(folder, 'pairs.pat'), system.patternBytes());
  execFileSync(nativeReference, ['bam-system', '36', '8', String(seed), join(folder, 'pairs.pat'), join(folder, 'system.net')]);
  return new Uint8Array(readFileSync(join(folder, 'system.net')));
}

test('recalls the first letter from its noisy cue, pass by pass', async () => {
  const page = await rig.open('#lesson=bam');
  await settled(page);
  assert.equal((await data(page)).members, '1');
  assert.equal(await textOf(page, 'bam-members'), 'Member 1: 4 pairs');
  assert.equal(await textOf(page, 'bam-pair-4-member'), 'kept by member 1');
  // Eight cells of the T turned over (noise seed 1): two passes, then still.
  assert.equal(await textOf(page, 'bam-pass'), 'Pass 2 of 2: 0 cells changed. Settled on pair 1.');
  await page.click(byTestId('bam-first'));
  assert.match(await textOf(page, 'bam-pass'), /^The cue, as presented \(2 passes to settle\)\.$/);
  await page.click(byTestId('bam-step'));
  assert.equal((await data(page)).pass, '1');
  assert.match(await textOf(page, 'bam-pass'), /^Pass 1 of 2: \d+ cells changed\.$/);
  assert.match(await textOf(page, 'bam-system-answer'), /^Member 1 answers .*: the code of pair 1\.$/);
  assert.deepEqual(page.errors, []);
});

test('a drawn pair opens a member; the URL keeps it; the download has the native bytes', async () => {
  const page = await rig.open('#lesson=bam');
  await settled(page);
  await page.click(byTestId('bam-add'));
  await page.waitForFunction(() => document.querySelector('.lesson')?.dataset.members === '2');
  assert.equal(await textOf(page, 'bam-pair-5-member'), 'kept by member 2 (opened for it)');
  // One more cell of the new pair's code, by keyboard: focus, move, turn over.
  const start = page.url();
  await page.focus(byTestId('bam-pair-5-output'));
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Space');
  await page.waitForFunction((url) => location.href !== url, {}, start);
  await settled(page);
  const hash = new URL(page.url()).hash;
  const again = await rig.open(hash);
  await settled(again);
  assert.equal(await textOf(again, 'bam-members'), await textOf(page, 'bam-members'));
  assert.equal(await textOf(again, 'bam-pass'), await textOf(page, 'bam-pass'));

  const bytes = await downloadFrom(again, rig.downloads, 'bam-download', 'playground-bam-system.net');
  const pairsText = new URLSearchParams(hash.slice(1)).get('bam.pairs');
  assert.deepEqual(bytes, await nativeSystem(pairsText, 1));
  assert.deepEqual(again.errors, []);
});

test('refuses a damaged network file and a malformed CSV file, saying why', async () => {
  const page = await rig.open('#lesson=bam');
  await settled(page);
  const bytes = await downloadFrom(page, rig.downloads, 'bam-download', 'playground-bam-system.net');
  writeFileSync(join(folder, 'cut.net'), bytes.slice(0, bytes.length - 3));
  await pickFile(page, 'bam-load', join(folder, 'cut.net'));
  await page.waitForFunction(() => document.querySelector('[data-testid="bam-error"]').textContent !== '');
  assert.match(await textOf(page, 'bam-error'), /^Cannot load cut\.net: truncated at byte \d+ \(a BAM system record/);

  writeFileSync(join(folder, 'bad.csv'), 'a,b,c\n1,-1,1\n');
  await pickFile(page, 'bam-csv', join(folder, 'bad.csv'));
  await page.waitForFunction(() => document.querySelector('[data-testid="bam-error"]').textContent.startsWith('bad.csv'));
  assert.equal(await textOf(page, 'bam-error'),
    'bad.csv: A pair takes 36 input and 8 output values; the CSV file has 3 columns.');
  assert.deepEqual(page.errors, []);
});
