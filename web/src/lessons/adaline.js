// The Adaline lesson: one sign neuron separating two classes of points with
// a straight line, moved by the error-correction rule one correction at a
// time. Every weight, answer and error shown comes from the engine.
import { inputRows } from '../data.js';
import { withDefaults } from '../state.js';
import { el, numberField, selectField, button, download, fileButton, sliceRunner, parseLog, appendLog } from './ui.js';
import { dataPanel, DATA_DEFAULTS } from './datapanel.js';

export const id = 'adaline';
export const title = 'Adaline';

export const defaults = Object.freeze({
  ...DATA_DEFAULTS, data: 'blobs', count: 100, ratio: 1,
  rate: 0.1, seed: 1, speed: 1, maxSweeps: 2000, log: '',
});

const fmt = (v) => (Number.isFinite(v) ? Number(v).toPrecision(4) : String(v));
// The Adaline answers +1 or -1: the second class is +1.
const desired = (points) => points.map((p) => Float64Array.of(p.label > 0 ? 1 : -1));
const TRAIL = 12;     // earlier lines kept on the plane
const SIDE = 48;      // cells of the answer region a side

export function mount(root, ctx) {
  const { engine, draw, palette } = ctx;
  let settings = withDefaults(defaults, ctx.state);
  const save = (partial) => { settings = { ...settings, ...partial }; ctx.setState(partial); };

  let net = null;
  let loadedName = '';     // a network loaded from a file, until the next reset
  let points = [];
  let sweeps = 0;
  let converged = false;
  let queue = [];
  let playing = false;
  let building = 0;
  let unsaved = 0;
  let savedAt = 0;
  let trail = [];          // weights after each sweep, newest last
  let history = { error: [], share: [] };
  let region = null;       // the engine's answers over the plane

  const explain = el('div', { class: 'explain' },
    el('p', {}, 'The Adaline (Widrow and Hoff) is one neuron: it adds its inputs times their weights and a bias ' +
      'weight, and answers +1 when the sum is at least 0, otherwise -1. The line where the sum is 0 splits the ' +
      'plane in two: points on one side get +1, on the other -1.'),
    el('p', {}, 'Training sweeps the points in order. At the first point on the wrong side, every weight moves by ' +
      'rate x input x error, which turns and shifts the line towards that point, and the sweep starts again. A sweep ' +
      'without a mistake ends training. Points that no straight line separates (XOR, circles) never get there.'));

  const panel = dataPanel({ lesson: 'adaline', settings: () => settings, save, withRatio: false,
    onChange: () => { panel.refresh(); rebuild(true); } });

  const rate = numberField('Learning rate', { value: settings.rate, min: 0.0001, max: 10, testid: 'adaline-rate',
    onChange: (v) => { save({ rate: v }); rebuild(true); } });
  const seed = numberField('Weight seed', { value: settings.seed, min: 0, max: 2 ** 31 - 1, step: 1,
    testid: 'adaline-seed', onChange: (v) => { save({ seed: v }); rebuild(true); } });
  const maxSweeps = numberField('Stop after sweeps', { value: settings.maxSweeps, min: 1, max: 1000000, step: 1,
    testid: 'adaline-max', onChange: (v) => save({ maxSweeps: v }) });
  const speed = selectField('Sweeps a frame', { value: settings.speed, options: [1, 5, 20, 100],
    testid: 'adaline-speed', onChange: (v) => save({ speed: Number(v) }) });

  const play = button('Play', 'adaline-play', () => (playing ? pause() : start()), 'primary');
  const sweepButton = button('Step sweep', 'adaline-step', () => { pause(); enqueue(1); });
  const reset = button('Reset', 'adaline-reset', () => { pause(); loadedName = ''; rebuild(true); });
  const downloadButton = button('Download .net', 'adaline-download',
    () => net && download(net.save(), 'playground-adaline.net'));
  const loadButton = fileButton('Load .net…', 'adaline-load', '.net', async ({ name, bytes }) => {
    error.textContent = '';
    try {
      const loaded = await engine.load(bytes, name);
      if (loaded.kind !== 'adaline' || loaded.inputs !== 2) {
        loaded.delete();
        throw new Error(`${name} holds a network of another kind or size; this lesson takes an Adaline of two inputs.`);
      }
      pause();
      building += 1;
      net?.delete();
      net = loaded;
      loadedName = name;
      if (points.length > 0) net.setPatterns({ inputs: inputRows(points), outputs: desired(points) });
      sweeps = 0; converged = false; trail = [net.weights()]; history = { error: [], share: [] };
      queue = [];
      refreshRegion();
      redraw();
    } catch (e) {
      error.textContent = e.message;
    }
  });
  const readout = el('p', { testid: 'adaline-readout', 'aria-live': 'polite' });
  const weightsOut = el('p', { testid: 'adaline-weights', class: 'readout' });
  const error = el('p', { class: 'error', testid: 'adaline-error', role: 'alert' });

  const plane = el('canvas', { testid: 'adaline-plane', role: 'img',
    'aria-label': 'The points, the answer region and the separating line' });
  const curve = el('canvas', { testid: 'adaline-curve', role: 'img', 'aria-label': 'Error per sweep' });

  const controls = el('div', { class: 'controls' },
    panel.fieldset,
    el('fieldset', {}, el('legend', {}, 'Adaline'), rate.row, seed.row, maxSweeps.row),
    el('fieldset', {}, el('legend', {}, 'Training'), el('div', { class: 'row' }, play, sweepButton, reset),
      speed.row, readout, weightsOut, el('div', { class: 'row' }, downloadButton, loadButton), error));
  const views = el('div', { class: 'views' },
    el('section', { class: 'view' }, el('h3', {}, 'The line and the answers over the plane'), plane),
    el('section', { class: 'view' }, el('h3', {}, 'Each sweep: mean error and share right'), curve));
  root.className = 'lesson';
  root.replaceChildren(controls, el('div', { class: 'board' }, explain, views));

  async function rebuild(fresh) {
    const mine = ++building;
    if (fresh) unsaved = 0; else flush();
    runner.stop();
    pause();
    if (fresh) save({ log: '' });
    queue = parseLog(settings.log).filter((q) => q.op === 't');
    sweeps = 0; converged = false; trail = []; history = { error: [], share: [] };
    error.textContent = '';
    panel.showError('');
    net?.delete();
    net = null;
    region = null;
    if (!engine) { readout.textContent = 'The engine is not loaded.'; return; }
    try {
      points = panel.points().train;
    } catch (e) {
      panel.showError(e.message);
      points = [];
    }
    let made = null;
    try {
      made = await engine.adaline({ inputs: 2, rate: settings.rate, seed: settings.seed });
      if (points.length > 0) made.setPatterns({ inputs: inputRows(points), outputs: desired(points) });
    } catch (e) {
      if (mine === building) error.textContent = e.message;
    }
    if (mine !== building) { made?.delete(); return; }
    net = made;
    if (net) trail = [net.weights()];
    refreshRegion();
    runner.start();
  }

  function enqueue(n) {
    if (!net || converged || points.length === 0) return;
    flush();
    save({ log: appendLog(settings.log, 't', n) });
    queue.push({ op: 't', n });
    runner.start();
  }

  // One sweep: up to its first correction. False once a sweep made none.
  function sweep() {
    if (converged || points.length === 0) return false;
    const result = net.train(1);
    for (const report of result.reports) {
      history.error.push(report.error);
      history.share.push(report.shareCorrect);
    }
    sweeps += result.epochs;
    converged = result.end === 'converged';
    trail.push(net.weights());
    if (trail.length > TRAIL + 1) trail.shift();
    return !converged;
  }

  function work(deadline) {
    if (!net) return false;
    let moved = false;
    try {
      while (queue.length > 0 && performance.now() < deadline) {
        const item = queue[0];
        while (item.n > 0 && performance.now() < deadline) {
          moved = true;
          item.n -= 1;
          if (!sweep()) { item.n = 0; break; }
        }
        if (item.n <= 0) queue.shift();
      }
      if (queue.length === 0 && playing) {
        for (let left = settings.speed; left > 0 && performance.now() < deadline; left--) {
          moved = true;
          unsaved += 1;
          if (!sweep() || sweeps >= settings.maxSweeps) { pause(); break; }
        }
      }
    } catch (e) {
      error.textContent = e.message;
      pause();
      queue = [];
      return false;
    }
    if (moved) refreshRegion();
    return playing || queue.length > 0;
  }

  const runner = sliceRunner({ work, draw: () => redraw() });

  function flush() {
    if (unsaved > 0) save({ log: appendLog(settings.log, 't', unsaved) });
    unsaved = 0;
    savedAt = performance.now();
  }
  function start() {
    if (!net || converged || points.length === 0) return;
    playing = true;
    play.textContent = 'Pause';
    runner.start();
  }
  function pause() {
    flush();
    playing = false;
    play.textContent = 'Play';
  }

  // The engine's answer at the centre of every cell: one call for the grid.
  function refreshRegion() {
    if (!net) { region = null; return; }
    const grid = new Float64Array(SIDE * SIDE * 2);
    for (let r = 0; r < SIDE; r++) {
      for (let c = 0; c < SIDE; c++) {
        grid[(r * SIDE + c) * 2] = (c + 0.5) / SIDE;
        grid[(r * SIDE + c) * 2 + 1] = 1 - (r + 0.5) / SIDE;
      }
    }
    region = net.predict(grid);
  }

  // The line w0 x + w1 y + b = 0 clipped to the unit square, as two points
  // on its edges (drawing only: the answers themselves come from predict).
  function linePoints([w0, w1, b]) {
    const ends = [];
    const add = (x, y) => { if (x >= -1e-9 && x <= 1 + 1e-9 && y >= -1e-9 && y <= 1 + 1e-9) ends.push([x, y]); };
    if (w1 !== 0) { add(0, -b / w1); add(1, -(b + w0) / w1); }
    if (w0 !== 0) { add(-b / w0, 0); add(-(b + w1) / w0, 1); }
    return ends.length >= 2 ? [ends[0], ends[ends.length - 1]] : null;
  }

  function drawPlane() {
    const { g, width, height } = draw.fitCanvas(plane, 1);
    const box = draw.planeBox(width, height);
    if (region) draw.heatmap(g, box, Array.from(region, (v) => (v > 0 ? 0.75 : 0.25)), SIDE, SIDE, draw.diverging, 0.6);
    g.strokeStyle = '#666';
    g.strokeRect(box.x, box.y, box.w, box.h);
    draw.scatter(g, box, points);
    g.save();
    g.beginPath();
    g.rect(box.x, box.y, box.w, box.h);
    g.clip();
    trail.forEach((w, i) => {
      const ends = linePoints(w);
      if (!ends) return;
      const newest = i === trail.length - 1;
      g.strokeStyle = newest ? palette.black : palette.purple;
      g.globalAlpha = newest ? 1 : 0.25 + 0.5 * (i / trail.length);
      g.lineWidth = (newest ? 3 : 1.5) * draw.thickness();
      g.setLineDash(newest ? [] : [6, 4]);
      g.beginPath();
      const [a, b] = ends.map(([x, y]) => draw.toScreen(box, x, y));
      g.moveTo(...a);
      g.lineTo(...b);
      g.stroke();
    });
    g.restore();
  }

  function redraw() {
    if (unsaved > 0 && performance.now() - savedAt > 500) flush();
    drawPlane();
    draw.linePlot(curve, { yMax: 2, xLabel: 'sweep', series: [
      { label: 'mean |desired - answer|', values: history.error, colour: palette.vermillion },
      { label: 'share right', values: history.share, colour: palette.blue, dash: [8, 4], marker: 'square' },
    ] });
    const w = net ? net.weights() : null;
    weightsOut.textContent = w ? `w(x) = ${fmt(w[0])}\nw(y) = ${fmt(w[1])}\nbias = ${fmt(w[2])}` : '';
    const from = loadedName ? ` (${loadedName})` : '';
    readout.textContent = queue.length > 0 ? 'Restoring the training\u2026'
      : points.length === 0 ? 'No points to learn.'
        : converged ? `Sweep ${sweeps}: no mistake. Every point is on its side of the line${from}.`
          : `${sweeps} sweeps${from}.`;
    root.dataset.sweeps = String(sweeps);
    root.dataset.converged = String(converged);
    root.dataset.busy = String(playing || queue.length > 0);
  }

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
    },
  };
}
