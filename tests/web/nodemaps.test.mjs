// The network picture's node heat maps hold exactly the values the library's
// trainer computes for each node (its forward pass). Needs the engine:
// scripts/build-playground.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../../web/src/engine.js';
import { nodeImages } from '../../web/src/lessons/nodemaps.js';
import { planeGrid } from '../../web/src/data.js';

test('each node map equals the trainer\'s forward value of that node at every grid point', async () => {
  const engine = await loadEngine();
  const side = 3;
  const grid = planeGrid(side);
  for (const layers of [[2, 1], [2, 3, 1], [2, 4, 3, 2, 1]]) {
    const net = await engine.backprop({ layers, rate: 0.5, momentum: 0.6, seed: 7, init: 'scaled' });
    const images = nodeImages(net, grid, side);
    assert.equal(images.length, layers.reduce((a, b) => a + b, 0));
    // A step's forward values come first, before the step learns: compare
    // one cell at a time on a fresh copy of the network each time.
    const bytes = net.save();
    for (let cell = 0; cell < side * side; cell++) {
      const copy = await engine.load(bytes);
      const step = copy.step([grid[cell * 2], grid[cell * 2 + 1]], [0]);
      const values = step.values.flatMap((layer) => Array.from(layer));
      assert.deepEqual(images.map((image) => image[cell]), values, `layers ${layers}, cell ${cell}`);
      copy.delete();
    }
    net.delete();
  }
});
