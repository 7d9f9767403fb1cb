// The map lesson in headless chromium: the whole schedule run from a link,
// or played, paused, reloaded and played on, writes the native library's
// bytes; the schedule, U-matrix and hits come from the map; CSV and pattern
// files load or are refused with clear messages.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { session, settled, text, value, nativeBytes } from './page-support.mjs';
import { loadEngine } from '../../web/src/engine.js';
import { generate, inputRows } from '../../web/src/data.js';

const s = await session();
after(() => s.close());

const NET = 'playground-map.net';
const PAT = 'playground-map.pat';
const epochsShown = (page) => text(page, 'som-epoch-count');

test('a map trained in the page writes the native bytes', async (t) => {
  const cases = [
    { name: 'blobs on an 8 x 8 map, the whole schedule from a link', hash: '#lesson=som&som.log=t100',
      args: ['map', 2, 8, 8, 0.7, 0.01, 4, 20, 100, 1], epochs: 100 },
    { name: 'random colours on a 5 x 6 map',
      hash: '#lesson=som&som.data=colours&som.count=60&som.rows=5&som.columns=6&som.radius=3&som.period=10' +
        '&som.epochs=30&som.initialRate=0.5&som.finalRate=0.05&som.seed=4&som.log=t30',
      args: ['map', 3, 5, 6, 0.5, 0.05, 3, 10, 30, 4], epochs: 30 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await s.open(c.hash);
      await settled(page, c.epochs);
      assert.equal(await epochsShown(page), `${c.epochs} of ${c.epochs}`);
      assert.match(await text(page, 'som-readout'), /The schedule has run to its end\.$/);
      const pattern = await s.download(page, 'som-download-pat', PAT);
      assert.deepEqual(await s.download(page, 'som-download', NET), nativeBytes(c.args, pattern));
      await page.close();
    });
  }
  await t.test('played, paused, reloaded and played to the end', async () => {
    const page = await s.open('#lesson=som&som.data=spirals&som.epochs=40&som.period=8&som.speed=1');
    await settled(page, 0);
    await page.click('[data-testid="som-play"]');
    await page.waitForFunction(() => Number(document.querySelector('main > .lesson').dataset.epochs) >= 5);
    await page.click('[data-testid="som-play"]');
    await settled(page);
    const paused = Number(await page.$eval('main > .lesson', (e) => e.dataset.epochs));
    assert.ok(paused > 0 && paused < 40, String(paused));
    await page.reload();
    await settled(page, paused);
    await page.click('[data-testid="som-epoch"]');
    await settled(page, paused + 1);
    await page.click('[data-testid="som-play"]');
    await settled(page, 40);
    assert.equal(await text(page, 'som-play'), 'Play');
    const pattern = await s.download(page, 'som-download-pat', PAT);
    assert.deepEqual(await s.download(page, 'som-download', NET),
      nativeBytes(['map', 2, 8, 8, 0.7, 0.01, 4, 8, 40, 1], pattern));
    await page.close();
  });
});

test('each epoch reports its rate and radius; the settings live in the link', async () => {
  const page = await s.open('#lesson=som&som.rows=4&som.columns=5&som.radius=2&som.period=3&som.epochs=9');
  await settled(page, 0);
  const seen = [];
  for (let e = 1; e <= 4; e++) {
    await page.click('[data-testid="som-epoch"]');
    await settled(page, e);
    seen.push(/Rate (\S+), radius (\S+),/.exec(await text(page, 'som-readout')).slice(1));
  }
  // The same map, made and trained by the engine here, reports the numbers the page shows.
  const engine = await loadEngine();
  const map = await engine.map({ inputs: 2, rows: 4, columns: 5, initialRate: 0.7, finalRate: 0.01, radius: 2,
    period: 3, epochs: 9, seed: 1 });
  map.setPatterns({ inputs: inputRows(generate('blobs', { count: 300, noise: 0, trainRatio: 1, seed: 1 }).train) });
  const reports = [1, 2, 3, 4].map(() => map.train(1).reports[0]);
  map.delete();
  assert.deepEqual(seen, reports.map((r) => [r.rate.toPrecision(4), String(r.radius)]));
  assert.notDeepEqual(seen[0], seen[3]);
  assert.deepEqual(await page.evaluate(() => decodeURIComponent(location.hash)),
    '#lesson=som&som.columns=5&som.epochs=9&som.log=t4&som.period=3&som.radius=2&som.rows=4');
  await page.reload();
  await settled(page, 4);
  assert.equal(await value(page, 'som-rows'), '4');
  assert.equal(await epochsShown(page), '4 of 9');
  await page.close();
});

test('the learner\'s CSV and pattern files; malformed ones are refused clearly', async () => {
  const page = await s.open('#lesson=som&som.epochs=5&som.period=2');
  await settled(page, 0);
  await s.upload(page, 'som-csv', 'bad.csv', 'a,b\n1,2\n3\n');
  await page.waitForFunction(() => document.querySelector('[data-testid="som-data-error"]').textContent ===
    'bad.csv: CSV line 3 has 1 fields; the header has 2.');
  await s.upload(page, 'som-csv', 'mine.csv', 'height,weight,group\n1.5,60,a\n1.8,80,b\n1.6,65,a\n1.9,90,b\n');
  await page.waitForFunction(() => document.querySelector('[data-testid="som-csvLabel"]').value === 'group');
  await settled(page, 0);
  assert.equal(await text(page, 'som-data-error'), '');
  await page.click('[data-testid="som-play"]');
  await settled(page, 5);
  const pattern = await s.download(page, 'som-download-pat', PAT);

  await s.upload(page, 'som-load', 'cut.pat', pattern.slice(0, pattern.length - 5));
  await page.waitForFunction(() => document.querySelector('[data-testid="som-error"]').textContent !== '');
  assert.match(await text(page, 'som-error'), /^Cannot read cut\.pat: truncated at byte \d+ \(a pattern set record/);
  await s.upload(page, 'som-load', 'rows.pat', pattern);
  await page.waitForFunction(() => document.querySelector('[data-testid="som-dataset"]').value === 'file');
  await settled(page, 0);
  await page.click('[data-testid="som-epoch"]');
  await settled(page, 1);
  assert.equal(await text(page, 'som-error'), '');
  assert.deepEqual(s.errors, []);
  await page.close();
});
