// The backpropagation lesson's training, apart from the page: one network
// and its rows, the curves so far, and the queue of the learner's
// operations (train, step, set a weight, set a rate), run a slice at a time.
// Every number comes from the engine's calls.

export class BackpropSession {
  // net: the engine's network, its patterns already set; rows: { train,
  // test } as { inputs, outputs } lists of Float64Array rows.
  constructor(net, rows) {
    this.net = net;
    this.rows = rows;
    this.history = { trainError: [], testError: [], trainShare: [], testShare: [] };
    this.queue = [];
    this.converged = false;
    this.lastStep = null;  // what the last one-pattern step computed
    this.stepCount = 0;    // the next step takes pattern stepCount mod n
  }

  get epochs() { return this.history.trainError.length; }
  get canTrain() { return this.rows.train.inputs.length > 0; }
  // Epochs still to replay: the page says it is restoring.
  get restoring() { return this.queue.some((q) => q.op === 't'); }

  // ops as parseLog gives them; each is copied, as the queue counts it down.
  push(...ops) { for (const op of ops) this.queue.push({ ...op }); }

  // One epoch: the library trains, then scores the held-out rows.
  trainEpoch() {
    const result = this.net.train(1);
    for (const report of result.reports) {
      this.history.trainError.push(report.error);
      this.history.trainShare.push(report.shareCorrect);
      if (this.rows.test.inputs.length > 0) {
        const held = this.net.evaluate(this.rows.test);
        this.history.testError.push(held.meanAbsError);
        this.history.testShare.push(held.shareCorrect);
      }
    }
    this.converged = result.end === 'converged';
  }

  // Runs queued operations until the deadline (a time from clock()).
  // Returns what the page must show anew: { stepped, weights, rate, momentum }.
  runQueue(deadline, clock = () => performance.now()) {
    const changed = { stepped: false, weights: false, rate: undefined, momentum: undefined };
    while (this.queue.length > 0 && clock() < deadline) {
      const item = this.queue[0];
      if (item.op === 't') {
        while (item.n > 0 && this.canTrain && clock() < deadline) {
          this.trainEpoch();
          item.n -= 1;
        }
        if (item.n > 0 && this.canTrain) break;
      } else if (item.op === 's') {
        const count = this.rows.train.inputs.length;
        for (; item.n > 0 && count > 0; item.n--) this.step(this.stepCount % count);
        changed.stepped = true;
      } else if (item.op === 'w') {
        this.net.setWeight(item.link, item.value);
        changed.weights = true;
      } else if (item.op === 'r') {
        this.net.setRate(item.n);
        changed.rate = item.n;
      } else if (item.op === 'm') {
        this.net.setMomentum(item.n);
        changed.momentum = item.n;
      }
      this.queue.shift();
    }
    return changed;
  }

  step(index) {
    const { inputs, outputs } = this.rows.train;
    this.lastStep = { index, input: inputs[index], desired: outputs[index], ...this.net.step(inputs[index], outputs[index]) };
    this.stepCount += 1;
  }

  // Plays up to most epochs before the deadline, stopping at convergence;
  // returns the epochs run.
  play(most, deadline, clock = () => performance.now()) {
    let run = 0;
    while (run < most && this.canTrain && clock() < deadline) {
      this.trainEpoch();
      run += 1;
      if (this.converged) break;
    }
    return run;
  }
}

const fmt = (v) => (Number.isFinite(v) ? Number(v).toPrecision(4) : String(v));

// The last step as lines of text: the pattern, the forward values layer by
// layer, the error terms from the output back, each link's change.
export function stepLines(step, links, patternCount) {
  const lines = [`Pattern ${step.index + 1} of ${patternCount}: input (${fmt(step.input[0])}, ${fmt(step.input[1])}), ` +
    `desired ${fmt(step.desired[0])}` + (step.passed ? ' \u2014 within tolerance' : ' \u2014 outside tolerance')];
  lines.push('Forward, layer by layer:');
  step.values.forEach((layer, l) => lines.push(`  layer ${l}: ${Array.from(layer, fmt).join('  ')}`));
  lines.push('Error terms, flowing back from the output:');
  for (let l = step.errorTerms.length - 1; l >= 1; l--) lines.push(`  layer ${l}: ${Array.from(step.errorTerms[l], fmt).join('  ')}`);
  lines.push('Each weight\u2019s change (before \u2192 after, delta):');
  for (let i = 0; i < step.weightsAfter.length; i++) {
    const k = links[i];
    lines.push(`  link ${i} (${k.source}\u2192${k.target}): ${fmt(step.weightsBefore[i])} \u2192 ${fmt(step.weightsAfter[i])}  (${fmt(step.deltas[i])})`);
  }
  return lines;
}
