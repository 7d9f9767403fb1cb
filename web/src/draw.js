// Drawing helpers shared by the lessons: canvases sized for the screen,
// line plots, scatter plots over heat maps, grids of cells and the network
// picture. They draw numbers they are given and compute none of their own.
import { palette } from './palette.js';

// Sizes the canvas's bitmap to its CSS width (times the pixel ratio) and
// the given height/width ratio; returns a context drawing in CSS pixels.
export function fitCanvas(canvas, aspect = 1) {
  const ratio = globalThis.devicePixelRatio || 1;
  const width = Math.max(50, canvas.clientWidth || 300);
  const height = Math.round(width * aspect);
  canvas.style.height = `${height}px`;
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, width, height);
  return { g, width, height };
}

// The root font size in pixels: canvas text follows the page's text.
export function fontPx() {
  return parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
}

// 1 normally, 2 with the projector setting: lines and markers grow with it.
export function thickness() {
  return document.documentElement.classList.contains('projector') ? 2 : 1;
}

// A value in [0, 1] on the diverging scale: 0 orange-red, 1/2 white, 1 blue.
export function diverging(t) {
  const v = Math.min(1, Math.max(0, Number.isFinite(t) ? t : 0.5));
  const end = v < 0.5 ? palette.low : palette.high;
  const k = Math.abs(v - 0.5) * 2;
  return [0, 1, 2].map((i) => Math.round(255 + (end[i] - 255) * k));
}

export function rgb([r, g, b], alpha = 1) {
  return alpha === 1 ? `rgb(${r},${g},${b})` : `rgba(${r},${g},${b},${alpha})`;
}

// rows x cols values (row 0 at the top) as blocks of colour filling the box.
// The small canvas it paints through is kept per destination and size: a
// network picture draws dozens of these a frame.
const scratch = new WeakMap();
export function heatmap(g, box, values, cols, rows, colour = diverging, alpha = 1) {
  let kept = scratch.get(g);
  if (!kept || kept.cols !== cols || kept.rows !== rows) {
    const off = new OffscreenCanvas(cols, rows);
    kept = { cols, rows, off, og: off.getContext('2d'), image: new ImageData(cols, rows) };
    scratch.set(g, kept);
  }
  const data = kept.image.data;
  const a = Math.round(alpha * 255);
  for (let i = 0; i < cols * rows; i++) {
    const [r, gr, b] = colour(values[i]);
    data[i * 4] = r; data[i * 4 + 1] = gr; data[i * 4 + 2] = b; data[i * 4 + 3] = a;
  }
  kept.og.putImageData(kept.image, 0, 0);
  g.save();
  g.imageSmoothingEnabled = false;
  g.drawImage(kept.off, box.x, box.y, box.w, box.h);
  g.restore();
}

export function marker(g, kind, x, y, size, colour, filled = true) {
  const s = size;
  g.save();
  g.strokeStyle = colour;
  g.fillStyle = filled ? colour : '#fff';
  g.lineWidth = Math.max(1.5, s / 3);
  g.beginPath();
  switch (kind) {
    case 'cross':
      g.moveTo(x - s, y - s); g.lineTo(x + s, y + s);
      g.moveTo(x - s, y + s); g.lineTo(x + s, y - s);
      g.stroke(); g.restore(); return;
    case 'plus':
      g.moveTo(x - s, y); g.lineTo(x + s, y); g.moveTo(x, y - s); g.lineTo(x, y + s);
      g.stroke(); g.restore(); return;
    case 'square': g.rect(x - s * 0.85, y - s * 0.85, s * 1.7, s * 1.7); break;
    case 'triangle': g.moveTo(x, y - s); g.lineTo(x + s, y + s * 0.8); g.lineTo(x - s, y + s * 0.8); g.closePath(); break;
    case 'diamond': g.moveTo(x, y - s); g.lineTo(x + s, y); g.lineTo(x, y + s); g.lineTo(x - s, y); g.closePath(); break;
    case 'star':
      for (let i = 0; i < 10; i++) {
        const r = i % 2 ? s * 0.45 : s * 1.1, a = -Math.PI / 2 + (i * Math.PI) / 5;
        g.lineTo(x + r * Math.cos(a), y + r * Math.sin(a));
      }
      g.closePath(); break;
    default: g.arc(x, y, s, 0, Math.PI * 2);
  }
  g.fill();
  g.lineWidth = Math.max(1, s / 4);
  g.strokeStyle = filled ? '#fff' : colour;
  g.stroke();
  if (!filled) { g.strokeStyle = colour; g.stroke(); }
  g.restore();
}

// The unit square [0, 1]^2 inside a canvas box, y upwards.
export function planeBox(width, height, pad = 4) {
  const side = Math.min(width, height) - 2 * pad;
  return { x: (width - side) / 2, y: (height - side) / 2, w: side, h: side };
}
export const toScreen = (box, px, py) => [box.x + px * box.w, box.y + (1 - py) * box.h];
export const fromScreen = (box, sx, sy) => [(sx - box.x) / box.w, 1 - (sy - box.y) / box.h];

// Points {x, y, label} in [0, 1]^2: each class its colour and marker, the
// held-out ones hollow.
export function scatter(g, box, points, { heldOut = false, size } = {}) {
  const s = (size ?? Math.max(3, box.w / 90)) * thickness();
  for (const p of points) {
    const [sx, sy] = toScreen(box, p.x, p.y);
    const k = Math.max(0, p.label | 0) % palette.series.length;
    marker(g, palette.markers[k], sx, sy, s, palette.series[k], !heldOut);
  }
}

// Lines over epochs. series: [{ label, values, colour?, dash?, marker? }];
// every series takes the palette's next colour, dash and marker unless given.
export function linePlot(canvas, { series, yMin = 0, yMax, xLabel = 'epoch', yLabel = '', aspect = 0.55 }) {
  const { g, width, height } = fitCanvas(canvas, aspect);
  const f = fontPx() * 0.8, lw = 1.5 * thickness();
  const n = Math.max(2, ...series.map((s) => s.values.length));
  const top = yMax ?? Math.max(1e-9, ...series.flatMap((s) => s.values.filter(Number.isFinite)));
  const box = { x: f * 3.2, y: f * 2, w: width - f * 3.8, h: height - f * 5 };
  g.font = `${f}px system-ui, sans-serif`;
  g.fillStyle = palette.black; g.strokeStyle = '#999'; g.lineWidth = 1;
  g.strokeRect(box.x, box.y, box.w, box.h);
  g.textAlign = 'right'; g.textBaseline = 'middle';
  for (const t of [0, 0.5, 1]) {
    const v = yMin + (top - yMin) * t;
    g.fillText(formatTick(v), box.x - 4, box.y + box.h * (1 - t));
  }
  g.textAlign = 'center'; g.textBaseline = 'top';
  g.fillText('1', box.x, box.y + box.h + 3);
  g.textAlign = 'right';
  g.fillText(String(n), box.x + box.w, box.y + box.h + 3);
  g.textAlign = 'center';
  g.fillText(xLabel, box.x + box.w / 2, box.y + box.h + 3);
  const X = (i) => box.x + (i / (n - 1)) * box.w;
  const Y = (v) => box.y + box.h * (1 - (Math.min(top, Math.max(yMin, v)) - yMin) / (top - yMin || 1));
  series.forEach((s, k) => {
    const colour = s.colour ?? palette.series[k % palette.series.length];
    g.save();
    g.strokeStyle = colour; g.lineWidth = lw;
    g.setLineDash((s.dash ?? palette.dashes[k % palette.dashes.length]).map((d) => d * thickness()));
    // Long runs are drawn at about two values a pixel.
    const stride = Math.max(1, Math.floor(s.values.length / (2 * box.w)));
    g.beginPath();
    for (let i = 0; i < s.values.length; i += stride) {
      const v = s.values[i];
      if (i === 0) g.moveTo(X(i), Y(v)); else g.lineTo(X(i), Y(v));
    }
    if ((s.values.length - 1) % stride !== 0) g.lineTo(X(s.values.length - 1), Y(s.values[s.values.length - 1]));
    g.stroke();
    g.restore();
    // A marker every so often and at the end, so a line is known without colour.
    const every = Math.max(1, Math.ceil(s.values.length / 8));
    const m = s.marker ?? palette.markers[k % palette.markers.length];
    for (let i = every - 1; i < s.values.length; i += every) {
      if (Number.isFinite(s.values[i])) marker(g, m, X(i), Y(s.values[i]), 3.5 * thickness(), colour);
    }
    const end = s.values.length - 1;
    if (end >= 0 && Number.isFinite(s.values[end])) marker(g, m, X(end), Y(s.values[end]), 3.5 * thickness(), colour);
  });
  // Legend in a row above the plot.
  g.textAlign = 'left'; g.textBaseline = 'middle';
  const ly = f * 0.9;
  let lx = box.x;
  series.forEach((s, k) => {
    const colour = s.colour ?? palette.series[k % palette.series.length];
    g.save(); g.strokeStyle = colour; g.lineWidth = lw;
    g.setLineDash((s.dash ?? palette.dashes[k % palette.dashes.length]).map((d) => d * thickness()));
    g.beginPath(); g.moveTo(lx, ly); g.lineTo(lx + f * 2, ly); g.stroke(); g.restore();
    marker(g, s.marker ?? palette.markers[k % palette.markers.length], lx + f, ly, 3.5 * thickness(), colour);
    g.fillStyle = palette.black; g.fillText(s.label, lx + f * 2.4, ly);
    lx += f * 3.4 + g.measureText(s.label).width;
  });
  if (yLabel) {
    g.save(); g.translate(f * 0.7, box.y + box.h / 2); g.rotate(-Math.PI / 2);
    g.textAlign = 'center'; g.fillText(yLabel, 0, 0); g.restore();
  }
}

// Three significant digits, small values with an exponent: a node's label.
export function shortNumber(v) {
  const a = Math.abs(v);
  return a !== 0 && a < 0.001 ? Number(v).toExponential(2) : Number(v).toPrecision(3);
}

export function formatTick(v) {
  if (v === 0) return '0';
  const a = Math.abs(v);
  return a >= 100 || a < 0.01 ? v.toExponential(1) : v.toPrecision(2);
}

// rows x cols cells filled by colour(value), with optional text in each.
export function cellGrid(canvas, rows, cols, values, colour, { text, aspect } = {}) {
  const { g, width, height } = fitCanvas(canvas, aspect ?? rows / cols);
  const cw = width / cols, ch = height / rows;
  const f = Math.min(fontPx() * 0.75, ch * 0.5);
  g.font = `${f}px system-ui, sans-serif`;
  g.textAlign = 'center'; g.textBaseline = 'middle';
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) {
      const v = values[r * cols + c];
      const fill = colour(v);
      g.fillStyle = rgb(fill);
      g.fillRect(c * cw, r * ch, cw + 0.5, ch + 0.5);
      if (text) {
        const label = text(v, r, c);
        if (label !== '') {
          g.fillStyle = fill[0] * 0.3 + fill[1] * 0.59 + fill[2] * 0.11 < 140 ? '#fff' : '#000';
          g.fillText(label, (c + 0.5) * cw, (r + 0.5) * ch);
        }
      }
    }
  }
  return { cellWidth: cw, cellHeight: ch };
}

// Grey from white (value lo) to near black (hi).
export const greys = (lo, hi) => (v) => {
  const t = hi > lo ? (v - lo) / (hi - lo) : 0;
  const c = Math.round(250 - 210 * Math.min(1, Math.max(0, t)));
  return [c, c, c];
};

// The layered network: layers is the list of layer sizes; links
// [{ source, target, weight }] with node indices counted over all layers in
// order. Each link's colour says its sign and its thickness its size; images
// (optional) holds a small heat map per node (Float64Array, side x side).
// Returns the node positions and a hit test for links, both in CSS pixels.
export function networkPicture(canvas, { layers, links, images, side = 0, values, highlight, aspect = 0.6 }) {
  const { g, width, height } = fitCanvas(canvas, aspect);
  const f = fontPx() * 0.7;
  const most = Math.max(...layers);
  const node = Math.min((height - 8) / (most * 1.35), width / (layers.length * 2.6), 64);
  const positions = [];
  layers.forEach((size, l) => {
    const x = layers.length === 1 ? width / 2 : node / 2 + 4 + (l * (width - node - 8)) / (layers.length - 1);
    for (let i = 0; i < size; i++) positions.push([x, height / 2 + (i - (size - 1) / 2) * node * 1.35]);
  });
  const biggest = Math.max(1e-9, ...links.map((k) => Math.abs(k.weight)));
  const drawn = [];
  for (const [index, k] of links.entries()) {
    const a = positions[k.source], b = positions[k.target];
    if (!a || !b) continue;
    const t = Math.abs(k.weight) / biggest;
    const w = (0.6 + 5 * t) * thickness();
    g.strokeStyle = k.weight < 0 ? rgb(palette.low, 0.35 + 0.65 * t) : rgb(palette.high, 0.35 + 0.65 * t);
    g.lineWidth = index === highlight ? w + 3 : w;
    g.setLineDash(k.weight < 0 ? [5, 3] : []);
    const from = [a[0] + node / 2, a[1]], to = [b[0] - node / 2, b[1]];
    g.beginPath(); g.moveTo(...from); g.lineTo(...to); g.stroke();
    drawn.push({ index, from, to });
  }
  g.setLineDash([]);
  positions.forEach(([x, y], i) => {
    const box = { x: x - node / 2, y: y - node / 2, w: node, h: node };
    if (images && images[i] && side) heatmap(g, box, images[i], side, side);
    else { g.fillStyle = '#fff'; g.fillRect(box.x, box.y, box.w, box.h); }
    g.strokeStyle = '#333'; g.lineWidth = thickness();
    g.strokeRect(box.x, box.y, box.w, box.h);
    if (values && values[i] !== undefined) {
      g.font = `${f}px system-ui, sans-serif`; g.fillStyle = '#000';
      g.textAlign = 'center'; g.textBaseline = 'top';
      g.fillText(shortNumber(values[i]), x, box.y + box.h + 1);
    }
  });
  const hitLink = (px, py) => {
    let best = -1, bestDistance = 6 * thickness();
    for (const d of drawn) {
      const distance = segmentDistance(px, py, d.from, d.to);
      if (distance < bestDistance) { bestDistance = distance; best = d.index; }
    }
    return best;
  };
  return { positions, node, hitLink };
}

function segmentDistance(px, py, [ax, ay], [bx, by]) {
  const dx = bx - ax, dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy || 1)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// The map's grid over the plane: each node at its two weights, joined to its
// right and lower neighbours. weights holds x, y per node, row by row.
export function mapNet(g, box, rows, cols, weights, colour = palette.black) {
  const at = (r, c) => toScreen(box, weights[(r * cols + c) * 2], weights[(r * cols + c) * 2 + 1]);
  g.save();
  g.strokeStyle = colour; g.lineWidth = 1.2 * thickness();
  g.beginPath();
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) {
      const p = at(r, c);
      if (c + 1 < cols) { g.moveTo(...p); g.lineTo(...at(r, c + 1)); }
      if (r + 1 < rows) { g.moveTo(...p); g.lineTo(...at(r + 1, c)); }
    }
  }
  g.stroke();
  g.fillStyle = colour;
  for (let r = 0; r < rows; r++) for (let c = 0; c < cols; c++) {
    const [x, y] = at(r, c);
    g.beginPath(); g.arc(x, y, 2.2 * thickness(), 0, Math.PI * 2); g.fill();
  }
  g.restore();
}
