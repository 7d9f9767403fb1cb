// Screenshots of every lesson at the two sizes a classroom projector and a
// laptop show. Each lesson must mount and draw without a page error. They
// are written to docs/playground-LESSON-WIDTHxHEIGHT.png (shown in
// docs/playground.md) only when LUMIVEX_SCREENSHOTS=docs
// (scripts/run-playground-tests --screenshots), so that a test run leaves
// the tree as it was; otherwise to a scratch folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startRig, root } from './rig.js';

// Each lesson a little way into its training, replayed from the URL's log.
const LESSONS = [
  ['backprop', 'backprop.log=t300'], ['som', 'som.log=t40'], ['bam', 'bam.pass=1'], ['adaline', 'adaline.log=t6'],
];
const SIZES = [[1280, 800], [1024, 768]];

const toDocs = process.env.LUMIVEX_SCREENSHOTS === 'docs';
const folder = toDocs ? join(root, 'docs') : mkdtempSync(join(tmpdir(), 'lumivex-shots-'));

let rig;
before(async () => { rig = await startRig(); });
after(async () => {
  await rig?.close();
  if (!toDocs) rmSync(folder, { recursive: true, force: true });
});

test('every lesson at 1280 x 800 and 1024 x 768', async () => {
  for (const [lesson, state] of LESSONS) {
    for (const [width, height] of SIZES) {
      const page = await rig.open(`#lesson=${lesson}&${state}`, { width, height });
      // Until the lesson has drawn its first frame and nothing is queued.
      await page.waitForFunction(() => {
        const l = document.querySelector('.lesson');
        return l && l.dataset.busy !== 'true';
      }, { timeout: 20000 });
      await new Promise((r) => setTimeout(r, 300));
      const path = join(folder, `playground-${lesson}-${width}x${height}.png`);
      await page.screenshot({ path });
      assert.ok(statSync(path).size > 0, path);
      assert.deepEqual(page.errors, [], `${lesson} at ${width} x ${height}`);
      await page.close();
    }
  }
});
