// The playground's speed in headless Chromium (scripts/run-bench playground):
//   1. XOR 2-3-1 pattern presentations a second through the engine;
//   2. 100-79-58 on 58 patterns, beside the native build's one-core rate
//      (native_reference speed, run here on the same patterns);
//   3. redraws a second of each training lesson while it plays;
//   4. how long after a press of Pause training stops, the worst of five.
// Each figure is the best of a few runs, as the machine is shared.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startRig, byTestId, nativeReference } from './rig.js';

const rig = await startRig();
const folder = mkdtempSync(join(tmpdir(), 'lumivex-bench-'));
const rows = [];
const report = (what, value, unit, note = '') => {
  rows.push([what, value, unit, note]);
  console.log(`${what.padEnd(52)} ${String(value).padStart(12)} ${unit}${note ? `  ${note}` : ''}`);
};

try {
  const page = await rig.open('#lesson=adaline');

  // Engine speed: the page's own module, trained with a tolerance nothing
  // passes so that every epoch runs.
  const engineSpeed = await page.evaluate(async () => {
    const { loadEngine } = await import('./src/engine.js');
    const engine = await loadEngine();
    const best = async (net, epochs, patterns, runs = 5) => {
      let rate = 0;
      for (let r = 0; r < runs; r++) {
        const start = performance.now();
        net.train(epochs);
        const seconds = (performance.now() - start) / 1000;
        rate = Math.max(rate, (epochs * patterns) / seconds);
      }
      return rate;
    };
    const xor = await engine.backprop({ layers: [2, 3, 1], rate: 0.55, momentum: 0.6, seed: 1003, tolerance: 0 });
    xor.setPatterns({ inputs: [[0, 0], [0, 1], [1, 0], [1, 1]], outputs: [[0], [1], [1], [0]] });
    xor.train(5000);
    const xorRate = await best(xor, 100000, 4);

    // glyphlab's shape: 58 patterns of 100 values in [0, 1), one-hot targets.
    let state = 1001;
    const next = () => { state = (Math.imul(state, 1664525) + 1013904223) >>> 0; return state / 2 ** 32; };
    const inputs = Array.from({ length: 58 }, () => Array.from({ length: 100 }, next));
    const outputs = Array.from({ length: 58 }, (_, i) => Array.from({ length: 58 }, (_, k) => (k === i ? 1 : 0)));
    const big = await engine.backprop({ layers: [100, 79, 58], rate: 0.17, momentum: 0.6, seed: 1, tolerance: 0 });
    big.setPatterns({ inputs, outputs });
    big.train(3);
    const bigRate = await best(big, 30, 58);
    return { xorRate, bigRate, pat: Array.from(big.patternBytes()) };
  });
  report('XOR 2-3-1, pattern presentations a second', Math.round(engineSpeed.xorRate), '/s', 'target >= 1,000,000');
  writeFileSync(join(folder, 'glyph.pat'), Uint8Array.from(engineSpeed.pat));
  let native = 0;
  for (let r = 0; r < 3; r++) {
    native = Math.max(native, Number(execFileSync(nativeReference, ['speed', '100,79,58', join(folder, 'glyph.pat'), '60']).toString()));
  }
  report('100-79-58, pattern presentations a second', Math.round(engineSpeed.bigRate), '/s');
  report('100-79-58, native build, one core', Math.round(native), '/s');
  report('100-79-58, browser / native', `${((100 * engineSpeed.bigRate) / native).toFixed(1)} %`, '', 'target >= 40 %');

  // Redraws while training, and the Stop latency, for each lesson that plays.
  const lessons = [
    ['backprop', '#lesson=backprop&backprop.hidden=8-8&backprop.data=spirals&backprop.tolerance=0.01', 'backprop-play'],
    ['som', '#lesson=som&som.epochs=5000&som.rows=12&som.columns=12&som.speed=5', 'som-play'],
    ['adaline', '#lesson=adaline&adaline.data=xor&adaline.maxSweeps=1000000&adaline.speed=100', 'adaline-play'],
  ];
  for (const [lesson, hash, play] of lessons) {
    const p = await rig.open(hash);
    await p.click(byTestId(play));
    const fps = await p.evaluate(() => new Promise((resolve) => {
      let frames = 0;
      const start = performance.now();
      const tick = (now) => {
        frames += 1;
        if (now - start < 3000) requestAnimationFrame(tick);
        else resolve((frames * 1000) / (now - start));
      };
      requestAnimationFrame(tick);
    }));
    report(`${lesson}: redraws a second while training`, fps.toFixed(1), '/s', 'target >= 30');
    let worst = 0;
    for (let trial = 0; trial < 5; trial++) {
      // Armed in the page: when the button's click arrives (its event's own
      // time stamp), and when the lesson's epoch count last moved after it.
      await p.evaluate((id) => {
        const lessonRoot = document.querySelector('.lesson');
        window.stopWatch = { pressed: null, lastMove: null };
        const button = document.querySelector(`[data-testid="${id}"]`);
        button.addEventListener('click', (e) => { window.stopWatch.pressed = e.timeStamp; }, { capture: true, once: true });
        new MutationObserver(() => {
          if (window.stopWatch.pressed !== null) window.stopWatch.lastMove = performance.now();
        }).observe(lessonRoot, { attributes: true, attributeFilter: ['data-epochs', 'data-sweeps'] });
      }, play);
      await new Promise((r) => setTimeout(r, 400));
      await p.click(byTestId(play));
      await new Promise((r) => setTimeout(r, 600));
      const { pressed, lastMove } = await p.evaluate(() => window.stopWatch);
      worst = Math.max(worst, lastMove === null ? 0 : lastMove - pressed);
      await p.click(byTestId(play)); // play again for the next trial
    }
    report(`${lesson}: Stop takes effect within`, worst.toFixed(1), 'ms', 'target <= 100, worst of 5');
    await p.close();
  }
  if (page.errors.length) console.log('page errors:', page.errors);
} finally {
  await rig.close();
  rmSync(folder, { recursive: true, force: true });
}
