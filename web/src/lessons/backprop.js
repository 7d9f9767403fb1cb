// The backpropagation lesson: a layered network learns to tell two classes
// apart on the plane. The learner picks the data, the layers and the rates,
// then plays, steps an epoch or a single pattern and watches the decision
// region, every node's output and the error curves; every number comes from
// the engine.
import { planeGrid, inputRows } from '../data.js';
import { withDefaults } from '../state.js';
import { el, numberField, selectField, setOptions, button, download, fileButton, toBase64, fromBase64,
  storageGet, storageSet, sliceRunner, parseLog, appendLog } from './ui.js';
import { dataPanel, DATA_DEFAULTS } from './datapanel.js';
import { nodeImages as nodeMaps } from './nodemaps.js';
import { BackpropSession, stepLines } from './backprop-session.js';

export const id = 'backprop';
export const title = 'Backpropagation';

export const defaults = Object.freeze({
  ...DATA_DEFAULTS, hidden: '3', init: 'classic', rate: 0.5, momentum: 0.6, tolerance: 0.2, seed: 1,
  speed: 10, log: '', source: 'seed',
});

const REGION_SIDE = 48;   // the decision region's resolution (half of it while playing)
const NODE_SIDE = 12;     // each node's small heat map
const NET_KEY = 'lumivex-playground.backprop.net';
// Class 0 in the scale's low colour with a cross, class 1 in its high colour with a circle.
const REGION_GRID = planeGrid(REGION_SIDE);
const HALF_GRID = planeGrid(REGION_SIDE / 2);
const CLASS_MARK = [{ colour: '#D55E00', marker: 'cross' }, { colour: '#0072B2', marker: 'circle' }];

// "4,2" as [4, 2]: one to four middle layers of 1 to 8 nodes; null otherwise.
export function parseHidden(text) {
  const parts = String(text).split(/[,\s-]+/).filter((p) => p !== '');
  if (parts.length > 4 || !parts.every((p) => /^[1-8]$/.test(p))) return null;
  return parts.map(Number);
}

const fmt = (v) => (Number.isFinite(v) ? Number(v).toPrecision(4) : String(v));

export function mount(root, ctx) {
  const { engine, draw } = ctx;
  let settings = withDefaults(defaults, ctx.state);
  const save = (partial) => { settings = { ...settings, ...partial }; ctx.setState(partial); };

  let net = null;         // the live network
  let session = null;     // its training: rows, curves, queued operations
  let data = null;        // { train, test } points
  let rows = null;        // the training and held-out rows for the engine
  let waiting = [];       // operations asked for while a build is under way
  let playing = false;
  let building = 0;       // counts builds, so a stale one gives way
  let pendingBuild = false;
  let live = { rate: settings.rate, momentum: settings.momentum };
  let selectedLink = -1;
  let picture = null;
  let frameCount = 0;
  let unsaved = 0;        // epochs played since the log was last written
  let savedAt = 0;

  // ----- the page -----
  const explain = el('div', { class: 'explain' },
    el('p', {}, 'A network of nodes in layers learns to colour the plane: each point is an input (x, y), ' +
      'and the single output node should say 1 for the blue circles and 0 for the orange crosses. ' +
      'Every pass over the training points (an epoch) nudges each weight against its share of the error: ' +
      'the error terms flow back from the output towards the inputs.'),
    el('p', {}, 'Play to train, or step one epoch or a single pattern to see the forward values, the error terms ' +
      'and each weight\u2019s change. Link colour and thickness show the weights (blue positive, orange dashed negative); ' +
      'click a link to edit its weight. Hollow points are held out: the network never trains on them.'));

  const panel = dataPanel({ lesson: 'backprop', settings: () => settings, save, onChange: () => { panel.refresh(); rebuild(true); } });

  const hiddenField = el('input', { type: 'text', value: settings.hidden, testid: 'backprop-hidden', size: 8,
    'aria-describedby': 'backprop-hidden-help' });
  hiddenField.addEventListener('change', () => {
    const layers = parseHidden(hiddenField.value);
    hiddenField.setAttribute('aria-invalid', String(!layers));
    if (layers) { save({ hidden: layers.join(','), source: 'seed' }); rebuild(true); }
  });
  const init = selectField('Starting weights', { value: settings.init, options: [['classic', 'classic'], ['scaled', 'scaled']],
    testid: 'backprop-init', onChange: (v) => { save({ init: v, source: 'seed' }); rebuild(true); } });
  const rate = numberField('Learning rate', { value: settings.rate, min: 0.001, max: 10, testid: 'backprop-rate',
    onChange: (v) => changeRate('r', v) });
  const momentum = numberField('Momentum', { value: settings.momentum, min: 0, max: 0.99, testid: 'backprop-momentum',
    onChange: (v) => changeRate('m', v) });
  const tolerance = numberField('Tolerance', { value: settings.tolerance, min: 0.01, max: 0.5, testid: 'backprop-tolerance',
    onChange: (v) => { save({ tolerance: v }); rebuild(true); } });
  const seed = numberField('Weight seed', { value: settings.seed, min: 0, max: 2 ** 31 - 1, step: 1, testid: 'backprop-seed',
    onChange: (v) => { save({ seed: v, source: 'seed' }); rebuild(true); } });
  const speed = selectField('Epochs a frame', { value: settings.speed, options: [1, 10, 100, 1000],
    testid: 'backprop-speed', onChange: (v) => save({ speed: Number(v) }) });

  const play = button('Play', 'backprop-play', () => (playing ? pause() : start()), 'primary');
  const epochButton = button('Step epoch', 'backprop-epoch', () => { pause(); enqueue('t', 1); });
  const stepButton = button('Step pattern', 'backprop-step', () => { pause(); enqueue('s', 1); });
  const reset = button('Reset', 'backprop-reset', () => {
    pause();
    save({ rate: live.rate, momentum: live.momentum });
    rebuild(true);
  });
  const epochs = el('output', { testid: 'backprop-epochs' }, '');
  const readout = el('p', { testid: 'backprop-readout', 'aria-live': 'polite' });
  const fileError = el('p', { class: 'error', testid: 'backprop-file-error', role: 'alert' });

  const linkSelect = el('select', { testid: 'backprop-link', 'aria-label': 'Link' });
  const weightInput = el('input', { type: 'number', step: 'any', class: 'wide-number', testid: 'backprop-weight', 'aria-label': 'Weight' });
  const setWeight = button('Set weight', 'backprop-set-weight', () => {
    const v = Number(weightInput.value);
    const k = Number(linkSelect.value);
    if (weightInput.value.trim() === '' || !Number.isFinite(v) || !(k >= 0)) {
      weightInput.setAttribute('aria-invalid', 'true');
      return;
    }
    weightInput.setAttribute('aria-invalid', 'false');
    enqueue('w', `${k}:${v}`);
  });
  linkSelect.addEventListener('change', () => { selectedLink = Number(linkSelect.value); showLink(); redraw(); });

  const download_ = button('Download .net', 'backprop-download', () => {
    if (net) download(net.save(), 'playground-backprop.net');
  });
  // The training rows as a pattern file, for the command or a C++ program.
  const downloadPat = button('Download .pat', 'backprop-download-pat', () => {
    if (net && rows.train.inputs.length > 0) download(net.patternBytes(), 'playground-backprop.pat');
  });
  const load = fileButton('Load .net / .pat…', 'backprop-load', '.net,.pat', (file) => loadFile(file));

  const region = el('canvas', { testid: 'backprop-region', 'aria-label': 'Decision region and points', role: 'img' });
  const network = el('canvas', { testid: 'backprop-network', tabindex: '0',
    'aria-label': 'The network: click a link to edit its weight; arrow keys pick a link' });
  const errorCurve = el('canvas', { testid: 'backprop-error-curve', role: 'img', 'aria-label': 'Error over epochs' });
  const shareCurve = el('canvas', { testid: 'backprop-share-curve', role: 'img', 'aria-label': 'Share within tolerance over epochs' });
  const stepText = el('pre', { class: 'readout', testid: 'backprop-step-readout' }, 'Step a pattern to see its numbers here.');

  const controls = el('div', { class: 'controls' },
    panel.fieldset,
    el('fieldset', {}, el('legend', {}, 'Network'),
      el('label', {}, 'Middle layers', hiddenField),
      el('small', { id: 'backprop-hidden-help' }, 'Nodes per middle layer, e.g. 4,2 (1 to 8 each, up to 4 layers)'),
      init.row, rate.row, momentum.row, tolerance.row, seed.row),
    el('fieldset', {}, el('legend', {}, 'Training'),
      el('div', { class: 'row' }, play, epochButton, stepButton, reset),
      speed.row, el('p', {}, 'Epoch ', epochs), readout),
    el('fieldset', {}, el('legend', {}, 'Weights and files'),
      el('label', {}, 'Link', linkSelect), el('label', {}, 'Weight', weightInput),
      el('div', { class: 'row' }, setWeight, download_, downloadPat, load), fileError));
  const views = el('div', { class: 'views' },
    el('section', { class: 'view' }, el('h3', {}, 'Decision region'), region),
    el('section', { class: 'view' }, el('h3', {}, 'Network'), network),
    el('section', { class: 'view' }, el('h3', {}, 'Error (mean |desired \u2212 output|)'), errorCurve),
    el('section', { class: 'view' }, el('h3', {}, 'Share within tolerance'), shareCurve),
    el('section', { class: 'view wide' }, el('h3', {}, 'Last pattern step'), stepText));
  root.className = 'lesson';
  root.replaceChildren(controls, el('div', { class: 'board' }, explain, views));

  // ----- building and replaying -----
  async function rebuild(fresh) {
    const mine = ++building;
    pendingBuild = true;
    root.dataset.busy = 'true';
    if (fresh) unsaved = 0; else flush();
    runner.stop();
    playing = false;
    play.textContent = 'Play';
    if (fresh) save({ log: '' });
    const replay = parseLog(settings.log);
    waiting = [];
    session = null;
    panel.showError('');
    fileError.textContent = '';
    net?.delete();
    net = null;
    if (!engine) { pendingBuild = false; readout.textContent = 'The engine is not loaded.'; return; }
    try {
      data = panel.points();
    } catch (e) {
      panel.showError(e.message);
      data = { train: [], test: [] };
    }
    if (data.classes && data.classes.length > 2) {
      panel.showError(`The label column has ${data.classes.length} values; this lesson separates two classes.`);
      data = { train: [], test: [] };
    }
    rows = {
      train: { inputs: inputRows(data.train), outputs: data.train.map((p) => Float64Array.of(p.target ?? p.label)) },
      test: { inputs: inputRows(data.test), outputs: data.test.map((p) => Float64Array.of(p.target ?? p.label)) },
    };
    let made = null;
    try {
      made = await makeNetwork();
    } catch (e) {
      if (mine === building) fileError.textContent = e.message;
    }
    if (mine !== building) { made?.delete(); return; }
    pendingBuild = false;
    net = made;
    if (!net) { redraw(); return; }
    live = { rate: settings.rate, momentum: settings.momentum };
    try {
      if (rows.train.inputs.length > 0) net.setPatterns(rows.train);
    } catch (e) {
      panel.showError(e.message);
    }
    session = new BackpropSession(net, rows);
    session.push(...replay, ...waiting);
    waiting = [];
    fillLinks();
    runner.start();
  }

  async function makeNetwork() {
    if (settings.source === 'file') {
      const stored = storageGet(NET_KEY);
      if (stored) {
        const loaded = await engine.load(fromBase64(stored), 'the stored network');
        syncFromNetwork(loaded);
        return loaded;
      }
      save({ source: 'seed' });
    }
    const hidden = parseHidden(settings.hidden) ?? [3];
    return engine.backprop({ layers: [2, ...hidden, 1], rate: settings.rate, momentum: settings.momentum,
      seed: settings.seed, init: settings.init, tolerance: settings.tolerance });
  }

  // The controls follow a network read from a file.
  function syncFromNetwork(loaded) {
    const hidden = loaded.layers.slice(1, -1).join(',');
    hiddenField.value = hidden;
    const facts = loaded.facts?.() ?? {};
    const r = Number(facts.learningRate ?? facts.rate), m = Number(facts.momentum);
    const partial = { hidden };
    if (Number.isFinite(r) && r > 0) { partial.rate = r; rate.input.value = String(r); }
    if (Number.isFinite(m)) { partial.momentum = m; momentum.input.value = String(m); }
    save(partial);
  }

  // Learner's operations go to the log and the queue; the runner does them.
  function enqueue(op, n) {
    if (!net && !pendingBuild) return;
    flush();
    save({ log: appendLog(settings.log, op, n) });
    const item = op === 'w' ? { op, link: Number(n.split(':')[0]), value: Number(n.split(':')[1]) } : { op, n };
    if (session) session.push(item); else waiting.push(item);
    runner.start();
  }

  function changeRate(op, v) {
    if (op === 'r') live.rate = v; else live.momentum = v;
    if (!net || settings.log === '') {
      save(op === 'r' ? { rate: v } : { momentum: v });
      if (net) (op === 'r' ? net.setRate(v) : net.setMomentum(v));
      return;
    }
    enqueue(op, v);
  }

  function work(deadline) {
    if (!session) return pendingBuild;
    try {
      const changed = session.runQueue(deadline);
      if (changed.stepped) showStep();
      if (changed.weights) fillLinks();
      if (changed.rate !== undefined) { live.rate = changed.rate; rate.input.value = String(changed.rate); }
      if (changed.momentum !== undefined) { live.momentum = changed.momentum; momentum.input.value = String(changed.momentum); }
      if (session.queue.length === 0 && playing) {
        unsaved += session.play(settings.speed, deadline);
        if (session.converged) pause();
      }
    } catch (e) {
      readout.textContent = e.message;
      pause();
      session.queue = [];
      return false;
    }
    return playing || session.queue.length > 0;
  }

  const runner = sliceRunner({ work, draw: () => redraw() });

  function start() {
    if (!session?.canTrain) return;
    playing = true;
    play.textContent = 'Pause';
    runner.start();
  }
  // Played epochs reach the URL at most twice a second: browsers limit how
  // often a page may rewrite its address.
  function flush() {
    if (unsaved > 0) save({ log: appendLog(settings.log, 't', unsaved) });
    unsaved = 0;
    savedAt = performance.now();
  }
  function pause() {
    flush();
    playing = false;
    play.textContent = 'Play';
  }

  // ----- loading files -----
  async function loadFile({ name, bytes }) {
    fileError.textContent = '';
    try {
      if (/\.pat$/i.test(name)) {
        const set = await engine.readPatterns(bytes, name);
        const width = set.inputs[0]?.length ?? 0, outWidth = set.outputs[0]?.length ?? 0;
        if (width !== 2 || outWidth !== 1) {
          throw new Error(`${name} holds patterns of ${width} inputs and ${outWidth} outputs; this lesson draws two inputs and one output.`);
        }
        const points = set.inputs.map((row, i) => ({ x: row[0], y: row[1], target: set.outputs[i][0], label: set.outputs[i][0] >= 0.5 ? 1 : 0 }));
        panel.useFile(name, points);
        return;
      }
      const loaded = await engine.load(bytes, name);
      if (loaded.kind !== 'backprop') { loaded.delete(); throw new Error(`${name} holds a network of another kind, not a backpropagation network.`); }
      const { layers } = loaded;
      if (layers[0] !== 2 || layers[layers.length - 1] !== 1) {
        loaded.delete();
        throw new Error(`${name} has ${layers[0]} inputs and ${layers[layers.length - 1]} outputs; this lesson draws networks of two inputs and one output.`);
      }
      loaded.delete();
      if (!storageSet(NET_KEY, toBase64(bytes))) throw new Error(`${name} is too large to keep in the browser's storage.`);
      save({ source: 'file' });
      await rebuild(true);
      ctx.report?.(`Loaded ${name}.`);
    } catch (e) {
      fileError.textContent = e.message;
    }
  }

  // ----- drawing -----
  function fillLinks() {
    if (!net) return;
    const links = net.links();
    const keep = selectedLink;
    setOptions(linkSelect, links.map((k) => [k.index, `${k.index}: node ${k.source} \u2192 ${k.target}`]));
    selectedLink = keep >= 0 && keep < links.length ? keep : 0;
    linkSelect.value = String(selectedLink);
    showLink(links);
  }
  function showLink(links = net?.links()) {
    const k = links?.[selectedLink];
    if (k) weightInput.value = String(k.weight);
  }

  function showStep() {
    if (session?.lastStep) stepText.textContent = stepLines(session.lastStep, net.links(), rows.train.inputs.length).join('\n');
  }

  let region_ = null;
  function drawRegion() {
    const { g, width, height } = draw.fitCanvas(region, 1);
    const box = draw.planeBox(width, height);
    // The region costs a forward pass per cell: coarser, and every other frame, while playing.
    if (net && (!playing || !region_ || frameCount % 2 === 0)) {
      const side = playing ? REGION_SIDE / 2 : REGION_SIDE;
      region_ = { side, values: net.forward(side === REGION_SIDE ? REGION_GRID : HALF_GRID, side * side) };
    }
    if (net && region_) draw.heatmap(g, box, region_.values, region_.side, region_.side, draw.diverging, 0.75);
    g.strokeStyle = '#666';
    g.strokeRect(box.x, box.y, box.w, box.h);
    const size = Math.max(3, box.w / 90) * draw.thickness();
    for (const [points, filled] of [[data?.train ?? [], true], [data?.test ?? [], false]]) {
      for (const p of points) {
        const [sx, sy] = draw.toScreen(box, p.x, p.y);
        const m = CLASS_MARK[p.label ? 1 : 0];
        draw.marker(g, m.marker, sx, sy, size, m.colour, filled);
      }
    }
    const lastStep = session?.lastStep;
    if (lastStep) {
      const [sx, sy] = draw.toScreen(box, lastStep.input[0], lastStep.input[1]);
      g.strokeStyle = '#000'; g.lineWidth = 2 * draw.thickness();
      g.beginPath(); g.arc(sx, sy, size * 2.2, 0, Math.PI * 2); g.stroke();
    }
  }

  // Each node's output over the plane.
  const NODE_GRID = planeGrid(NODE_SIDE);
  const nodeImages = () => nodeMaps(net, NODE_GRID, NODE_SIDE);

  let images = null;
  function drawNetwork() {
    if (!net) { draw.fitCanvas(network, 0.6); return; }
    const links = net.links();
    // Node heat maps cost a forward pass per cell: every few frames while training.
    if (!playing || frameCount % 10 === 0 || !images || images.length !== net.layers.reduce((a, b) => a + b, 0)) images = nodeImages();
    const lastStep = session?.lastStep;
    const values = lastStep ? lastStep.values.flatMap((layer) => Array.from(layer)) : undefined;
    picture = draw.networkPicture(network, { layers: net.layers, links, images, side: NODE_SIDE, values, highlight: selectedLink });
  }

  function drawCurves() {
    const test = rows?.test.inputs.length > 0;
    const history = session?.history ?? { trainError: [], testError: [], trainShare: [], testShare: [] };
    draw.linePlot(errorCurve, { series: [
      { label: 'training', values: history.trainError },
      ...(test ? [{ label: 'held out', values: history.testError }] : []),
    ] });
    draw.linePlot(shareCurve, { yMax: 1, series: [
      { label: 'training', values: history.trainShare },
      ...(test ? [{ label: 'held out', values: history.testShare }] : []),
    ] });
  }

  function redraw() {
    frameCount += 1;
    if (unsaved > 0 && performance.now() - savedAt > 500) flush();
    drawRegion();
    drawNetwork();
    drawCurves();
    const n = session?.epochs ?? 0;
    epochs.textContent = String(n);
    const last = (a) => (a.length ? fmt(a[a.length - 1]) : '\u2013');
    if (session) {
      const { history } = session;
      readout.textContent = session.restoring ? 'Restoring the training\u2026'
        : n === 0 ? 'Ready.'
          : `Training error ${last(history.trainError)}, held-out error ${last(history.testError)}` +
            (session.converged ? '. Every training point is within tolerance.' : '.');
    }
    root.dataset.epochs = String(n);
    root.dataset.busy = String(playing || (session?.queue.length ?? 0) > 0 || pendingBuild);
  }

  // Clicking near a link selects it for editing; arrow keys do the same.
  network.addEventListener('click', (e) => {
    if (!picture) return;
    const r = network.getBoundingClientRect();
    const k = picture.hitLink(e.clientX - r.left, e.clientY - r.top);
    if (k >= 0) { selectedLink = k; linkSelect.value = String(k); showLink(); redraw(); weightInput.focus(); }
  });
  network.addEventListener('keydown', (e) => {
    if (!net || (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft')) return;
    e.preventDefault();
    const count = net.links().length;
    selectedLink = (selectedLink + (e.key === 'ArrowRight' ? 1 : count - 1)) % count;
    linkSelect.value = String(selectedLink);
    showLink();
    redraw();
  });
  const onResize = () => redraw();
  addEventListener('resize', onResize);

  rebuild(false);

  return {
    unmount() {
      flush();
      building += 1;
      runner.stop();
      removeEventListener('resize', onResize);
      net?.delete();
      net = null;
      session = null;
    },
  };
}
