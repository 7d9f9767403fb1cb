// Small pieces the lessons build their controls from: labelled inputs that
// write the lesson's state, buttons, file picking and downloads, and the
// runner that trains in slices between frames so the page keeps drawing and
// a pause takes effect at the next frame.

export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'testid') node.dataset.testid = v;
    else if (k === 'class') node.className = v;
    else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
    else if (k in node && typeof v !== 'string') node[k] = v;
    else node.setAttribute(k, v);
  }
  node.append(...children.filter((c) => c !== null && c !== undefined));
  return node;
}

// A labelled number field; onChange gets the number once it is valid
// (within min and max), and the field is marked invalid otherwise.
export function numberField(label, { value, min, max, step = 'any', testid, onChange }) {
  const input = el('input', { type: 'number', value: String(value), min: String(min), max: String(max), step: String(step), testid });
  input.addEventListener('change', () => {
    const v = Number(input.value);
    const ok = input.value.trim() !== '' && Number.isFinite(v) && v >= min && v <= max &&
      (step !== 1 || Number.isInteger(v));
    input.setAttribute('aria-invalid', String(!ok));
    if (ok) onChange(v);
  });
  return { row: el('label', {}, label, input), input };
}

export function selectField(label, { value, options, testid, onChange }) {
  const select = el('select', { testid });
  setOptions(select, options, value);
  select.addEventListener('change', () => onChange(select.value));
  return { row: el('label', {}, label, select), select };
}

// options: [[value, text]] or plain values.
export function setOptions(select, options, value) {
  select.replaceChildren(...options.map((o) => {
    const [v, text] = Array.isArray(o) ? o : [o, o];
    return el('option', { value: String(v) }, String(text));
  }));
  if (value !== undefined) select.value = String(value);
}

export function button(text, testid, onclick, cls) {
  return el('button', { type: 'button', testid, onclick, class: cls ?? '' }, text);
}

// Offers bytes as a file download.
export function download(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const a = el('a', { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// A button that opens a file picker; onFile gets { name, bytes, text() }.
export function fileButton(text, testid, accept, onFile) {
  const input = el('input', { type: 'file', accept, hidden: true, testid: `${testid}-input` });
  input.addEventListener('change', async () => {
    const file = input.files[0];
    input.value = '';
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    onFile({ name: file.name, bytes, text: () => new TextDecoder().decode(bytes) });
  });
  const b = button(text, testid, () => input.click());
  return el('span', {}, b, input);
}

// Bytes to base64 text and back, to keep a loaded file in storage.
export function toBase64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}
export function fromBase64(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

export function storageGet(key) {
  try { return localStorage.getItem(key); } catch { return null; }
}
export function storageSet(key, value) {
  try {
    if (value === null) localStorage.removeItem(key); else localStorage.setItem(key, value);
    return true;
  } catch { return false; }
}

// Runs work(deadline) once a frame while there is work, then draw().
// work returns false when it has nothing more to do. A frame spends at most
// budget milliseconds on work, so the page redraws about 30 or more times a
// second and stop() takes effect before the next frame's work.
export function sliceRunner({ work, draw, budget = 10 }) {
  let frame = 0;
  let running = false;
  const tick = () => {
    frame = 0;
    if (!running) return;
    const deadline = performance.now() + budget;
    let more = true;
    try {
      more = work(deadline);
    } finally {
      draw();
    }
    if (more && running) frame = requestAnimationFrame(tick);
    else running = false;
  };
  return {
    start() {
      running = true;
      if (!frame) frame = requestAnimationFrame(tick);
    },
    stop() {
      running = false;
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
    },
    get running() { return running; },
  };
}

// The operation log that lets a reload rebuild the very same network: the
// settings give the start, the log replays what the learner did since.
// "t12" trains 12 epochs, "s3" steps 3 patterns, "w4:0.25" sets link 4's
// weight, "r0.3" / "m0.5" set the rate / momentum.
export function parseLog(text) {
  const ops = [];
  for (const part of (text || '').split(',')) {
    const m = /^([tsrmw])(.+)$/.exec(part);
    if (!m) continue;
    if (m[1] === 'w') {
      const w = /^(\d+):(.+)$/.exec(m[2]);
      if (w && Number.isFinite(Number(w[2]))) ops.push({ op: 'w', link: Number(w[1]), value: Number(w[2]) });
    } else if (Number.isFinite(Number(m[2]))) {
      ops.push({ op: m[1], n: Number(m[2]) });
    }
  }
  return ops;
}

// Appends one operation, folding a run of epochs or steps into one entry.
export function appendLog(text, op, n = 1) {
  const parts = text ? text.split(',') : [];
  const last = parts[parts.length - 1];
  if ((op === 't' || op === 's') && last && last[0] === op && /^\d+$/.test(last.slice(1))) {
    parts[parts.length - 1] = op + String(Number(last.slice(1)) + n);
  } else {
    parts.push(op + String(n));
  }
  return parts.join(',');
}
