// The data controls both plane lessons share: a toy data set with its size,
// noise, held-out share and seed, or the learner's CSV file with the two
// input columns and the label column picked from its header, or points read
// from a pattern file. Files are kept in the browser's storage (a link
// cannot carry them) and named in the state.
import { DATASETS, generate, split, makeRandom, parseCsv, csvPoints, CsvError } from '../data.js';
import { el, numberField, selectField, setOptions, fileButton, storageGet, storageSet } from './ui.js';

export const DATA_DEFAULTS = Object.freeze({
  data: 'xor', count: 200, noise: 0, ratio: 0.7, dataSeed: 1, csvX: '', csvY: '', csvLabel: '',
});

// settings: the lesson's state (read and written through save); onChange()
// runs after any change of the data; extraKinds: [[id, name]] offered after
// the toy sets (the lesson draws them itself).
export function dataPanel({ lesson, settings, save, onChange, withRatio = true, extraKinds = [] }) {
  const csvKey = `lumivex-playground.${lesson}.csv`;
  const fileKey = `lumivex-playground.${lesson}.file`;
  const error = el('p', { class: 'error', testid: `${lesson}-data-error`, role: 'alert' });
  const set = (partial) => { save(partial); onChange(); };

  const kinds = [...DATASETS.map((d) => [d.id, d.name]), ...extraKinds, ['csv', 'My CSV file'], ['file', 'Pattern file']];
  const kind = selectField('Data set', { value: settings().data, options: kinds, testid: `${lesson}-dataset`, onChange: (v) => set({ data: v }) });
  const count = numberField('Points', { value: settings().count, min: 10, max: 2000, step: 1, testid: `${lesson}-count`, onChange: (v) => set({ count: v }) });
  const noise = numberField('Noise', { value: settings().noise, min: 0, max: 1, step: 0.05, testid: `${lesson}-noise`, onChange: (v) => set({ noise: v }) });
  const ratio = numberField('Share for training', { value: settings().ratio, min: 0.1, max: 1, step: 0.05, testid: `${lesson}-ratio`, onChange: (v) => set({ ratio: v }) });
  const seed = numberField('Data seed', { value: settings().dataSeed, min: 0, max: 2 ** 31 - 1, step: 1, testid: `${lesson}-data-seed`, onChange: (v) => set({ dataSeed: v }) });
  const columns = ['csvX', 'csvY', 'csvLabel'].map((field, i) =>
    selectField(['First input', 'Second input', 'Label'][i], {
      options: [], testid: `${lesson}-${field}`, onChange: (v) => set({ [field]: v }),
    }));
  const csvButton = fileButton('Load CSV…', `${lesson}-csv`, '.csv,text/csv,text/plain', ({ name, text }) => {
    const content = text();
    try {
      const table = parseCsv(content);
      const h = table.header;
      if (h.length < 2) throw new CsvError('The CSV file needs at least two columns.');
      if (!storageSet(csvKey, JSON.stringify({ name, text: content }))) {
        throw new CsvError(`${name} is too large to keep in the browser's storage.`);
      }
      set({ data: 'csv', csvX: h[0], csvY: h[1], csvLabel: h.length > 2 ? h[h.length - 1] : '' });
    } catch (e) {
      showError(e instanceof CsvError ? `${name}: ${e.message}` : String(e.message));
    }
  });
  const csvRows = el('div', {}, ...columns.map((c) => c.row));

  function showError(text) { error.textContent = text; }

  function storedCsv() {
    try { return JSON.parse(storageGet(csvKey) ?? 'null'); } catch { return null; }
  }

  // Shows the controls that apply to the chosen kind of data.
  function refresh() {
    const s = settings();
    kind.select.value = s.data;
    const toy = DATASETS.some((d) => d.id === s.data) || extraKinds.some(([id]) => id === s.data);
    count.row.hidden = !toy;
    noise.row.hidden = !toy || extraKinds.some(([id]) => id === s.data);
    ratio.row.hidden = !withRatio;
    csvRows.hidden = s.data !== 'csv';
    if (s.data === 'csv') {
      const stored = storedCsv();
      let header = [];
      try { header = stored ? parseCsv(stored.text).header : []; } catch { header = []; }
      setOptions(columns[0].select, header, s.csvX);
      setOptions(columns[1].select, header, s.csvY);
      setOptions(columns[2].select, [['', '(none)'], ...header], s.csvLabel);
    }
  }

  // { train, test, classes, name } for the current settings; raises with a
  // message for the learner when the data cannot be had.
  function points() {
    const s = settings();
    const random = makeRandom((s.dataSeed >>> 0) ^ 0x5bd1e995);
    const ratioNow = withRatio ? s.ratio : 1;
    if (s.data === 'csv') {
      const stored = storedCsv();
      if (!stored) throw new CsvError('No CSV file is loaded in this browser: load one with "Load CSV…".');
      const table = parseCsv(stored.text);
      const { points: all, classes } = csvPoints(table, { x: s.csvX, y: s.csvY, label: s.csvLabel });
      return { ...split(all, ratioNow, random), classes, name: stored.name };
    }
    if (s.data === 'file') {
      let stored = null;
      try { stored = JSON.parse(storageGet(fileKey) ?? 'null'); } catch { stored = null; }
      if (!stored) throw new CsvError('No pattern file is loaded in this browser: load a .pat file first.');
      return { ...split(stored.points, ratioNow, random), classes: [], name: stored.name };
    }
    if (extraKinds.some(([id]) => id === s.data)) return null;
    return { ...generate(s.data, { count: s.count, noise: s.noise, trainRatio: ratioNow, seed: s.dataSeed }), classes: [] };
  }

  // Keeps points read from a pattern file and selects them.
  function useFile(name, filePoints) {
    if (!storageSet(fileKey, JSON.stringify({ name, points: filePoints }))) {
      throw new Error(`${name} is too large to keep in the browser's storage.`);
    }
    set({ data: 'file' });
  }

  refresh();
  const fieldset = el('fieldset', {}, el('legend', {}, 'Data'), kind.row, count.row, noise.row,
    ratio.row, seed.row, el('div', { class: 'row' }, csvButton), csvRows, error);
  return { fieldset, refresh, points, showError, useFile };
}
