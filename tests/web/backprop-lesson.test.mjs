// The backpropagation lesson in headless chromium: it trains from a fixed
// seed to the native library's bytes (replayed from a link and played in
// slices), steps one pattern, keeps everything over a reload, loads and
// refuses files with clear messages. Needs web/build/ and native_reference.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { session, settled, text, value, setField, nativeBytes } from './page-support.mjs';

const s = await session();
after(() => s.close());

const NET = 'playground-backprop.net';
const PAT = 'playground-backprop.pat';
const hashOf = (page) => page.evaluate(() => decodeURIComponent(location.hash));

test('a network trained in the page writes the native bytes', async (t) => {
  const cases = [
    { name: 'XOR 2-3-1, classic weights, from a link', hash: '#lesson=backprop&backprop.log=t150',
      args: ['backprop', '2,3,1', 0.5, 0.6, 1, 'classic', 150], epochs: 150 },
    { name: 'noisy moons 2-4-2-1, scaled weights',
      hash: '#lesson=backprop&backprop.data=moons&backprop.noise=0.3&backprop.ratio=0.5&backprop.hidden=4,2' +
        '&backprop.init=scaled&backprop.rate=0.3&backprop.momentum=0.2&backprop.seed=9&backprop.log=t40',
      args: ['backprop', '2,4,2,1', 0.3, 0.2, 9, 'scaled', 40], epochs: 40 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await s.open(c.hash);
      await settled(page, c.epochs);
      const pattern = await s.download(page, 'backprop-download-pat', PAT);
      assert.deepEqual(await s.download(page, 'backprop-download', NET), nativeBytes(c.args, pattern));
      await page.close();
    });
  }
  await t.test('played in slices between frames, then paused', async () => {
    const page = await s.open('#lesson=backprop&backprop.speed=1');
    await settled(page, 0);
    await page.click('[data-testid="backprop-play"]');
    await page.waitForFunction(() => Number(document.querySelector('main > .lesson').dataset.epochs) >= 12);
    assert.equal(await text(page, 'backprop-play'), 'Pause');
    await page.click('[data-testid="backprop-play"]');
    await settled(page);
    const epochs = Number(await text(page, 'backprop-epochs'));
    assert.match(await hashOf(page), new RegExp(`backprop.log=t${epochs}(&|$)`));
    const pattern = await s.download(page, 'backprop-download-pat', PAT);
    assert.deepEqual(await s.download(page, 'backprop-download', NET),
      nativeBytes(['backprop', '2,3,1', 0.5, 0.6, 1, 'classic', epochs], pattern));
    await page.close();
  });
});

test('one pattern step shows the forward values, the error terms and every weight change', async () => {
  const page = await s.open('#lesson=backprop&backprop.log=t3');
  await settled(page, 3);
  await page.click('[data-testid="backprop-step"]');
  await settled(page, 3);
  const lines = (await text(page, 'backprop-step-readout')).split('\n');
  assert.match(lines[0], /^Pattern 1 of 140: input \(\S+, \S+\), desired [01]/);
  const forward = lines.indexOf('Forward, layer by layer:');
  const back = lines.indexOf('Error terms, flowing back from the output:');
  const changes = lines.indexOf('Each weight\u2019s change (before \u2192 after, delta):');
  assert.deepEqual([forward, back, changes], [1, 5, 8]);
  assert.deepEqual(lines.slice(2, 5).map((l) => l.trim().split(/\s+/).length), [4, 5, 3]); // "layer n:" + values
  assert.deepEqual(lines.slice(6, 8).map((l) => l.trim().split(':')[0]), ['layer 2', 'layer 1']);
  const links = lines.slice(changes + 1);
  assert.equal(links.length, 9);
  // The step changed the network: "after" differs from "before" on the links into the output.
  const moved = links.filter((l) => { const m = /: (\S+) \u2192 (\S+) /.exec(l); return m[1] !== m[2]; });
  assert.ok(moved.length >= 3, links.join('\n'));
  assert.match(await hashOf(page), /backprop\.log=t3,s1(&|$)/);
  await page.close();
});

test('settings, epochs, steps and weight edits come back from the link and from storage', async () => {
  const page = await s.open('#lesson=backprop');
  await settled(page, 0);
  await setField(page, 'backprop-hidden', '4,2');
  await setField(page, 'backprop-dataset', 'circles');
  await setField(page, 'backprop-rate', '0.8');
  await settled(page, 0);
  await page.click('[data-testid="backprop-epoch"]');
  await page.click('[data-testid="backprop-epoch"]');
  await settled(page, 2);
  await page.click('[data-testid="backprop-step"]');
  await setField(page, 'backprop-link', '5');
  await setField(page, 'backprop-weight', '-0.375');
  await page.click('[data-testid="backprop-set-weight"]');
  await page.click('[data-testid="backprop-epoch"]');
  await settled(page, 3);
  const hash = await hashOf(page);
  assert.match(hash, /backprop\.hidden=4,2/);
  assert.match(hash, /backprop\.log=t2,s1,w5:-0\.375,t1(&|$)/);
  const bytes = await s.download(page, 'backprop-download', NET);
  // A page in the background gets no frames: each check runs in the page in front.
  await page.reload();
  for (const reopen of [async () => page, () => s.open(hash)]) {
    const again = await reopen();
    await settled(again, 3);
    assert.equal(await value(again, 'backprop-hidden'), '4,2');
    assert.equal(await value(again, 'backprop-dataset'), 'circles');
    assert.equal(await value(again, 'backprop-rate'), '0.8');
    assert.deepEqual(await s.download(again, 'backprop-download', NET), bytes);
  }
  // A link pasted into the open page takes effect at once.
  const current = await s.open(hash);
  await settled(current, 3);
  await current.evaluate(() => { location.hash = '#lesson=backprop&backprop.hidden=4,2&backprop.log=t1'; });
  await settled(current, 1);
  assert.equal(await value(current, 'backprop-dataset'), 'xor');
  await current.evaluate((h) => { location.hash = h; }, hash);
  await settled(current, 3);
  assert.deepEqual(await s.download(current, 'backprop-download', NET), bytes);
  // Without a hash the stored state is the one restored.
  const bare = await s.open('');
  await settled(bare, 3);
  assert.deepEqual(await s.download(bare, 'backprop-download', NET), bytes);
  await page.close();
  await bare.close();
});

test('files: a saved network and pattern file load back; damage and malformed CSV are refused clearly', async () => {
  const page = await s.open('#lesson=backprop&backprop.hidden=2,2&backprop.rate=0.8&backprop.momentum=0.25&backprop.log=t4');
  await settled(page, 4);
  const net = await s.download(page, 'backprop-download', NET);
  const pattern = await s.download(page, 'backprop-download-pat', PAT);

  const refusals = [
    ['half.net', net.slice(0, net.length - 3), `Cannot load half.net: truncated at byte ${net.length - 3} (a backpropagation network record that needs more bytes than the file holds).`],
    ['rows.net', pattern, 'Cannot load rows.net: it holds a pattern set, not a network.'],
  ];
  for (const [name, bytes, message] of refusals) {
    await s.upload(page, 'backprop-load', name, bytes);
    await page.waitForFunction((m) => document.querySelector('[data-testid="backprop-file-error"]').textContent === m, {}, message);
  }

  await setField(page, 'backprop-hidden', '3');
  await setField(page, 'backprop-rate', '0.1');
  await setField(page, 'backprop-momentum', '0.5');
  await settled(page, 0);
  // The controls follow the network read from the file.
  await s.upload(page, 'backprop-load', 'mine.net', net);
  await page.waitForFunction(() => document.querySelector('[data-testid="backprop-hidden"]').value === '2,2');
  await settled(page, 0);
  assert.deepEqual([await value(page, 'backprop-rate'), await value(page, 'backprop-momentum')], ['0.8', '0.25']);
  assert.equal(await text(page, 'backprop-file-error'), '');
  assert.deepEqual(await s.download(page, 'backprop-download', NET), net);

  await s.upload(page, 'backprop-load', 'rows.pat', pattern);
  await page.waitForFunction(() => document.querySelector('[data-testid="backprop-dataset"]').value === 'file');
  await settled(page, 0);
  await page.click('[data-testid="backprop-epoch"]');
  await settled(page, 1);

  const csvCases = [
    ['bad.csv', 'a,b,c\n1,2,0\n3,4\n', 'bad.csv: CSV line 3 has 2 fields; the header has 3.'],
    ['quote.csv', 'a,b\n1,"2\n', 'quote.csv: CSV line 2: a quoted field is never closed.'],
    ['one.csv', 'a\n1\n', 'one.csv: The CSV file needs at least two columns.'],
  ];
  for (const [name, content, message] of csvCases) {
    await s.upload(page, 'backprop-csv', name, content);
    await page.waitForFunction((m) => document.querySelector('[data-testid="backprop-data-error"]').textContent === m, {}, message);
  }
  // A CSV of numbers in other units, three columns picked by name.
  await s.upload(page, 'backprop-csv', 'own.csv', 'u,v,kind\n10,200,no\n20,100,yes\n15,150,no\n12,120,yes\n');
  await page.waitForFunction(() => document.querySelector('[data-testid="backprop-csvLabel"]').value === 'kind');
  await settled(page, 0);
  assert.equal(await text(page, 'backprop-data-error'), '');
  await page.click('[data-testid="backprop-epoch"]');
  await settled(page, 1);
  await s.upload(page, 'backprop-csv', 'three.csv', 'u,v,kind\n1,2,a\n2,1,b\n3,3,c\n');
  await page.waitForFunction(() => document.querySelector('[data-testid="backprop-data-error"]').textContent ===
    'The label column has 3 values; this lesson separates two classes.');
  await s.upload(page, 'backprop-csv', 'own.csv', 'u,v,kind\n10,200,no\n20,100,yes\n15,150,no\n12,120,yes\n');
  await settled(page, 0);
  assert.equal(await text(page, 'backprop-data-error'), '');
  await setField(page, 'backprop-csvY', 'kind');
  await page.waitForFunction(() => document.querySelector('[data-testid="backprop-data-error"]').textContent ===
    'CSV line 2, column "kind": "no" is not a number.');
  await page.close();
});

test('the page is driven from the keyboard, and the projector setting is kept', async () => {
  const page = await s.open('#lesson=backprop');
  await settled(page, 0);
  await page.focus('[data-testid="tab-backprop"]');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.body.dataset.ready === 'som');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'tab-som');
  assert.match(await hashOf(page), /lesson=som/);
  await page.keyboard.press('ArrowLeft');
  await page.waitForFunction(() => document.body.dataset.ready === 'backprop');
  // Tab reaches the lesson's buttons; Enter presses them.
  for (let i = 0; i < 60 && (await page.evaluate(() => document.activeElement.dataset.testid)) !== 'backprop-epoch'; i++) {
    await page.keyboard.press('Tab');
  }
  await page.keyboard.press('Enter');
  await settled(page, 1);
  await page.click('[data-testid="projector"]');
  assert.ok(await page.evaluate(() => document.documentElement.classList.contains('projector')));
  await page.reload();
  await settled(page, 1);
  assert.ok(await page.evaluate(() => document.documentElement.classList.contains('projector')));
  assert.deepEqual(s.errors, []);
  await page.close();
});
