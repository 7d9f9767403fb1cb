// The playground's engine under node: every kind trained through the
// WebAssembly module, in slices as the page trains, writes the bytes the
// native library writes for the same seed and settings in one call
// (native_reference, run here). Also the one-pattern step against an epoch,
// and the refusals the page shows.
//
// Needs web/build/ (scripts/build-playground) and the native program, whose
// path LUMIVEX_NATIVE_REFERENCE gives (default: the release build's).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

import { loadEngine } from '../../web/src/engine.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const native = process.env.LUMIVEX_NATIVE_REFERENCE ?? join(root, 'build/release/tests/web/native_reference');
const engine = await loadEngine();
const folder = mkdtempSync(join(tmpdir(), 'lumivex-engine-'));
process.on('exit', () => rmSync(folder, { recursive: true, force: true }));

// A small seeded generator for test data (not the library's: data only).
function points(seed, count, width) {
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  return Array.from({ length: count }, () => Array.from({ length: width }, () => next() * 2 - 1));
}

const signs = (rows) => rows.map((row) => row.map((v) => (v < 0 ? -1 : 1)));

// Trains natively on the engine's own pattern file and returns the bytes.
function nativeBytes(net, args) {
  const name = `${args[0]}-${Math.random().toString(36).slice(2)}`;
  const data = join(folder, `${name}.pat`);
  const out = join(folder, `${name}.net`);
  writeFileSync(data, net.patternBytes());
  execFileSync(native, [...args.map(String), data, out]);
  return new Uint8Array(readFileSync(out));
}

// Trains in slices until the call says the training is over (or `epochs` ran).
function trainInSlices(net, epochs, slice) {
  let run = 0;
  while (run < epochs) {
    const result = net.train(Math.min(slice, epochs - run));
    run += result.epochs;
    if (result.end === 'converged') break;
  }
  return run;
}

const xor = { inputs: [[0, 0], [0, 1], [1, 0], [1, 1]], outputs: [[0], [1], [1], [0]] };

test('every kind writes the native bytes', async (t) => {
  const cases = [
    {
      name: 'backpropagation 2-3-1 on XOR, classic weights',
      make: () => engine.backprop({ layers: [2, 3, 1], rate: 0.55, momentum: 0.6, seed: 1003 }),
      data: xor, epochs: 2000, slice: 7,
      args: ['backprop', '2,3,1', 0.55, 0.6, 1003, 'classic', 2000],
    },
    {
      name: 'backpropagation 10-8-4, scaled weights',
      make: () => engine.backprop({ layers: [10, 8, 4], rate: 0.3, momentum: 0.5, seed: 77, init: 'scaled' }),
      data: { inputs: points(5, 40, 10), outputs: points(6, 40, 4).map((r) => r.map((v) => (v > 0 ? 1 : 0))) },
      epochs: 60, slice: 9,
      args: ['backprop', '10,8,4', 0.3, 0.5, 77, 'scaled', 60],
    },
    {
      name: 'backpropagation 100-79-58, glyphlab\'s shape',
      make: () => engine.backprop({ layers: [100, 79, 58], rate: 0.17, momentum: 0.6, seed: 1001 }),
      data: {
        inputs: points(8, 58, 100).map((r) => r.map((v) => (v + 1) / 2)),
        outputs: Array.from({ length: 58 }, (_, i) => Array.from({ length: 58 }, (_, k) => (k === i ? 1 : 0))),
      },
      epochs: 30, slice: 4,
      args: ['backprop', '100,79,58', 0.17, 0.6, 1001, 'classic', 30],
    },
    {
      name: 'Adaline on OR',
      make: () => engine.adaline({ inputs: 2, rate: 0.7, seed: 1004 }),
      data: { inputs: xor.inputs, outputs: [[-1], [1], [1], [1]] }, epochs: 1000, slice: 1,
      args: ['adaline', 2, 0.7, 1004, 1000],
    },
    {
      name: 'map 6 x 5 over random points',
      make: () => engine.map({
        inputs: 2, rows: 6, columns: 5, initialRate: 0.7, finalRate: 0.01, radius: 3, period: 25, epochs: 100,
        seed: 9,
      }),
      data: { inputs: points(11, 120, 2) }, epochs: 100, slice: 13,
      args: ['map', 2, 6, 5, 0.7, 0.01, 3, 25, 100, 9],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const net = await c.make();
      net.setPatterns(c.data);
      trainInSlices(net, c.epochs, c.slice);
      assert.deepEqual(net.save(), nativeBytes(net, c.args));
      net.delete();
    });
  }

  await t.test('BAM network and BAM system', async () => {
    const pairs = { inputs: signs(points(21, 6, 16)), outputs: signs(points(22, 6, 8)) };
    const bam = await engine.bam({ inputs: 16, outputs: 8, seed: 5 });
    bam.store(pairs);
    assert.deepEqual(bam.save(), nativeBytes(bam, ['bam', 16, 8, 5]));

    const system = await engine.bamSystem({ inputs: 6, outputs: 4, seed: 8 });
    const kept = system.store({ inputs: signs(points(31, 10, 6)), outputs: signs(points(32, 10, 4)) });
    assert.ok(system.memberCount() > 1, 'conflicting pairs open members');
    assert.deepEqual(Array.from(system.memberPairs()).reduce((a, b) => a + b, 0), 10);
    assert.equal(kept.filter((k) => k.opened).length, system.memberCount());
    assert.deepEqual(system.save(), nativeBytes(system, ['bam-system', 6, 4, 8]));
    // A file does not say how many pairs each member holds.
    const loaded = await engine.load(system.save(), 'system.net');
    assert.deepEqual(Array.from(loaded.memberPairs()), new Array(system.memberCount()).fill(-1));
  });
});

test('a fresh instance per network: the second network of a seed has the first one\'s bytes', async () => {
  const make = () => engine.backprop({ layers: [2, 3, 1], rate: 0.55, momentum: 0.6, seed: 42 });
  const first = await make();
  first.setPatterns(xor);
  first.train(50);
  const second = await make();
  second.setPatterns(xor);
  second.train(50);
  assert.deepEqual(second.save(), first.save());
});

test('stepping every pattern in order is one epoch, and the step reports what the trainer did', async () => {
  const stepped = await engine.backprop({ layers: [2, 3, 1], rate: 0.55, momentum: 0.6, seed: 3 });
  const trained = await engine.backprop({ layers: [2, 3, 1], rate: 0.55, momentum: 0.6, seed: 3 });
  trained.setPatterns(xor);
  trained.train(1);
  trained.train(1);
  let last = null;
  let forwardBefore = null;
  let weightsBefore = null;
  for (let epoch = 0; epoch < 2; ++epoch) {
    xor.inputs.forEach((inputs, p) => {
      forwardBefore = stepped.forward(inputs);
      weightsBefore = Float64Array.from(stepped.links(), (l) => l.weight);
      last = stepped.step(inputs, xor.outputs[p]);
    });
  }
  assert.deepEqual(stepped.save(), trained.save());
  // The last step: its values are the forward pass of its pattern before
  // learning, its weights before and after the links then and now.
  assert.deepEqual(Array.from(last.values[0]), [1, 1]);
  assert.deepEqual(last.values[2], forwardBefore);
  assert.deepEqual(last.weightsBefore, weightsBefore);
  assert.deepEqual(last.weightsAfter, Float64Array.from(stepped.links(), (l) => l.weight));
  assert.notDeepEqual(last.weightsBefore, last.weightsAfter);
  assert.equal(last.errorTerms[0].length, 0);
  assert.equal(last.errorTerms[1].length, 3);
  assert.deepEqual(last.errorTerms[2], Float64Array.from(stepped.nodes().slice(5), (n) => n.error));
});

test('forward answers a whole grid in one call, as row by row', async () => {
  const net = await engine.backprop({ layers: [2, 4, 2], rate: 0.5, momentum: 0.5, seed: 12 });
  const grid = new Float64Array(points(3, 50, 2).flat());
  const all = net.forward(grid);
  assert.equal(all.length, 100);
  for (let r = 0; r < 50; r += 7) assert.deepEqual(net.forward(grid.slice(2 * r, 2 * r + 2)), all.slice(2 * r, 2 * r + 2));
});

test('the map\'s schedule ahead is what its epochs then report', async () => {
  const map = await engine.map({ inputs: 2, rows: 3, columns: 3, initialRate: 0.7, finalRate: 0.01, radius: 2,
    period: 3, epochs: 9, seed: 3 });
  map.setPatterns({ inputs: points(4, 10, 2) });
  const plan = map.schedule();
  assert.equal(plan.rate.length, 9);
  map.train(4);
  const rest = map.schedule();
  assert.deepEqual(rest, { rate: plan.rate.slice(4), radius: plan.radius.slice(4) });
  const { reports } = map.train(9);
  assert.deepEqual(reports.map((r) => r.rate), rest.rate);
  assert.deepEqual(reports.map((r) => r.radius), rest.radius);
  assert.deepEqual(map.schedule(), { rate: [], radius: [] });
  map.delete();
});

test('a saved network loads back to the same bytes, of every kind', async () => {
  const nets = [
    await engine.backprop({ layers: [3, 2], rate: 0.1, momentum: 0, seed: 1 }),
    await engine.adaline({ inputs: 3, rate: 0.2, seed: 2 }),
    await engine.map({ inputs: 2, rows: 3, columns: 3, initialRate: 0.5, finalRate: 0.1, radius: 1, period: 5, epochs: 10, seed: 3 }),
    await engine.bam({ inputs: 4, outputs: 2, seed: 4 }),
  ];
  for (const net of nets) {
    const loaded = await engine.load(net.save(), 'net.net');
    assert.equal(loaded.kind, net.kind);
    assert.deepEqual(loaded.save(), net.save());
  }
});

test('damage and misuse are refused with the library\'s words', async () => {
  const net = await engine.backprop({ layers: [2, 3, 1], rate: 0.55, momentum: 0.6, seed: 1 });
  const bytes = net.save();
  const refusals = [
    [new Uint8Array(0), /^Error: Cannot load x\.net: the file is empty\.$/],
    [bytes.slice(0, 40), /^Error: Cannot load x\.net: truncated at byte 40 \(a backpropagation network record/],
    [Uint8Array.from([...bytes, 7]), /^Error: Cannot load x\.net: 1 byte follows a backpropagation network record/],
    [Uint8Array.from([9, 9, 9]), /^Error: Cannot load x\.net: /],
  ];
  for (const [damaged, message] of refusals) {
    await assert.rejects(engine.load(damaged, 'x.net'), message);
  }
  await assert.rejects(engine.readPatterns(bytes, 'p.pat'), /^Error: Cannot read p\.pat: it holds a network, not a pattern set\.$/);
  assert.throws(() => net.train(5), /There are no training patterns: set them first\./);
  assert.throws(() => net.forward(new Float64Array(3)), /do not hold/);
  assert.throws(() => net.setWeight(9, 1), /^Error: Link 9 does not exist\.$/);
  net.setPatterns({ inputs: [[0, Number.NaN]], outputs: [[1]] });
  assert.throws(() => net.train(1), /finite/);
  await assert.rejects(engine.backprop({ layers: [2], rate: 1, momentum: 0, seed: 1 }), /layer/i);
  await assert.rejects(engine.adaline({ inputs: 2, rate: 1, seed: -1 }), /seed must be a whole number/);
  net.delete();
  assert.throws(() => net.save(), /deleted/);
});

test('pattern files read back to their rows', async () => {
  const net = await engine.bam({ inputs: 3, outputs: 2, seed: 1 });
  const rows = { inputs: [[1, -1, 1], [-1, -1, 1]], outputs: [[1, 1], [-1, 1]] };
  net.setPatterns(rows);
  const read = await engine.readPatterns(net.patternBytes(), 'p.pat');
  assert.deepEqual(read.inputs.map((r) => Array.from(r)), rows.inputs);
  assert.deepEqual(read.outputs.map((r) => Array.from(r)), rows.outputs);
});
