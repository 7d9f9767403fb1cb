// The self-organizing map lesson: a grid of nodes spreads over the points
// epoch by epoch, each point pulling its winner and the winner's grid
// neighbours towards it, with a rate and a radius that shrink on a
// schedule. Every number drawn comes from the engine.
import { colours, inputRows } from '../data.js';
import { withDefaults } from '../state.js';
import { el, numberField, selectField, button, download, fileButton, sliceRunner, parseLog, appendLog } from './ui.js';
import { dataPanel, DATA_DEFAULTS } from './datapanel.js';

export const id = 'som';
export const title = 'Self-organizing map';

export const defaults = Object.freeze({
  ...DATA_DEFAULTS, data: 'blobs', count: 300, ratio: 1,
  rows: 8, columns: 8, initialRate: 0.7, finalRate: 0.01, radius: 4, period: 20, epochs: 100, seed: 1,
  speed: 1, log: '',
});

const fmt = (v) => (Number.isFinite(v) ? Number(v).toPrecision(4) : String(v));

export function mount(root, ctx) {
  const { engine, draw, palette } = ctx;
  let settings = withDefaults(defaults, ctx.state);
  const save = (partial) => { settings = { ...settings, ...partial }; ctx.setState(partial); };

  let map = null;
  let points = [];        // what the map learns: [{x, y, label}] or [{r, g, b}]
  let isColour = false;
  let queue = [];
  let playing = false;
  let building = 0;
  let pendingBuild = false; // a build is under way: the learner's operations wait for it
  let unsaved = 0;
  let savedAt = 0;
  let plan = { rate: [], radius: [] }; // the rate and radius of every epoch, from the library's schedule
  let history = { rate: [], radius: [], distance: [] };

  const explain = el('div', { class: 'explain' },
    el('p', {}, 'A self-organizing map is a grid of nodes, each holding a point of the input space (its weights). ' +
      'For every input, the nearest node wins and moves towards it, and so do its neighbours on the grid within ' +
      'the current radius. Over the epochs the rate and the radius shrink, and the grid unfolds over the data: ' +
      'neighbours on the grid end up near each other in the data.'),
    el('p', {}, 'The U-matrix shows how far each node lies from its grid neighbours (dark: a border between clusters); ' +
      'the hits count the points each node wins. Choose "Random colours" to watch the map sort colours.'));

  const panel = dataPanel({ lesson: 'som', settings: () => settings, save, withRatio: false,
    extraKinds: [['colours', 'Random colours']], onChange: () => { panel.refresh(); rebuild(true); } });

  const shape = (field, label, min, max) => numberField(label, { value: settings[field], min, max, step: 1,
    testid: `som-${field}`, onChange: (v) => { save({ [field]: v }); rebuild(true); } });
  const rowsField = shape('rows', 'Rows', 2, 20);
  const columnsField = shape('columns', 'Columns', 2, 20);
  const radiusField = shape('radius', 'Starting radius', 0, 20);
  const periodField = shape('period', 'Epochs per radius step', 1, 5000);
  const epochsField = shape('epochs', 'Epochs', 1, 5000);
  const seedField = shape('seed', 'Weight seed', 0, 2 ** 31 - 1);
  const real = (field, label) => numberField(label, { value: settings[field], min: 0, max: 1, testid: `som-${field}`,
    onChange: (v) => { save({ [field]: v }); rebuild(true); } });
  const initialRate = real('initialRate', 'Starting rate');
  const finalRate = real('finalRate', 'Final rate');
  const speed = selectField('Epochs a frame', { value: settings.speed, options: [1, 5, 20, 100],
    testid: 'som-speed', onChange: (v) => save({ speed: Number(v) }) });

  const play = button('Play', 'som-play', () => (playing ? pause() : start()), 'primary');
  const epochButton = button('Step epoch', 'som-epoch', () => { pause(); enqueue(1); });
  const reset = button('Reset', 'som-reset', () => { pause(); rebuild(true); });
  const downloadButton = button('Download .net', 'som-download', () => map && download(map.save(), 'playground-map.net'));
  const patButton = button('Download .pat', 'som-download-pat', () => map && points.length > 0 && download(map.patternBytes(), 'playground-map.pat'));
  const loadButton = fileButton('Load .pat…', 'som-load', '.pat', async ({ name, bytes }) => {
    error.textContent = '';
    try {
      const set = await engine.readPatterns(bytes, name);
      const width = set.inputs[0]?.length ?? 0;
      if (width !== 2) throw new Error(`${name} holds patterns of ${width} inputs; this lesson draws maps of two inputs.`);
      panel.useFile(name, set.inputs.map((row) => ({ x: row[0], y: row[1], label: 0 })));
    } catch (e) {
      error.textContent = e.message;
    }
  });
  const epochs = el('output', { testid: 'som-epoch-count' }, '0');
  const readout = el('p', { testid: 'som-readout', 'aria-live': 'polite' });
  const error = el('p', { class: 'error', testid: 'som-error', role: 'alert' });

  const plane = el('canvas', { testid: 'som-plane', role: 'img', 'aria-label': 'The map over the data' });
  const rateCurve = el('canvas', { testid: 'som-rate', role: 'img', 'aria-label': 'Learning rate schedule' });
  const radiusCurve = el('canvas', { testid: 'som-radius', role: 'img', 'aria-label': 'Radius over epochs' });
  const distanceCurve = el('canvas', { testid: 'som-distance', role: 'img', 'aria-label': 'Mean distance to the winner' });
  const umatrix = el('canvas', { testid: 'som-umatrix', role: 'img', 'aria-label': 'U-matrix' });
  const hits = el('canvas', { testid: 'som-hits', role: 'img', 'aria-label': 'Hits per node' });

  const controls = el('div', { class: 'controls' },
    panel.fieldset,
    el('fieldset', {}, el('legend', {}, 'Map'), rowsField.row, columnsField.row, seedField.row),
    el('fieldset', {}, el('legend', {}, 'Schedule'), initialRate.row, finalRate.row, radiusField.row,
      periodField.row, epochsField.row),
    el('fieldset', {}, el('legend', {}, 'Training'), el('div', { class: 'row' }, play, epochButton, reset),
      speed.row, el('p', {}, 'Epoch ', epochs), readout, el('div', { class: 'row' }, downloadButton, patButton, loadButton), error));
  const views = el('div', { class: 'views three' },
    el('section', { class: 'view' }, el('h3', {}, 'The map over the data'), plane),
    el('section', { class: 'view' }, el('h3', {}, 'U-matrix'), umatrix),
    el('section', { class: 'view' }, el('h3', {}, 'Hits'), hits));
  // The schedule's curves in a row of their own, two or three abreast as the
  // width allows, so that none is squeezed on a small screen.
  const curves = el('div', { class: 'views' },
    el('section', { class: 'view' }, el('h3', {}, 'Learning rate'), rateCurve),
    el('section', { class: 'view' }, el('h3', {}, 'Radius'), radiusCurve),
    el('section', { class: 'view' }, el('h3', {}, 'Mean distance to the winner'), distanceCurve));
  root.className = 'lesson';
  root.replaceChildren(controls, el('div', { class: 'board' }, explain, views, curves));

  async function rebuild(fresh) {
    const mine = ++building;
    pendingBuild = true;
    root.dataset.busy = 'true';
    if (fresh) unsaved = 0; else flush();
    runner.stop();
    pause();
    if (fresh) save({ log: '' });
    queue = parseLog(settings.log).filter((q) => q.op === 't');
    history = { rate: [], radius: [], distance: [] };
    error.textContent = '';
    panel.showError('');
    map?.delete();
    map = null;
    if (!engine) { pendingBuild = false; readout.textContent = 'The engine is not loaded.'; return; }
    isColour = settings.data === 'colours';
    try {
      points = isColour ? colours(settings.count, settings.dataSeed) : panel.points().train;
    } catch (e) {
      panel.showError(e.message);
      points = [];
    }
    let made = null;
    let planned = { rate: [], radius: [] };
    try {
      made = await engine.map({ inputs: isColour ? 3 : 2, rows: settings.rows, columns: settings.columns,
        initialRate: settings.initialRate, finalRate: settings.finalRate, radius: settings.radius,
        period: settings.period, epochs: settings.epochs, seed: settings.seed });
      if (points.length > 0) made.setPatterns({ inputs: inputRows(points, isColour ? ['r', 'g', 'b'] : ['x', 'y']) });
      // The whole schedule ahead, from the library's own schedule.
      planned = made.schedule();
    } catch (e) {
      if (mine === building) error.textContent = e.message;
    }
    if (mine !== building) { made?.delete(); return; }
    pendingBuild = false;
    map = made;
    plan = planned;
    runner.start();
  }

  function enqueue(n) {
    if ((!map && !pendingBuild) || done()) return;
    flush();
    save({ log: appendLog(settings.log, 't', n) });
    queue.push({ op: 't', n });
    runner.start();
  }

  const done = () => map && map.epoch() >= settings.epochs;

  // One epoch of the schedule; false once the schedule has run out (a map
  // asked for more would start its schedule again).
  function trainEpoch() {
    if (done() || points.length === 0) return false;
    for (const report of map.train(1).reports) {
      history.rate.push(report.rate);
      history.radius.push(report.radius);
      history.distance.push(report.error);
    }
    return true;
  }

  function work(deadline) {
    if (!map) return pendingBuild;
    try {
      while (queue.length > 0 && performance.now() < deadline) {
        const item = queue[0];
        while (item.n > 0 && performance.now() < deadline) {
          if (!trainEpoch()) { item.n = 0; break; }
          item.n -= 1;
        }
        if (item.n <= 0) queue.shift();
      }
      if (queue.length === 0 && playing) {
        for (let left = settings.speed; left > 0 && performance.now() < deadline; left--) {
          if (!trainEpoch()) { pause(); break; }
          unsaved += 1;
        }
        if (done()) pause();
      }
    } catch (e) {
      error.textContent = e.message;
      pause();
      queue = [];
      return false;
    }
    return playing || queue.length > 0;
  }

  const runner = sliceRunner({ work, draw: () => redraw() });

  function flush() {
    if (unsaved > 0) save({ log: appendLog(settings.log, 't', unsaved) });
    unsaved = 0;
    savedAt = performance.now();
  }
  function start() {
    if (!map || done() || points.length === 0) return;
    playing = true;
    play.textContent = 'Pause';
    runner.start();
  }
  function pause() {
    flush();
    playing = false;
    play.textContent = 'Play';
  }

  function drawPlane() {
    const { g, width, height } = draw.fitCanvas(plane, 1);
    if (!map) return;
    const book = map.codebook();
    const R = map.rows, C = map.columns;
    if (isColour) {
      // Each node as a square of its own colour: the weights are the colour.
      const cw = width / C, ch = height / R;
      for (let r = 0; r < R; r++) for (let c = 0; c < C; c++) {
        const i = (r * C + c) * 3;
        g.fillStyle = draw.rgb([book[i], book[i + 1], book[i + 2]].map((v) => Math.round(255 * Math.min(1, Math.max(0, v)))));
        g.fillRect(c * cw, r * ch, cw + 0.5, ch + 0.5);
      }
      return;
    }
    const box = draw.planeBox(width, height);
    g.strokeStyle = '#666';
    g.strokeRect(box.x, box.y, box.w, box.h);
    g.globalAlpha = 0.55;
    draw.scatter(g, box, points, { size: Math.max(2, box.w / 140) });
    g.globalAlpha = 1;
    draw.mapNet(g, box, R, C, book, palette.black);
  }

  function drawCells() {
    if (!map) { draw.fitCanvas(umatrix, 1); draw.fitCanvas(hits, 1); return; }
    const R = map.rows, C = map.columns;
    const u = map.uMatrix();
    const lo = Math.min(...u), hi = Math.max(...u);
    draw.cellGrid(umatrix, R, C, u, draw.greys(lo, hi));
    const h = map.hits();
    const most = Math.max(1, ...h);
    draw.cellGrid(hits, R, C, h, (v) => draw.diverging(0.5 + 0.5 * (v / most)), { text: (v) => (v > 0 ? String(v) : '') });
  }

  function drawSchedule() {
    const planned = { colour: palette.sky, dash: [6, 4], marker: 'plus', label: 'planned' };
    draw.linePlot(rateCurve, { yMax: Math.max(1e-9, ...plan.rate, ...history.rate), series: [
      { ...planned, values: plan.rate },
      { label: 'run', values: history.rate },
    ] });
    draw.linePlot(radiusCurve, { yMax: Math.max(1, ...plan.radius, ...history.radius), series: [
      { ...planned, values: plan.radius },
      { label: 'run', values: history.radius, colour: palette.vermillion },
    ] });
    draw.linePlot(distanceCurve, { series: [{ label: 'mean distance', values: history.distance, colour: palette.green }] });
  }

  function redraw() {
    if (unsaved > 0 && performance.now() - savedAt > 500) flush();
    drawPlane();
    drawCells();
    drawSchedule();
    const n = map ? map.epoch() : 0;
    epochs.textContent = `${n} of ${settings.epochs}`;
    const last = (a) => (a.length ? fmt(a[a.length - 1]) : '\u2013');
    readout.textContent = queue.length > 0 ? 'Restoring the training\u2026'
      : `Rate ${last(history.rate)}, radius ${history.radius.length ? history.radius[history.radius.length - 1] : '\u2013'}, ` +
        `mean distance ${last(history.distance)}` +
        (map && done() ? '. The schedule has run to its end.' : '.');
    root.dataset.epochs = String(n);
    root.dataset.busy = String(playing || queue.length > 0 || pendingBuild);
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
      map?.delete();
      map = null;
    },
  };
}
