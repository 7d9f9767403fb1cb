// The BAM lesson: pairs of small +1/-1 pictures drawn by the learner, stored
// in a BAM network and in a BAM system, and recalled from a noisy cue pass
// by pass until the memory settles. Every recalled value, error and member
// count comes from the engine.
import { makeRandom, parseCsv, CsvError } from '../data.js';
import { withDefaults } from '../state.js';
import { el, numberField, selectField, button, download, fileButton } from './ui.js';

export const id = 'bam';
export const title = 'BAM';

// The two pictures of a pair: an input grid and an output grid. Both sizes
// are even, so two patterns can be orthogonal (an odd size never is), which
// is what lets one member of the system hold several pairs.
export const IN = Object.freeze({ rows: 6, cols: 6 });
export const OUT = Object.freeze({ rows: 2, cols: 4 });
const N = IN.rows * IN.cols;
const M = OUT.rows * OUT.cols;

// Pairs as text ('1' for +1, '0' for -1): N input cells then M output cells,
// pairs joined by '.'. Four letters, each with a code; the codes are
// orthogonal, so the system keeps all four in its first member.
// Four letters that overlap little (no two agree or disagree on more than
// 20 of their 36 cells), so a noisy cue still points at its own pair.
const LETTERS = [
  ['######', '######', '..##..', '..##..', '..##..', '..##..'], // T
  ['######', '#....#', '#....#', '#....#', '#....#', '######'], // O
  ['#####.', '##..##', '#####.', '##....', '##....', '##....'], // P
  ['##..##', '##..##', '##..##', '.#..#.', '.####.', '..##..'], // V
].map((rows) => rows.join(''));
const CODES = ['11110000', '11001100', '10101010', '11000011'];
const encode = (picture) => picture.replace(/#/g, '1').replace(/\./g, '0');
export const DEFAULT_PAIRS = LETTERS.map((l, i) => encode(l) + CODES[i]).join('.');

export const defaults = Object.freeze({
  pairs: DEFAULT_PAIRS, seed: 1, cuePair: 1, flips: 8, cueSeed: 1, cue: '', pass: -1,
});

const toValues = (bits) => Float64Array.from(bits, (b) => (b === '1' ? 1 : -1));
const toBits = (values) => Array.from(values, (v) => (v > 0 ? '1' : '0')).join('');

// Pairs text to [{ inputs, outputs }] of bit strings; malformed entries are dropped.
export function parsePairs(text) {
  return String(text || '').split('.').filter((p) => /^[01]+$/.test(p) && p.length === N + M)
    .map((p) => ({ inputs: p.slice(0, N), outputs: p.slice(N) }));
}

// The cue: the chosen pair's input with `flips` distinct cells turned over,
// chosen by a seeded generator (data for the lesson, not network logic).
export function noisyCue(bits, flips, seed) {
  const cells = Array.from(bits);
  const random = makeRandom(seed);
  const order = cells.map((_, i) => i);
  for (let i = order.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [order[i], order[j]] = [order[j], order[i]];
  }
  for (const i of order.slice(0, Math.min(flips, cells.length))) cells[i] = cells[i] === '1' ? '0' : '1';
  return cells.join('');
}

// Pairs from a CSV file: a header, then one row a pair of N + M values, each
// -1 or 1 (0 counts as -1).
export function csvPairs(text) {
  const table = parseCsv(text);
  if (table.header.length !== N + M) {
    throw new CsvError(`A pair takes ${N} input and ${M} output values; the CSV file has ${table.header.length} columns.`);
  }
  return table.rows.map((row, r) => row.map((v, c) => {
    if (v === '1' || v === '+1') return '1';
    if (v === '-1' || v === '0') return '0';
    throw new CsvError(`CSV line ${table.lines[r]}, column "${table.header[c]}": "${v}" is not -1, 0 or 1.`);
  }).join('')).join('.');
}

// An editable grid of +1/-1 cells on a canvas: click a cell, or move with
// the arrow keys and turn the cell over with Space or Enter.
function gridEditor({ rows, cols, label, testid, draw, palette, onToggle }) {
  const canvas = el('canvas', { testid, tabindex: onToggle ? '0' : '-1', role: 'img', 'aria-label': label });
  // Cells of one size in every grid: a grid is as wide as its columns.
  canvas.style.width = `${cols * 1.25}rem`;
  canvas.style.cursor = onToggle ? 'pointer' : 'default';
  let bits = '0'.repeat(rows * cols);
  let cursor = 0;
  let focused = false;
  const paint = () => {
    const { cellWidth, cellHeight } = draw.cellGrid(canvas, rows, cols, Array.from(bits, Number),
      (v) => (v ? [0, 114, 178] : [240, 240, 236]), { aspect: rows / cols });
    const g = canvas.getContext('2d');
    g.strokeStyle = '#bbb';
    g.lineWidth = 1;
    for (let r = 0; r <= rows; r++) { g.beginPath(); g.moveTo(0, r * cellHeight); g.lineTo(cols * cellWidth, r * cellHeight); g.stroke(); }
    for (let c = 0; c <= cols; c++) { g.beginPath(); g.moveTo(c * cellWidth, 0); g.lineTo(c * cellWidth, rows * cellHeight); g.stroke(); }
    if (focused && onToggle) {
      g.strokeStyle = palette.orange;
      g.lineWidth = 3;
      g.strokeRect((cursor % cols) * cellWidth + 2, Math.floor(cursor / cols) * cellHeight + 2, cellWidth - 4, cellHeight - 4);
    }
    canvas.setAttribute('aria-label', `${label}: ${bits.split('').filter((b) => b === '1').length} of ${rows * cols} cells on`);
  };
  if (onToggle) {
    canvas.addEventListener('click', (e) => {
      const box = canvas.getBoundingClientRect();
      const c = Math.floor(((e.clientX - box.left) / box.width) * cols);
      const r = Math.floor(((e.clientY - box.top) / box.height) * rows);
      if (r >= 0 && r < rows && c >= 0 && c < cols) { cursor = r * cols + c; onToggle(cursor); }
    });
    canvas.addEventListener('keydown', (e) => {
      const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -cols, ArrowDown: cols };
      if (e.key in moves) {
        const next = cursor + moves[e.key];
        if (next >= 0 && next < rows * cols) cursor = next;
      } else if (e.key === ' ' || e.key === 'Enter') {
        onToggle(cursor);
      } else return;
      e.preventDefault();
      paint();
    });
    canvas.addEventListener('focus', () => { focused = true; paint(); });
    canvas.addEventListener('blur', () => { focused = false; paint(); });
  }
  return { canvas, set(next) { bits = next; paint(); }, paint };
}

export function mount(root, ctx) {
  const { engine, draw, palette } = ctx;
  let settings = withDefaults(defaults, ctx.state);
  const save = (partial) => { settings = { ...settings, ...partial }; ctx.setState(partial); };

  let bam = null;          // the BAM network holding every pair
  let system = null;       // the BAM system holding them spread over members
  // Recall leaves its state in the nodes, which a network file holds: it runs
  // on copies, so a download is the memory as stored.
  let recallBam = null;
  let recallSystem = null;
  let kept = [];           // per pair: { member, opened }
  let loadedName = '';     // a network loaded from a file stands in for the stored one
  let passes = [];         // the recall's states, the cue first
  let building = 0;
  const editors = [];

  const explain = el('div', { class: 'explain' },
    el('p', {}, 'A bidirectional associative memory (Kosko) stores pairs of +1/-1 patterns in one weight matrix: ' +
      'each pair adds its input times its output to the weights. To recall, the input layer sends its values ' +
      'through the weights to the output layer, the output layer sends its values back, and so on until no cell ' +
      'changes: the memory has settled, usually on a stored pair.'),
    el('p', {}, 'One matrix holds only a few pairs before they blur into each other. The BAM system keeps a pair in ' +
      'the first member network that still recalls it exactly after learning it, and opens a new member when none ' +
      'does. Draw the pairs (click cells, or use the arrow keys and Space), store them, then recall from a noisy cue.'));

  const pairList = el('div', { testid: 'bam-pairs' });
  pairList.style.cssText = 'display:flex;flex-wrap:wrap;gap:0.8rem';
  const pictures = (...canvases) => {
    const box = el('div', {}, ...canvases);
    box.style.cssText = 'display:flex;gap:0.6rem;align-items:flex-start;margin:0.3rem 0';
    return box;
  };
  const addPair = button('Add pair', 'bam-add', () => {
    const pairs = parsePairs(settings.pairs);
    const random = makeRandom((settings.seed + pairs.length * 7919) >>> 0);
    const bits = Array.from({ length: N + M }, () => (random() < 0.5 ? '1' : '0')).join('');
    writePairs([...pairs.map((p) => p.inputs + p.outputs), bits]);
  });
  const storeButton = button('Store the pairs', 'bam-store', () => { loadedName = ''; rebuild(); }, 'primary');
  const csvButton = fileButton('Load pairs (CSV)…', 'bam-csv', '.csv,text/csv,text/plain', ({ name, text }) => {
    error.textContent = '';
    try {
      writePairs(csvPairs(text()).split('.'));
    } catch (e) {
      error.textContent = e instanceof CsvError ? `${name}: ${e.message}` : e.message;
    }
  });
  const seed = numberField('Seed', { value: settings.seed, min: 0, max: 2 ** 31 - 1, step: 1, testid: 'bam-seed',
    onChange: (v) => { save({ seed: v }); rebuild(); } });

  const cuePair = selectField('Start from pair', { value: settings.cuePair, options: [], testid: 'bam-cue-pair',
    onChange: (v) => { save({ cuePair: Number(v), cue: '', pass: -1 }); recall(); } });
  const flips = numberField('Cells turned over', { value: settings.flips, min: 0, max: N, step: 1, testid: 'bam-flips',
    onChange: (v) => { save({ flips: v, cue: '', pass: -1 }); recall(); } });
  const cueSeed = numberField('Noise seed', { value: settings.cueSeed, min: 0, max: 2 ** 31 - 1, step: 1,
    testid: 'bam-cue-seed', onChange: (v) => { save({ cueSeed: v, cue: '', pass: -1 }); recall(); } });

  const cueEditor = gridEditor({ ...IN, label: 'The cue', testid: 'bam-cue', draw, palette, onToggle: (i) => {
    const cue = currentCue();
    save({ cue: cue.slice(0, i) + (cue[i] === '1' ? '0' : '1') + cue.slice(i + 1), pass: -1 });
    recall();
  } });
  const passIn = gridEditor({ ...IN, label: 'Input layer at this pass', testid: 'bam-pass-input', draw, palette });
  const passOut = gridEditor({ ...OUT, label: 'Output layer at this pass', testid: 'bam-pass-output', draw, palette });
  const systemOut = gridEditor({ ...OUT, label: "The system's answer", testid: 'bam-system-output', draw, palette });
  const first = button('From the cue', 'bam-first', () => showPass(0));
  const prev = button('Previous pass', 'bam-prev', () => showPass(Math.max(0, shownPass() - 1)));
  const next = button('Step pass', 'bam-step', () => showPass(shownPass() + 1));
  const settle = button('Settle', 'bam-settle', () => showPass(passes.length - 1));
  const passText = el('p', { testid: 'bam-pass', 'aria-live': 'polite' });
  const systemText = el('p', { testid: 'bam-system-answer', 'aria-live': 'polite' });
  const members = el('div', { testid: 'bam-members', class: 'readout' });

  const which = selectField('Network to download', { value: 'system',
    options: [['system', 'BAM system'], ['network', 'BAM network']], testid: 'bam-which', onChange: () => {} });
  const downloadButton = button('Download .net', 'bam-download', () => {
    const net = which.select.value === 'system' ? system : bam;
    if (net) download(net.save(), which.select.value === 'system' ? 'playground-bam-system.net' : 'playground-bam.net');
  });
  const loadButton = fileButton('Load .net…', 'bam-load', '.net', async ({ name, bytes }) => {
    error.textContent = '';
    try {
      const loaded = await engine.load(bytes, name);
      if ((loaded.kind !== 'bam' && loaded.kind !== 'bamSystem') || loaded.inputs !== N || loaded.outputs !== M) {
        loaded.delete();
        throw new Error(`${name} holds no BAM of ${N} inputs and ${M} outputs, which this lesson draws.`);
      }
      const mine = ++building;
      if (loaded.kind === 'bam') { bam?.delete(); bam = loaded; } else { system?.delete(); system = loaded; kept = []; }
      loadedName = name;
      if (await makeCopies(mine)) recall();
    } catch (e) {
      error.textContent = e.message;
    }
  });
  const error = el('p', { class: 'error', testid: 'bam-error', role: 'alert' });

  const controls = el('div', { class: 'controls' },
    el('fieldset', {}, el('legend', {}, 'Pairs'), el('div', { class: 'row' }, addPair, csvButton), seed.row,
      el('div', { class: 'row' }, storeButton)),
    el('fieldset', {}, el('legend', {}, 'Cue'), cuePair.row, flips.row, cueSeed.row),
    el('fieldset', {}, el('legend', {}, 'Files'), which.row, el('div', { class: 'row' }, downloadButton, loadButton), error));
  const views = el('div', { class: 'views' },
    el('section', { class: 'view wide' }, el('h3', {}, 'The pairs (input picture, output code)'), pairList),
    el('section', { class: 'view' }, el('h3', {}, 'The cue (click to change it)'), cueEditor.canvas),
    el('section', { class: 'view' }, el('h3', {}, 'Recall in the BAM network, pass by pass'),
      pictures(passIn.canvas, passOut.canvas), passText,
      el('div', { class: 'row' }, first, prev, next, settle)),
    el('section', { class: 'view' }, el('h3', {}, 'The BAM system'), systemOut.canvas, systemText, members));
  root.className = 'lesson';
  root.replaceChildren(controls, el('div', { class: 'board' }, explain, views));

  function writePairs(list) {
    save({ pairs: list.join('.'), cue: '', pass: -1 });
    showPairs();
    rebuild();
  }

  // One card per pair: its two editable grids, where it is kept, and a remove button.
  function showPairs() {
    const pairs = parsePairs(settings.pairs);
    editors.length = 0;
    pairList.replaceChildren(...pairs.map((pair, i) => {
      const toggle = (offset) => (cell) => {
        const all = parsePairs(settings.pairs).map((p) => p.inputs + p.outputs);
        const bits = all[i];
        all[i] = bits.slice(0, offset + cell) + (bits[offset + cell] === '1' ? '0' : '1') + bits.slice(offset + cell + 1);
        save({ pairs: all.join('.'), pass: -1 });
        editors[i].input.set(all[i].slice(0, N));
        editors[i].output.set(all[i].slice(N));
        rebuild();
      };
      const input = gridEditor({ ...IN, label: `Pair ${i + 1} input`, testid: `bam-pair-${i + 1}-input`, draw, palette, onToggle: toggle(0) });
      const output = gridEditor({ ...OUT, label: `Pair ${i + 1} output`, testid: `bam-pair-${i + 1}-output`, draw, palette, onToggle: toggle(N) });
      const where = el('span', { testid: `bam-pair-${i + 1}-member` });
      const remove = button('Remove', `bam-pair-${i + 1}-remove`, () => {
        const all = parsePairs(settings.pairs).map((p) => p.inputs + p.outputs);
        all.splice(i, 1);
        writePairs(all);
      });
      editors.push({ input, output, where });
      const card = el('div', {}, el('strong', {}, `Pair ${i + 1}`),
        pictures(input.canvas, output.canvas), where, remove);
      card.style.cssText = 'display:flex;flex-direction:column;gap:0.2rem';
      input.set(pair.inputs);
      output.set(pair.outputs);
      return card;
    }));
    // Painted once on the page, where the grids have their sizes.
    for (const e of editors) { e.input.paint(); e.output.paint(); }
    const options = pairs.map((_, i) => [i + 1, `Pair ${i + 1}`]);
    const chosen = Math.min(Math.max(1, settings.cuePair), Math.max(1, pairs.length));
    cuePair.select.replaceChildren(...options.map(([v, t]) => el('option', { value: String(v) }, t)));
    cuePair.select.value = String(chosen);
  }

  function currentCue() {
    if (/^[01]+$/.test(settings.cue) && settings.cue.length === N) return settings.cue;
    const pairs = parsePairs(settings.pairs);
    const pair = pairs[Math.min(Math.max(1, settings.cuePair), pairs.length) - 1];
    return pair ? noisyCue(pair.inputs, settings.flips, settings.cueSeed) : '0'.repeat(N);
  }

  // Stores the pairs afresh in a new network and a new system.
  async function rebuild() {
    const mine = ++building;
    error.textContent = '';
    const pairs = parsePairs(settings.pairs);
    const rows = {
      inputs: pairs.map((p) => toValues(p.inputs)),
      outputs: pairs.map((p) => toValues(p.outputs)),
    };
    let made = null, madeSystem = null, keptNow = [];
    try {
      made = await engine.bam({ inputs: N, outputs: M, seed: settings.seed });
      madeSystem = await engine.bamSystem({ inputs: N, outputs: M, seed: settings.seed });
      if (pairs.length > 0) {
        made.store(rows);
        keptNow = madeSystem.store(rows);
      }
    } catch (e) {
      if (mine === building) error.textContent = e.message;
    }
    if (mine !== building) { made?.delete(); madeSystem?.delete(); return; }
    bam?.delete();
    system?.delete();
    bam = made;
    system = madeSystem;
    kept = keptNow;
    if (await makeCopies(mine)) recall();
  }

  // Fresh copies of the stored memories for the recalls; false when a newer
  // rebuild came first.
  async function makeCopies(mine) {
    let b = null, sys = null;
    try {
      b = bam ? await engine.load(bam.save(), 'the BAM network') : null;
      sys = system && system.memberCount() > 0 ? await engine.load(system.save(), 'the BAM system') : null;
    } catch (e) {
      error.textContent = e.message;
    }
    if (mine !== building) { b?.delete(); sys?.delete(); return false; }
    recallBam?.delete();
    recallSystem?.delete();
    recallBam = b;
    recallSystem = sys;
    return true;
  }

  function recall() {
    const cue = currentCue();
    cueEditor.set(cue);
    passes = [];
    try {
      if (recallBam) {
        const pairs = parsePairs(settings.pairs);
        passes = pairs.length > 0 || loadedName ? recallBam.recallSteps(toValues(cue)) : [];
      }
    } catch (e) {
      error.textContent = e.message;
    }
    showPass(settings.pass);
    showSystem(cue);
    root.dataset.ready = 'true';
  }

  const shownPass = () => (settings.pass < 0 || settings.pass >= passes.length ? passes.length - 1 : settings.pass);

  function showPass(k) {
    if (passes.length === 0) {
      passIn.set('0'.repeat(N));
      passOut.set('0'.repeat(M));
      passText.textContent = 'Store some pairs first.';
      for (const b of [first, prev, next, settle]) b.disabled = true;
      root.dataset.pass = '-1';
      return;
    }
    // A pass below 0 stands for the settled state, whatever its number.
    const at = k < 0 ? passes.length - 1 : Math.min(k, passes.length - 1);
    if (at !== settings.pass) save({ pass: at === passes.length - 1 ? -1 : at });
    const state = passes[at];
    passIn.set(toBits(state.inputs));
    // Before the first pass the output layer holds nothing of this recall.
    passOut.set(at === 0 ? '0'.repeat(M) : toBits(state.outputs));
    const last = passes.length - 1;
    const changed = at > 0 ? toBits(state.inputs).split('').filter((b, i) => b !== toBits(passes[at - 1].inputs)[i]).length +
      toBits(state.outputs).split('').filter((b, i) => b !== toBits(passes[at - 1].outputs)[i]).length : 0;
    const pairs = parsePairs(settings.pairs);
    const match = pairs.findIndex((p) => p.inputs === toBits(state.inputs) && p.outputs === toBits(state.outputs));
    passText.textContent = at === 0 ? `The cue, as presented (${last} passes to settle).`
      : `Pass ${at} of ${last}: ${changed} cells changed.` + (at === last
        ? (match >= 0 ? ` Settled on pair ${match + 1}.` : ' Settled on a state that is no stored pair.') : '');
    prev.disabled = at === 0;
    first.disabled = at === 0;
    next.disabled = at === last;
    settle.disabled = at === last;
    root.dataset.pass = String(at);
    root.dataset.passes = String(last);
  }

  function showSystem(cue) {
    const counts = system ? Array.from(system.memberPairs()) : [];
    editors.forEach((e, i) => {
      const k = kept[i];
      e.where.textContent = k ? `kept by member ${k.member + 1}${k.opened ? ' (opened for it)' : ''}` : '';
    });
    if (!system || system.memberCount() === 0) {
      systemOut.set('0'.repeat(M));
      systemText.textContent = 'The system holds no pairs yet.';
      members.textContent = '';
      root.dataset.members = '0';
      return;
    }
    try {
      const answer = recallSystem.recall(toValues(cue));
      systemOut.set(toBits(answer.outputs));
      const code = toBits(answer.outputs);
      const match = parsePairs(settings.pairs).findIndex((p) => p.outputs === code);
      const how = answer.error === 0 ? 'with error 0 (the cue is a stored input, recalled whole)'
        : answer.error === 2147483647 ? 'after changing the cue (error 2147483647: no member recalls it unchanged)'
          : `with error ${answer.error}`;
      systemText.textContent = `Member ${answer.member + 1} answers ${how}` +
        (match >= 0 ? `: the code of pair ${match + 1}.` : ': a code of no stored pair.');
      root.dataset.answer = String(match + 1);
    } catch (e) {
      systemText.textContent = e.message;
    }
    members.textContent = counts.map((c, i) => `Member ${i + 1}: ` +
      (c < 0 ? 'pairs from the file' : `${c} pair${c === 1 ? '' : 's'}`)).join('\n') +
      (loadedName ? `\n(${loadedName})` : '');
    root.dataset.members = String(system.memberCount());
  }

  const onResize = () => {
    for (const e of editors) { e.input.paint(); e.output.paint(); }
    for (const g of [cueEditor, passIn, passOut, systemOut]) g.paint();
  };
  addEventListener('resize', onResize);
  showPairs();
  rebuild();

  return {
    unmount() {
      building += 1;
      removeEventListener('resize', onResize);
      for (const net of [bam, system, recallBam, recallSystem]) net?.delete();
      bam = system = recallBam = recallSystem = null;
    },
  };
}
