// The page's pure parts under node: the URL state's round trip and the data
// sets' and CSV loader's contracts. Run: node --test tests/web/page-units.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { decodeHash, encodeHash, initialState, withDefaults, STORAGE_KEY } from '../../web/src/state.js';
import { generate, parseCsv, csvPoints, CsvError, planeGrid, makeRandom, DATASETS } from '../../web/src/data.js';

test('the URL state round-trips every type, strings that look like numbers too', () => {
  const state = {
    lesson: 'backprop', projector: true,
    backprop: { rate: 0.3, layers: '2-3-1', seed: 7, noise: 0, tiny: 1e-300, big: -1.5e21,
      name: '42', flag: 'true', quote: "'x", empty: '', text: 'a b&c=d#e' },
    som: { rows: 10, play: false },
  };
  const hash = encodeHash(state);
  assert.deepEqual(decodeHash(hash), state);
  // One state has one URL, whatever the order its keys were set in.
  assert.equal(encodeHash({ som: { play: false, rows: 10 }, ...state }), hash);
});

test('the URL state drops what it cannot hold and ignores malformed keys', () => {
  assert.deepEqual(decodeHash(encodeHash({ a: NaN, b: Infinity, c: { d: null, e: 1 } })), { c: { e: 1 } });
  assert.deepEqual(decodeHash('#.x=1&a..b=2&a.b.c=3&=4&ok=5'), { ok: 5 });
  assert.deepEqual(decodeHash(''), {});
});

test('the starting state: the URL first, then storage, a damaged entry ignored', () => {
  const storage = (text) => ({ getItem: (k) => (k === STORAGE_KEY ? text : null) });
  assert.deepEqual(initialState('#lesson=som', storage('{"lesson":"bam"}')), { lesson: 'som' });
  assert.deepEqual(initialState('', storage('{"lesson":"bam"}')), { lesson: 'bam' });
  assert.deepEqual(initialState('#', storage('{not json')), {});
  assert.deepEqual(initialState('', null), {});
});

test('defaults keep their types against a hand-edited link', () => {
  assert.deepEqual(withDefaults({ rate: 0.5, data: 'xor' }, { rate: 'fast', data: 'moons', extra: 1 }),
    { rate: 0.5, data: 'moons', extra: 1 });
});

test('every data set: the same seed gives the same split, points in the unit square, both classes', () => {
  for (const { id } of DATASETS) {
    const a = generate(id, { count: 100, noise: 0.5, trainRatio: 0.8, seed: 4 });
    assert.deepEqual(generate(id, { count: 100, noise: 0.5, trainRatio: 0.8, seed: 4 }), a, id);
    assert.notDeepEqual(generate(id, { count: 100, noise: 0.5, trainRatio: 0.8, seed: 5 }), a, id);
    assert.equal(a.train.length, 80, id);
    assert.equal(a.test.length, 20, id);
    const all = [...a.train, ...a.test];
    assert.ok(all.every((p) => p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1), id);
    assert.deepEqual(new Set(all.map((p) => p.label)), new Set([0, 1]), id);
  }
  assert.throws(() => generate('nothing'), /Unknown data set "nothing"/);
});

test('the generator is pinned: a changed generator would change every shared link', () => {
  const random = makeRandom(1);
  assert.deepEqual([random(), random()].map((v) => v * 4294967296), [2693262067, 11749833]);
});

test('the plane grid runs row by row from the top', () => {
  assert.deepEqual([...planeGrid(2)], [0.25, 0.75, 0.75, 0.75, 0.25, 0.25, 0.75, 0.25]);
});

test('CSV: quoting, line ends, blank lines, column pick and label classes', () => {
  const table = parseCsv('x,y,"kind"\r\n1,10,"b"\n\n3,30,a\n2,20,"a ""quoted"""\n');
  assert.deepEqual(table.header, ['x', 'y', 'kind']);
  assert.deepEqual(table.lines, [2, 4, 5]);
  const { points, classes } = csvPoints(table, { x: 'x', y: 'y', label: 'kind' });
  assert.deepEqual(classes, ['a', 'a "quoted"', 'b']);
  assert.deepEqual(points, [{ x: 0, y: 0, label: 2 }, { x: 1, y: 1, label: 0 }, { x: 0.5, y: 0.5, label: 1 }]);
  // Numeric labels sort as numbers; a constant column sits at the middle.
  const numeric = csvPoints(parseCsv('a,b,l\n5,1,10\n5,2,9\n'), { x: 'a', y: 'b', label: 'l' });
  assert.deepEqual(numeric.classes, ['9', '10']);
  assert.deepEqual(numeric.points.map((p) => [p.x, p.label]), [[0.5, 1], [0.5, 0]]);
});

test('CSV errors name the line and column', () => {
  const cases = [
    ['', 'The CSV file is empty.'],
    ['a,b\n', 'The CSV file has a header but no rows.'],
    ['a,b\n1,2\n3\n', 'CSV line 3 has 1 fields; the header has 2.'],
    ['a,b\n1,"2\n', 'CSV line 2: a quoted field is never closed.'],
  ];
  for (const [text, message] of cases) {
    assert.throws(() => parseCsv(text), (e) => e instanceof CsvError && e.message === message, message);
  }
  const table = parseCsv('a,b\n1,2\n1,0x10\n');
  assert.throws(() => csvPoints(table, { x: 'a', y: 'b' }), { message: 'CSV line 3, column "b": "0x10" is not a number.' });
  assert.throws(() => csvPoints(table, { x: 'a', y: 'c' }), { message: 'The CSV file has no column "c" for the second input.' });
  assert.throws(() => csvPoints(parseCsv('a,b\n1,\n'), { x: 'a', y: 'b' }), { message: 'CSV line 2, column "b": "" is not a number.' });
});

test('the operation log folds runs and replays what was appended', async () => {
  const { parseLog, appendLog } = await import('../../web/src/lessons/ui.js');
  let log = '';
  for (const [op, n] of [['t', 1], ['t', 1], ['s', 2], ['w', '3:-0.125'], ['t', 5], ['r', 0.3], ['m', 0], ['s', 1], ['s', 1]]) {
    log = appendLog(log, op, n);
  }
  assert.equal(log, 't2,s2,w3:-0.125,t5,r0.3,m0,s2');
  assert.deepEqual(parseLog(log), [
    { op: 't', n: 2 }, { op: 's', n: 2 }, { op: 'w', link: 3, value: -0.125 }, { op: 't', n: 5 },
    { op: 'r', n: 0.3 }, { op: 'm', n: 0 }, { op: 's', n: 2 },
  ]);
  // A hand-edited log loses only its damaged entries.
  assert.deepEqual(parseLog('t3,x1,w:2,wq:1,w1:z,t,s1e400,r1e-3'), [{ op: 't', n: 3 }, { op: 'r', n: 0.001 }]);
  assert.deepEqual(parseLog(''), []);
});

test('middle layers: one to four layers of one to eight nodes', async () => {
  const { parseHidden } = await import('../../web/src/lessons/backprop.js');
  const cases = [['3', [3]], ['4,2', [4, 2]], [' 8 - 1 ', [8, 1]], ['1,1,1,1', [1, 1, 1, 1]],
    ['', []], ['0', null], ['9', null], ['1,1,1,1,1', null], ['2.5', null], ['a', null]];
  for (const [text, want] of cases) assert.deepEqual(parseHidden(text), want, text);
});
