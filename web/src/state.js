// The page's whole configuration as one plain object, and its two homes:
// the URL hash (so a teacher can hand a link to a class) and the browser's
// storage (so a reload loses nothing). Values are numbers, strings or
// booleans; each lesson keeps its own part under its id.

export const STORAGE_KEY = 'lumivex-playground';

// A hash such as "#lesson=backprop&projector=true&backprop.rate=0.3" as
// { lesson: 'backprop', projector: true, backprop: { rate: 0.3 } }.
// Keys with more than one dot, and empty keys, are ignored.
export function decodeHash(hash) {
  const text = hash.startsWith('#') ? hash.slice(1) : hash;
  const state = {};
  for (const [key, raw] of new URLSearchParams(text)) {
    const parts = key.split('.');
    if (parts.length > 2 || parts.some((p) => p === '')) continue;
    const value = decodeValue(raw);
    if (parts.length === 1) {
      state[key] = value;
    } else {
      const [lesson, field] = parts;
      if (typeof state[lesson] !== 'object' || state[lesson] === null) state[lesson] = {};
      state[lesson][field] = value;
    }
  }
  return state;
}

// The inverse of decodeHash; keys in a fixed order so one state has one URL.
export function encodeHash(state) {
  const params = new URLSearchParams();
  for (const key of Object.keys(state).sort()) {
    const value = state[key];
    if (value !== null && typeof value === 'object') {
      for (const field of Object.keys(value).sort()) {
        if (isPlain(value[field])) params.append(`${key}.${field}`, encodeValue(value[field]));
      }
    } else if (isPlain(value)) {
      params.append(key, encodeValue(value));
    }
  }
  return '#' + params.toString();
}

// Strings that would read back as a number or a boolean carry a leading "'",
// so every value comes back with its own type.
function encodeValue(value) {
  if (typeof value === 'string') {
    return looksTyped(value) || value.startsWith("'") ? "'" + value : value;
  }
  return String(value);
}

function decodeValue(raw) {
  if (raw.startsWith("'")) return raw.slice(1);
  if (raw === 'true') return true;
  if (raw === 'false') return false;
  if (NUMBER.test(raw)) return Number(raw);
  return raw;
}

const NUMBER = /^-?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i;
const looksTyped = (s) => s === 'true' || s === 'false' || NUMBER.test(s);
const isPlain = (v) => typeof v === 'string' || typeof v === 'boolean' ||
  (typeof v === 'number' && Number.isFinite(v));

// Each field of `defaults` (one lesson's), taken from `given` when it has
// the same type there; fields of `given` the defaults do not know are kept,
// so a lesson that adds fields later still reads an old link.
export function withDefaults(defaults, given) {
  const out = { ...defaults };
  if (given && typeof given === 'object') {
    for (const [k, v] of Object.entries(given)) {
      if (!(k in defaults) || typeof defaults[k] === typeof v) out[k] = v;
    }
  }
  return out;
}

// The state to start from: the URL's when it has one, else the stored one.
export function initialState(hash, storage) {
  const fromHash = decodeHash(hash);
  if (Object.keys(fromHash).length > 0) return fromHash;
  try {
    const stored = JSON.parse(storage?.getItem(STORAGE_KEY) ?? 'null');
    if (stored && typeof stored === 'object') return stored;
  } catch {
    // A damaged entry is ignored: the page starts from its defaults.
  }
  return {};
}
