"""The Python package's speed beside the C++ library's on the same work.

    python bench/python_bench.py REFERENCE_BENCH [rounds]

REFERENCE_BENCH is bench/python_reference_bench.cpp's program (scripts/run-bench
python builds it and the package). Each round runs the C++ program once and
then the same work from Python, so that a round the machine slowed down
weighs on both sides; the figures are the medians over the rounds of each
round's ratio.
  train:   Backprop([100, 79, 58], 0.17, 0.6).train(X, Y, max_epochs=20) on
           58 patterns, against one TrainBounded call in C++;
  predict: predict() of 10,000 rows, against a C++ loop of Forward calls;
  threads: two networks trained 400 epochs each by two Python threads at
           once, against the same two trained one after the other on one thread.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import lumivex


def glyph_network():
    lumivex.seed(1)
    return lumivex.Backprop([100, 79, 58], learning_rate=0.17, momentum=0.6)


def best_rate(prepare, min_seconds=0.5):
    """The best items per second over min_seconds of runs: prepare() (not
    timed) returns the work, which returns how many items it did."""
    best, spent = 0.0, 0.0
    while spent < min_seconds:
        work = prepare()
        start = time.perf_counter()
        items = work()
        seconds = time.perf_counter() - start
        spent += seconds
        best = max(best, items / seconds)
    return best


def main():
    reference = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    rng = np.random.default_rng(58)
    X = (rng.random((58, 100)) < 0.5).astype(float)
    Y = np.eye(58)
    rows = (rng.random((10_000, 100)) < 0.5).astype(float)
    ratios = {"train": [], "predict": [], "threads": []}
    with tempfile.TemporaryDirectory() as folder:
        patterns, row_file = os.path.join(folder, "glyph.pat"), os.path.join(folder, "rows.pat")
        lumivex.PatternSet.from_arrays(X, Y).save(patterns)
        lumivex.PatternSet.from_arrays(rows, np.empty((len(rows), 0))).save(row_file)
        for round_ in range(rounds):
            out = subprocess.run([reference, patterns, row_file, "--benchmark_format=json",
                                  "--benchmark_min_time=0.5"], check=True, capture_output=True, text=True)
            cpp = {b["name"]: b["items_per_second"] for b in json.loads(out.stdout)["benchmarks"]}

            def train():
                network = glyph_network()
                return lambda: network.train(X, Y, max_epochs=20).epochs * len(X)

            predictor = glyph_network()
            python_train = best_rate(train)
            python_predict = best_rate(lambda: lambda: len(predictor.predict(rows)))

            def pair():
                # A tolerance no output reaches: both run all their epochs,
                # enough work (about 0.1 s each) that starting threads counts little.
                nets = glyph_network(), glyph_network()
                for n in nets:
                    n.tolerance = 1e-9
                return nets

            def one_thread():
                a, b = pair()
                start = time.perf_counter()
                a.train(X, Y, max_epochs=400)
                b.train(X, Y, max_epochs=400)
                return time.perf_counter() - start

            def two_threads():
                nets = pair()
                threads = [threading.Thread(target=n.train, args=(X, Y), kwargs={"max_epochs": 400})
                           for n in nets]
                start = time.perf_counter()
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                return time.perf_counter() - start

            speedup = min(one_thread() for _ in range(3)) / min(two_threads() for _ in range(3))
            ratios["train"].append(python_train / cpp["TrainCall"])
            ratios["predict"].append(python_predict / cpp["ForwardLoop"])
            ratios["threads"].append(speedup)
            print(f"round {round_ + 1}: train {python_train:,.0f}/s (C++ {cpp['TrainCall']:,.0f}/s), "
                  f"predict {python_predict:,.0f} rows/s (C++ {cpp['ForwardLoop']:,.0f}/s), "
                  f"two threads {speedup:.2f} x one", flush=True)
    print()
    print(f"train   Python / C++: {statistics.median(ratios['train']):.3f} (median of the rounds' ratios)")
    print(f"predict Python / C++: {statistics.median(ratios['predict']):.3f}")
    print(f"two threads / one:    {statistics.median(ratios['threads']):.2f}")


if __name__ == "__main__":
    main()
