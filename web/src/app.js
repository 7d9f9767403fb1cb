// The page shell: one tab per lesson, the state kept in the URL hash and
// in the browser's storage, the projector setting, and the engine handed to
// whichever lesson is shown.
import { decodeHash, encodeHash, initialState, STORAGE_KEY } from './state.js';
import { palette } from './palette.js';
import * as draw from './draw.js';

// Lessons in tab order; a lesson whose module is missing shows a placeholder.
// Each import names its module in full, so that a bundler finds it too (the
// page's single-file copy, which opens from a file).
const LESSONS = [
  { id: 'backprop', title: 'Backpropagation', load: () => import('./lessons/backprop.js') },
  { id: 'som', title: 'Self-organizing map', load: () => import('./lessons/som.js') },
  { id: 'bam', title: 'BAM', load: () => import('./lessons/bam.js') },
  { id: 'adaline', title: 'Adaline', load: () => import('./lessons/adaline.js') },
];

const tabs = document.querySelector('.tabs');
const panel = document.getElementById('lesson');
const status = document.getElementById('status');
const projector = document.querySelector('[data-testid="projector"]');

let state = initialState(location.hash, safeStorage());
if (!LESSONS.some((l) => l.id === state.lesson)) state.lesson = LESSONS[0].id;
let mounted = null;     // { id, handle } of the lesson on screen
let engine = null;

function safeStorage() {
  try { return globalThis.localStorage ?? null; } catch { return null; }
}

// Writes the state to the URL (replacing the entry: every slider move is not
// a step in the history) and to the storage.
function save() {
  const hash = encodeHash(state);
  if (location.hash !== hash) history.replaceState(null, '', hash);
  try { safeStorage()?.setItem(STORAGE_KEY, JSON.stringify(state)); } catch { /* full or refused: the URL still holds it */ }
}

function applyProjector() {
  document.documentElement.classList.toggle('projector', state.projector === true);
  projector.checked = state.projector === true;
}

function buildTabs() {
  tabs.replaceChildren();
  for (const lesson of LESSONS) {
    const b = document.createElement('button');
    b.type = 'button';
    b.setAttribute('role', 'tab');
    b.id = `tab-${lesson.id}`;
    b.dataset.testid = `tab-${lesson.id}`;
    b.textContent = lesson.title;
    b.setAttribute('aria-controls', 'lesson');
    b.addEventListener('click', () => select(lesson.id));
    tabs.append(b);
  }
  // Arrow keys move between tabs, as in any tab list.
  tabs.addEventListener('keydown', (e) => {
    const order = LESSONS.map((l) => l.id);
    let i = order.indexOf(state.lesson);
    if (e.key === 'ArrowRight') i = (i + 1) % order.length;
    else if (e.key === 'ArrowLeft') i = (i + order.length - 1) % order.length;
    else if (e.key === 'Home') i = 0;
    else if (e.key === 'End') i = order.length - 1;
    else return;
    e.preventDefault();
    select(order[i]);
    document.getElementById(`tab-${order[i]}`).focus();
  });
}

function markTabs() {
  for (const lesson of LESSONS) {
    const b = document.getElementById(`tab-${lesson.id}`);
    const on = lesson.id === state.lesson;
    b.setAttribute('aria-selected', String(on));
    b.tabIndex = on ? 0 : -1;
  }
  panel.setAttribute('aria-labelledby', `tab-${state.lesson}`);
}

function select(id) {
  if (id === state.lesson && mounted?.id === id) return;
  state.lesson = id;
  save();
  show();
}

async function show() {
  markTabs();
  const id = state.lesson;
  if (engine) { status.textContent = ''; status.classList.remove('error'); }
  if (mounted) { mounted.handle.unmount(); mounted = null; }
  panel.replaceChildren();
  const lesson = LESSONS.find((l) => l.id === id);
  let module = null;
  try {
    module = await lesson.load();
  } catch (error) {
    console.warn(`Lesson ${id}: ${error.message}`);
    module = null;
  }
  if (state.lesson !== id) return; // another tab was chosen meanwhile
  if (!module || typeof module.mount !== 'function') {
    const p = document.createElement('p');
    p.className = 'placeholder';
    p.dataset.testid = 'placeholder';
    p.textContent = `The ${lesson.title} lesson is not here yet.`;
    panel.replaceChildren(p);
    return;
  }
  const root = document.createElement('div');
  panel.replaceChildren(root);
  if (typeof state[id] !== 'object' || state[id] === null) state[id] = {};
  const ctx = {
    engine,
    state: { ...state[id] },
    setState(partial) {
      state[id] = { ...state[id], ...partial };
      ctx.state = { ...state[id] };
      save();
    },
    palette,
    draw,
    report: (text, isError = false) => {
      status.textContent = text;
      status.classList.toggle('error', isError);
    },
  };
  mounted = { id, handle: module.mount(root, ctx) };
  document.body.dataset.ready = id;
}

// A link pasted into the address bar of an open page takes effect at once.
addEventListener('hashchange', () => {
  const next = decodeHash(location.hash);
  if (encodeHash(next) === encodeHash(state)) return;
  state = next;
  if (!LESSONS.some((l) => l.id === state.lesson)) state.lesson = LESSONS[0].id;
  applyProjector();
  mounted?.handle.unmount();
  mounted = null;
  save();
  show();
});

projector.addEventListener('change', () => {
  state.projector = projector.checked;
  applyProjector();
  save();
  // Canvases redraw at the new sizes.
  dispatchEvent(new Event('resize'));
});

async function start() {
  buildTabs();
  applyProjector();
  try {
    const { loadEngine } = await import('./engine.js');
    engine = await loadEngine();
  } catch (error) {
    status.textContent = `The engine could not be loaded: ${error.message}`;
    status.classList.add('error');
  }
  save();
  await show();
}

start();
