// The lessons' data: seeded toy data sets on the unit square, random
// colours, and the learner's own CSV file. Generating points is not network
// arithmetic, so it lives here in JavaScript; the network sees only the rows.

// A small seeded generator (mulberry32): the same points for the same seed
// in every browser, as it uses integer arithmetic alone.
export function makeRandom(seed) {
  let a = (seed >>> 0) || 0x9e3779b9;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A near-normal draw of deviation 1: the sum of twelve uniform draws less 6
// (no logarithm, so no platform's transcendental functions).
function normal(random) {
  let s = -6;
  for (let i = 0; i < 12; i++) s += random();
  return s;
}

export const DATASETS = Object.freeze([
  { id: 'xor', name: 'XOR' },
  { id: 'circles', name: 'Two circles' },
  { id: 'moons', name: 'Two moons' },
  { id: 'spirals', name: 'Spirals' },
  { id: 'blobs', name: 'Gaussian blobs' },
]);

// Each maker returns one point {x, y, label} from the generator, before noise.
const makers = {
  xor(random) {
    const pick = () => (random() < 0.5 ? 0.05 + random() * 0.38 : 0.57 + random() * 0.38);
    const x = pick(), y = pick();
    return { x, y, label: (x > 0.5) !== (y > 0.5) ? 1 : 0 };
  },
  circles(random) {
    const label = random() < 0.5 ? 1 : 0;
    const r = label ? random() * 0.18 : 0.3 + random() * 0.15;
    const a = random() * 2 * Math.PI;
    return { x: 0.5 + r * Math.cos(a), y: 0.5 + r * Math.sin(a), label };
  },
  moons(random) {
    const label = random() < 0.5 ? 1 : 0;
    const a = random() * Math.PI;
    return label
      ? { x: 0.5 + 0.3 * (1 - Math.cos(a)) - 0.15, y: 0.5 - 0.3 * Math.sin(a) + 0.1, label }
      : { x: 0.5 + 0.3 * Math.cos(a) - 0.15, y: 0.5 + 0.3 * Math.sin(a) - 0.1, label };
  },
  spirals(random) {
    const label = random() < 0.5 ? 1 : 0;
    const t = random();
    const r = 0.05 + 0.4 * t, a = t * 3 * Math.PI + label * Math.PI;
    return { x: 0.5 + r * Math.cos(a), y: 0.5 + r * Math.sin(a), label };
  },
  blobs(random) {
    const label = random() < 0.5 ? 1 : 0;
    const c = label ? [0.68, 0.66] : [0.32, 0.34];
    return { x: c[0] + 0.08 * normal(random), y: c[1] + 0.08 * normal(random), label };
  },
};

const clamp01 = (v) => Math.min(1, Math.max(0, v));

// count points of the data set `kind`, moved by normal noise of deviation
// noise x 0.1 and kept in the unit square, then shuffled and split: the first
// round(count x trainRatio) train, the rest are held out. One seed gives one
// split.
export function generate(kind, { count = 200, noise = 0, trainRatio = 0.7, seed = 1 } = {}) {
  const maker = makers[kind];
  if (!maker) throw new Error(`Unknown data set "${kind}".`);
  const random = makeRandom(seed);
  const points = [];
  for (let i = 0; i < count; i++) {
    const p = maker(random);
    if (noise > 0) { p.x += noise * 0.1 * normal(random); p.y += noise * 0.1 * normal(random); }
    points.push({ x: clamp01(p.x), y: clamp01(p.y), label: p.label });
  }
  return split(points, trainRatio, random);
}

export function split(points, trainRatio, random) {
  const order = points.slice();
  for (let i = order.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [order[i], order[j]] = [order[j], order[i]];
  }
  const cut = Math.min(order.length, Math.max(1, Math.round(order.length * trainRatio)));
  return { train: order.slice(0, cut), test: order.slice(cut) };
}

// count random colours {r, g, b} in [0, 1)^3.
export function colours(count, seed) {
  const random = makeRandom(seed);
  return Array.from({ length: count }, () => ({ r: random(), g: random(), b: random() }));
}

// The points' inputs as one row each: [x, y] (or [r, g, b]).
export const inputRows = (points, keys = ['x', 'y']) =>
  points.map((p) => Float64Array.from(keys, (k) => p[k]));
export const labelRows = (points) => points.map((p) => Float64Array.of(p.label));

// The centres of a side x side grid over the unit square, row 0 at the top,
// as x, y pairs in one array: one forward call colours a whole heat map.
export function planeGrid(side) {
  const out = new Float64Array(side * side * 2);
  for (let r = 0; r < side; r++) {
    for (let c = 0; c < side; c++) {
      out[(r * side + c) * 2] = (c + 0.5) / side;
      out[(r * side + c) * 2 + 1] = 1 - (r + 0.5) / side;
    }
  }
  return out;
}

export class CsvError extends Error {}

// Comma-separated text with a header line: { header, rows } of strings.
// Fields may be quoted with "" for a quote inside; blank lines are skipped.
// Raises CsvError naming the line for an empty file, an unclosed quote or a
// line whose field count differs from the header's.
export function parseCsv(text) {
  const lines = [];
  let field = '', fields = [], quoted = false, line = 1, startLine = 1, any = false;
  const endLine = () => {
    fields.push(field);
    if (any || fields.length > 1 || field.trim() !== '') lines.push({ line: startLine, fields });
    fields = []; field = ''; any = false;
  };
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') { field += '"'; i++; }
      else if (ch === '"') quoted = false;
      else { if (ch === '\n') line++; field += ch; }
    } else if (ch === '"' && field.trim() === '') { quoted = true; any = true; field = ''; }
    else if (ch === ',') { fields.push(field); field = ''; any = true; }
    else if (ch === '\n' || ch === '\r') {
      if (ch === '\r' && text[i + 1] === '\n') i++;
      endLine(); line++; startLine = line;
    } else field += ch;
  }
  if (quoted) throw new CsvError(`CSV line ${startLine}: a quoted field is never closed.`);
  endLine();
  if (lines.length === 0) throw new CsvError('The CSV file is empty.');
  const header = lines[0].fields.map((h) => h.trim());
  const rows = [];
  for (const { line: n, fields: f } of lines.slice(1)) {
    if (f.length !== header.length) {
      throw new CsvError(`CSV line ${n} has ${f.length} fields; the header has ${header.length}.`);
    }
    rows.push(f.map((v) => v.trim()));
  }
  if (rows.length === 0) throw new CsvError('The CSV file has a header but no rows.');
  return { header, rows, lines: lines.slice(1).map((l) => l.line) };
}

function column(table, name, what) {
  const index = table.header.indexOf(name);
  if (index < 0) throw new CsvError(`The CSV file has no column "${name}" for the ${what}.`);
  return index;
}

function numbers(table, index) {
  return table.rows.map((row, i) => {
    const text = row[index];
    const value = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(text) ? Number(text) : NaN;
    if (!Number.isFinite(value)) {
      throw new CsvError(`CSV line ${table.lines[i]}, column "${table.header[index]}": "${text}" is not a number.`);
    }
    return value;
  });
}

// Points from the chosen columns: x and y scaled onto [0, 1] by their
// minimum and maximum (a constant column sits at 1/2); label (optional) as
// the index of its value among the column's sorted distinct values, numbers
// sorted as numbers. Returns { points, classes }.
export function csvPoints(table, { x, y, label }) {
  const xs = numbers(table, column(table, x, 'first input'));
  const ys = numbers(table, column(table, y, 'second input'));
  const scale = (vs) => {
    const lo = Math.min(...vs), hi = Math.max(...vs);
    return vs.map((v) => (hi > lo ? (v - lo) / (hi - lo) : 0.5));
  };
  const sx = scale(xs), sy = scale(ys);
  let classes = [], labels = xs.map(() => 0);
  if (label) {
    const index = column(table, label, 'label');
    const texts = table.rows.map((row) => row[index]);
    const numeric = texts.every((t) => t !== '' && Number.isFinite(Number(t)));
    classes = [...new Set(texts)].sort(numeric ? (a, b) => Number(a) - Number(b) : undefined);
    labels = texts.map((t) => classes.indexOf(t));
  }
  return { points: sx.map((px, i) => ({ x: px, y: sy[i], label: labels[i] })), classes };
}
