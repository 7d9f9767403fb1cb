// The playground's engine: the Lumivex library compiled to WebAssembly, and
// one small wrapper object per network. Every number a lesson shows comes
// from these calls; nothing here does network arithmetic.
//
// Each network lives in a WebAssembly instance of its own (the module is
// compiled once). The library draws node and link identifiers from counters
// that start at 0 in a fresh process, so a network built here writes exactly
// the bytes a native program writes when it builds the same network first,
// from the same seed, however many networks the page made before.
//
// Factories are async (an instance is made); every method of a network is
// synchronous. A call the library refuses throws an Error whose message is
// the library's own text.

import createModule from '../build/lumivex-engine.js';
import wasmBase64 from '../build/lumivex-engine-wasm.js';

/**
 * @typedef {Object} EpochReport One epoch's report, as the library's
 *   training observer gives it (a value the kind does not have is NaN).
 * @property {number} epoch From 1, counted over the network's life.
 * @property {number} error The mean |desired - output| over the epoch
 *   (backpropagation, Adaline), or the mean distance from each input to its
 *   winner (map).
 * @property {number} shareCorrect The share of patterns answered well.
 * @property {number} rate The map's learning rate during the epoch.
 * @property {number} radius The map's neighbourhood radius during the epoch.
 */

/**
 * @typedef {Object} TrainResult
 * @property {'converged'|'limit'|'stopped'} end Why the call ended:
 *   converged (the kind's stopping rule was met, or the map ran its whole
 *   schedule), limit (the epochs asked for ran first).
 * @property {number} epochs The epochs run by this call.
 * @property {EpochReport[]} reports One report per epoch run.
 */

/**
 * @typedef {Object} NodeInfo One node, in the library's node order.
 * @property {number} index Its index (the order of `nodes()`).
 * @property {string} className The library's class name.
 * @property {number} layer Backpropagation: its layer (0 = inputs); map:
 *   -1 for an input node, else the map node's row; else 0 for the input
 *   side and 1 for the output side.
 * @property {number} value Its Value.
 * @property {number} error Its Error (backpropagation after a step: the
 *   error term).
 */

/**
 * @typedef {Object} LinkInfo One link, in the library's link order.
 * @property {number} index Its index in the network's links.
 * @property {number} source Index (in `nodes()`) of the node it starts at.
 * @property {number} target Index (in `nodes()`) of the node it ends at.
 * @property {number} weight Its weight.
 */

/**
 * @typedef {Object} PatternRows Training rows.
 * @property {ArrayLike<number>[]} inputs One row (Float64Array or array) per
 *   pattern.
 * @property {ArrayLike<number>[]} [outputs] The desired outputs, one row per
 *   pattern (absent or empty rows for a map).
 */

/**
 * @typedef {Object} StepResult What one backpropagation training step on one
 *   pattern computed, read from the library's trainer.
 * @property {boolean} passed Whether every output was within the tolerance
 *   (values before learning).
 * @property {Float64Array[]} values Each layer's node values, the input layer
 *   first (the forward pass of the step).
 * @property {Float64Array[]} errorTerms Each layer's error terms; the input
 *   layer's row is empty.
 * @property {Float64Array} weightsBefore Every link's weight before the step,
 *   in link order.
 * @property {Float64Array} weightsAfter Every link's weight after it.
 * @property {Float64Array} deltas Every link's delta (rate x error term x
 *   source value; the momentum term comes on top, as weightsAfter shows).
 */

/**
 * Methods every network object has.
 * @typedef {Object} NetworkBase
 * @property {string} kind 'backprop' | 'adaline' | 'map' | 'bam' | 'bamSystem'.
 * @property {function(PatternRows): void} setPatterns Replaces the training
 *   set. Throws on ragged rows or values the library refuses when training.
 * @property {function(): Uint8Array} patternBytes The training set as a
 *   `.pat` file.
 * @property {function(): NodeInfo[]} nodes Every node.
 * @property {function(): LinkInfo[]} links Every link.
 * @property {function(number, number): void} setWeight setWeight(link, w):
 *   one link's weight, as SetWeight sets it.
 * @property {function(): Uint8Array} save The network file's bytes (`.net`).
 * @property {function(): Object<string, *>} facts The library's facts of the
 *   network (class, layers, rates, counts), as `lumivex info` tells them.
 * @property {function(): void} delete Frees the network and its instance;
 *   any later call throws.
 */

/**
 * A backpropagation network.
 * @typedef {NetworkBase & {
 *   layers: number[],
 *   train: function(number): TrainResult,
 *   step: function(ArrayLike<number>, ArrayLike<number>): StepResult,
 *   forward: function(ArrayLike<number>, number=): Float64Array,
 *   forwardNodes: function(ArrayLike<number>, number=): Float64Array,
 *   evaluate: function(PatternRows): {meanAbsError: number, correct: number, shareCorrect: number},
 *   setRate: function(number): void,
 *   setMomentum: function(number): void,
 * }} BackpropNetwork
 * train(n): at most n epochs (online, pattern by pattern) on the set; stops
 *   early when an epoch passes every pattern.
 * step(inputs, desired): one training step on one pattern, as the trainer
 *   takes it inside an epoch.
 * forward(rows, count): the outputs for `count` rows of InputCount values
 *   each, one after another in `rows`; OutputCount values a row. One call for
 *   a whole heat map.
 * forwardNodes(rows, count): the same pass giving every node's value, node
 *   order (the row's inputs first, then layer by layer): nodes().length
 *   values a row, the bits a step's forward values hold.
 * evaluate(rows): scores a set without training.
 * setRate/setMomentum: every non-input node's learning rate / momentum.
 */

/**
 * An Adaline network (sign output, error-correction rule).
 * @typedef {NetworkBase & {
 *   inputs: number,
 *   train: function(number): TrainResult,
 *   predict: function(ArrayLike<number>, number=): Float64Array,
 *   weights: function(): Float64Array,
 * }} AdalineNetwork
 * train(n): at most n sweeps; a sweep ends at its first correction, so the
 *   weights after each one-sweep call show the line after one correction.
 * predict(rows, count): the sign answer (+1 / -1) for each row.
 * weights(): the input weights then the bias weight (the line
 *   w0 x + w1 y + b = 0).
 */

/**
 * A self-organizing map.
 * @typedef {NetworkBase & {
 *   inputs: number, rows: number, columns: number, epochCount: number,
 *   epoch: function(): number,
 *   train: function(number): TrainResult,
 *   codebook: function(): Float64Array,
 *   uMatrix: function(): Float64Array,
 *   hits: function(): Int32Array,
 *   winners: function(ArrayLike<number>, number=): Int32Array,
 *   quantizationError: function(): number,
 *   topographicError: function(): number,
 *   scheduledRate: function(number): number,
 *   schedule: function(): {rate: number[], radius: number[]},
 * }} MapNetwork
 * train(n): the next n epochs of the schedule (fewer when it ends first;
 *   end 'converged' once the whole schedule has run).
 * codebook(): rows x columns x inputs weights, row by row.
 * uMatrix(): rows x columns mean distances to the grid neighbours.
 * hits(): rows x columns counts of the training set's winners.
 * winners(rows, count): for each row, the winner's index (row x columns + column).
 * scheduledRate(e): the rate after epoch e on the schedule's line.
 * schedule(): the epochs still to come of epochCount, from the map as it
 *   stands: the rate and the radius each will train with, as the library's
 *   schedule advances them (a fresh map: every epoch; none once it has run).
 */

/**
 * A BAM network.
 * @typedef {NetworkBase & {
 *   inputs: number, outputs: number,
 *   store: function(PatternRows=): void,
 *   recall: function(ArrayLike<number>): {outputs: Float64Array, error: number},
 *   recallSteps: function(ArrayLike<number>): {inputs: Float64Array, outputs: Float64Array}[],
 *   weights: function(): Float64Array,
 * }} BamNetwork
 * store(rows): learns every pair of the set (or of rows, which becomes the set).
 * recall(cue): the settled recall and its error (0: a stored pair whole).
 * recallSteps(cue): the layers after each pass of the library's recall, the
 *   cue first, until no node changes.
 * weights(): the inputs x outputs weight matrix, row by row.
 */

/**
 * A BAM system: several BAM networks of one size.
 * @typedef {NetworkBase & {
 *   inputs: number, outputs: number,
 *   store: function(PatternRows=): {member: number, opened: boolean}[],
 *   recall: function(ArrayLike<number>): {outputs: Float64Array, error: number, member: number},
 *   memberCount: function(): number,
 *   memberPairs: function(): Int32Array,
 * }} BamSystem
 * store(rows): learns the pairs one by one; for each, the member that kept it
 *   and whether the system opened a new member for it.
 * recall(cue): the best member's answer.
 * memberPairs(): how many pairs each member holds (-1 for a member loaded
 *   from a file, which does not say).
 */

/** The compiled module, once per page. */
let compiled = null;

function decodeBase64(text) {
  if (typeof atob === 'function') {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  return new Uint8Array(Buffer.from(text, 'base64'));
}

async function compileOnce() {
  if (compiled === null) compiled = WebAssembly.compile(decodeBase64(wasmBase64));
  return compiled;
}

/** A fresh instance of the library: counters at 0, nothing built yet. */
async function instance() {
  const module = await compileOnce();
  // A failed instantiation or an abort rejects, rather than leaving the
  // factory's promise pending for ever.
  return new Promise((resolve, reject) => {
    createModule({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(module, imports).then((made) => receive(made, module), reject);
        return {};
      },
      onAbort: (what) => reject(new Error(`The engine stopped: ${what}`)),
    }).then(resolve, reject);
  });
}

// The native objects report failures through `lastError`, not by throwing
// C++ exceptions across the boundary.
function check(native, result) {
  const message = native.lastError();
  if (message !== '') throw new Error(message);
  return result;
}

function flat(rows, width) {
  const out = new Float64Array(rows.length * width);
  rows.forEach((row, i) => {
    if (row.length !== width) throw new Error(`Row ${i} has ${row.length} values, not ${width}.`);
    out.set(row, i * width);
  });
  return out;
}

function widthOf(rows) {
  return rows.length > 0 ? rows[0].length : 0;
}

function split(values, width) {
  const rows = [];
  for (let i = 0; i + width <= values.length && width > 0; i += width) rows.push(values.slice(i, i + width));
  return rows;
}

/** The end of a training call, in words. */
const Ends = ['converged', 'limit', 'stopped'];

function trainResult(native, raw) {
  const reports = [];
  const fields = raw.reports; // five values an epoch
  for (let i = 0; i + 5 <= fields.length; i += 5) {
    reports.push({
      epoch: fields[i], error: fields[i + 1], shareCorrect: fields[i + 2],
      rate: fields[i + 3], radius: fields[i + 4],
    });
  }
  return { end: Ends[raw.end], epochs: raw.epochs, reports };
}

/** The methods every kind shares, over the native object. */
function base(kind, module, native) {
  let alive = true;
  const live = () => {
    if (!alive) throw new Error('This network has been deleted.');
    return native;
  };
  const call = (name, ...args) => {
    const n = live();
    return check(n, n[name](...args));
  };
  return {
    kind,
    call,
    setPatterns({ inputs, outputs = [] }) {
      const inWidth = widthOf(inputs);
      const outRows = outputs.length > 0 ? outputs : inputs.map(() => []);
      if (outRows.length !== inputs.length) throw new Error('Inputs and outputs hold different numbers of rows.');
      call('setPatterns', flat(inputs, inWidth), inWidth, flat(outRows, widthOf(outRows)), widthOf(outRows),
        inputs.length);
    },
    patternBytes: () => call('patternBytes'),
    nodes() {
      const raw = call('nodes');
      return raw.classNames.map((className, index) => ({
        index, className, layer: raw.layers[index], value: raw.values[index], error: raw.errors[index],
      }));
    },
    links() {
      const raw = call('links');
      return Array.from(raw.weights, (weight, index) => ({
        index, source: raw.sources[index], target: raw.targets[index], weight,
      }));
    },
    setWeight: (link, weight) => call('setWeight', link, weight),
    save: () => call('save'),
    facts: () => JSON.parse(call('facts')),
    delete() {
      if (!alive) return;
      alive = false;
      native.delete();
    },
  };
}

function backpropObject(module, native) {
  const net = base('backprop', module, native);
  const { call } = net;
  net.layers = Array.from(call('layerSizes'));
  const inputs = net.layers[0];
  const outputs = net.layers[net.layers.length - 1];
  return Object.assign(net, {
    train: (epochs) => trainResult(native, call('train', epochs)),
    step(patternInputs, desired) {
      const raw = call('step', Float64Array.from(patternInputs), Float64Array.from(desired));
      let at = 0;
      const values = [];
      const errorTerms = [];
      for (const size of net.layers) {
        values.push(raw.values.slice(at, at + size));
        errorTerms.push(at < inputs ? new Float64Array(0) : raw.errors.slice(at, at + size));
        at += size;
      }
      return {
        passed: raw.passed, values, errorTerms,
        weightsBefore: raw.weightsBefore, weightsAfter: raw.weightsAfter, deltas: raw.deltas,
      };
    },
    forward(rows, count) {
      const values = rows instanceof Float64Array ? rows : Float64Array.from(rows);
      const n = count ?? values.length / inputs;
      return call('forward', values, n);
    },
    forwardNodes(rows, count) {
      const values = rows instanceof Float64Array ? rows : Float64Array.from(rows);
      return call('forwardNodes', values, count ?? values.length / inputs);
    },
    evaluate({ inputs: rowsIn, outputs: rowsOut }) {
      const raw = call('evaluate', flat(rowsIn, inputs), flat(rowsOut, outputs), rowsIn.length);
      return { meanAbsError: raw[0], correct: raw[1], shareCorrect: raw[2] };
    },
    setRate: (rate) => call('setRate', rate),
    setMomentum: (momentum) => call('setMomentum', momentum),
  });
}

function adalineObject(module, native) {
  const net = base('adaline', module, native);
  const { call } = net;
  const inputs = call('inputCount');
  return Object.assign(net, {
    inputs,
    train: (sweeps) => trainResult(native, call('train', sweeps)),
    predict(rows, count) {
      const values = rows instanceof Float64Array ? rows : Float64Array.from(rows);
      return call('predict', values, count ?? values.length / inputs);
    },
    weights: () => call('weights'),
  });
}

function mapObject(module, native) {
  const net = base('map', module, native);
  const { call } = net;
  const shape = call('shape'); // inputs, rows, columns, epochCount
  const [inputs, rows, columns, epochCount] = Array.from(shape);
  return Object.assign(net, {
    inputs, rows, columns, epochCount,
    epoch: () => call('epoch'),
    train: (epochs) => trainResult(native, call('train', epochs)),
    codebook: () => call('codebook'),
    uMatrix: () => call('uMatrix'),
    hits: () => call('hits'),
    winners(values, count) {
      const data = values instanceof Float64Array ? values : Float64Array.from(values);
      return call('winners', data, count ?? data.length / inputs);
    },
    quantizationError: () => call('quantizationError'),
    topographicError: () => call('topographicError'),
    scheduledRate: (epoch) => call('scheduledRate', epoch),
    schedule() {
      const raw = call('schedule');
      const rate = [];
      const radius = [];
      for (let i = 0; i + 2 <= raw.length; i += 2) { rate.push(raw[i]); radius.push(raw[i + 1]); }
      return { rate, radius };
    },
  });
}

function bamObject(module, native) {
  const net = base('bam', module, native);
  const { call } = net;
  const [inputs, outputs] = Array.from(call('sizes'));
  return Object.assign(net, {
    inputs, outputs,
    store(rows) {
      if (rows) net.setPatterns(rows);
      call('store');
    },
    recall(cue) {
      const raw = call('recall', Float64Array.from(cue));
      return { outputs: raw.outputs, error: raw.error };
    },
    recallSteps(cue) {
      const raw = call('recallSteps', Float64Array.from(cue));
      const width = inputs + outputs;
      return split(raw, width).map((row) => ({ inputs: row.slice(0, inputs), outputs: row.slice(inputs) }));
    },
    weights: () => call('weights'),
  });
}

function bamSystemObject(module, native) {
  const net = base('bamSystem', module, native);
  const { call } = net;
  const [inputs, outputs] = Array.from(call('sizes'));
  return Object.assign(net, {
    inputs, outputs,
    store(rows) {
      if (rows) net.setPatterns(rows);
      const kept = call('store');
      const result = [];
      for (let i = 0; i + 2 <= kept.length; i += 2) result.push({ member: kept[i], opened: kept[i + 1] === 1 });
      return result;
    },
    recall(cue) {
      const raw = call('recall', Float64Array.from(cue));
      return { outputs: raw.outputs, error: raw.error, member: raw.member };
    },
    memberCount: () => call('memberCount'),
    memberPairs: () => call('memberPairs'),
  });
}

const Wrappers = {
  backprop: backpropObject, adaline: adalineObject, map: mapObject, bam: bamObject, bamSystem: bamSystemObject,
};

/** A native network object, in a fresh instance, made by `make`. */
async function fresh(make) {
  const module = await instance();
  const native = new module.Network();
  make(native);
  const message = native.lastError();
  if (message !== '') {
    native.delete();
    throw new Error(message);
  }
  return { module, native };
}

/**
 * Loads the engine (compiles the WebAssembly module once).
 * @returns {Promise<{
 *   backprop: function({layers: number[], rate: number, momentum: number, seed: number, init?: 'classic'|'scaled', tolerance?: number}): Promise<BackpropNetwork>,
 *   adaline: function({inputs: number, rate: number, seed: number}): Promise<AdalineNetwork>,
 *   map: function({inputs: number, rows: number, columns: number, initialRate: number, finalRate: number, radius: number, period: number, epochs: number, seed: number}): Promise<MapNetwork>,
 *   bam: function({inputs: number, outputs: number, seed: number}): Promise<BamNetwork>,
 *   bamSystem: function({inputs: number, outputs: number, seed: number}): Promise<BamSystem>,
 *   load: function(Uint8Array, string=): Promise<BackpropNetwork|AdalineNetwork|MapNetwork|BamNetwork|BamSystem>,
 *   readPatterns: function(Uint8Array, string=): Promise<{inputs: Float64Array[], outputs: Float64Array[]}>,
 * }>}
 * Every factory builds the network in a fresh instance, drawing its starting
 * weights from a generator seeded with `seed` (an integer from 0 to 2^53 - 1),
 * as the library's constructor draws them. `load(bytes, name)` reads a
 * network file of any kind and throws an Error naming the file and what is
 * wrong ("Cannot load NAME: truncated at byte 40 (...)."). `readPatterns`
 * reads a `.pat` file likewise.
 */
export async function loadEngine() {
  await compileOnce();
  const build = async (kind, make) => {
    const { module, native } = await fresh(make);
    return Wrappers[kind](module, native);
  };
  return {
    backprop: ({ layers, rate, momentum, seed, init = 'classic', tolerance = 0.2 }) =>
      build('backprop', (n) => n.makeBackprop(Int32Array.from(layers), rate, momentum, seed, init === 'scaled',
        tolerance)),
    adaline: ({ inputs, rate, seed }) => build('adaline', (n) => n.makeAdaline(inputs, rate, seed)),
    map: ({ inputs, rows, columns, initialRate, finalRate, radius, period, epochs, seed }) =>
      build('map', (n) => n.makeMap(inputs, rows, columns, initialRate, finalRate, radius, period, epochs, seed)),
    bam: ({ inputs, outputs, seed }) => build('bam', (n) => n.makeBam(inputs, outputs, seed)),
    bamSystem: ({ inputs, outputs, seed }) => build('bamSystem', (n) => n.makeBamSystem(inputs, outputs, seed)),
    async load(bytes, name = 'the file') {
      const { module, native } = await fresh((n) => n.load(bytes, name));
      return Wrappers[native.kind()](module, native);
    },
    async readPatterns(bytes, name = 'the file') {
      let raw = null;
      const { native } = await fresh((n) => { raw = n.readPatterns(bytes, name); });
      native.delete();
      return { inputs: split(raw.inputs, raw.inputWidth), outputs: split(raw.outputs, raw.outputWidth) };
    },
  };
}
