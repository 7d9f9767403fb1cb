// Every node's output over the plane, for the small heat maps in the network
// picture. The engine's forward gives the output layer only, so a node of a
// middle layer is read as the output of a shorter network: the layers before
// it, with the same weights, and one output node holding that node's
// in-links. The library's own forward computes it, summing the same links
// in the same order, so each map holds exactly the node's value.
export function nodeMapper(engine) {
  let key = '';
  let shorter = [];   // shorter[l]: the network of layers[0..l-1] and one output (l = 1 .. depth - 2)
  let pending = null;

  function dispose() {
    for (const n of shorter) n?.delete();
    shorter = [];
  }

  // Builds the shorter networks for these layer sizes (once per shape).
  async function prepare(layers) {
    const want = layers.join(',');
    if (want === key) return true;
    if (pending) return false;
    pending = (async () => {
      const made = [];
      try {
        for (let l = 1; l < layers.length - 1; l++) {
          made[l] = await engine.backprop({ layers: [...layers.slice(0, l), 1], rate: 0.1, momentum: 0, seed: 1 });
        }
      } catch (error) {
        for (const n of made) n?.delete();
        throw error;
      }
      dispose();
      shorter = made;
      key = want;
    })().finally(() => { pending = null; });
    await pending;
    return true;
  }

  // images[node] for every node of net (node order: layer by layer), each
  // side x side values over planeGrid(side) (grid: its x, y pairs); null
  // while the shorter networks are being made.
  function images(net, grid, side) {
    if (net.layers.join(',') !== key) { prepare(net.layers).catch(() => {}); return null; }
    const layers = net.layers;
    const cells = side * side;
    const start = layers[0];
    const weights = new Map(net.links().map((k) => [`${k.source}>${k.target}`, k.weight]));
    const out = [];
    // Input nodes hold the point's own coordinates.
    for (let i = 0; i < layers[0]; i++) out.push(Float64Array.from({ length: cells }, (_, k) => grid[k * 2 + i]));
    let first = start; // index of layer l's first node
    for (let l = 1; l < layers.length - 1; l++) {
      const sub = shorter[l];
      // Nodes below layer l have the same indices in both networks; the
      // shorter one's output node (index first) stands for node first + j.
      const subLinks = sub.links();
      const into = subLinks.filter((k) => k.target === first);
      for (const k of subLinks) {
        if (k.target !== first) sub.setWeight(k.index, weights.get(`${k.source}>${k.target}`));
      }
      for (let j = 0; j < layers[l]; j++) {
        for (const k of into) sub.setWeight(k.index, weights.get(`${k.source}>${first + j}`));
        out.push(sub.forward(grid, cells));
      }
      first += layers[l];
    }
    const last = layers.length - 1;
    const outputs = net.forward(grid, cells);
    for (let j = 0; j < layers[last]; j++) {
      out.push(Float64Array.from({ length: cells }, (_, k) => outputs[k * layers[last] + j]));
    }
    return out;
  }

  return { images, dispose };
}
