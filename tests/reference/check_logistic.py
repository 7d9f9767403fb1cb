#!/usr/bin/python3
"""Checks lumivex::Logistic bit for bit against the correctly rounded value
of 1 / (1 + e^-x) computed independently with mpmath (logistic_reference.py).

The library's results come from the logistic_values program (--tool). Three
sets of inputs:
  special  +-0, +-infinity, NaNs, the smallest and largest subnormals and
           normals, the inputs where the exponential of -x leaves the double
           range, and the thresholds where the result becomes 1.0, leaves
           0.5, becomes subnormal and becomes 0.0 (found here by bisection
           on the reference), each with its neighbouring doubles;
  hard     logistic_hard_cases.txt: inputs whose exact result lies very close
           to a midpoint between two doubles, with the correctly rounded
           result stored beside each (checked here too: a stored result the
           reference does not give again means the reference is broken);
  spread   --spread values of logistic_values' own mix for --seed: random
           bit patterns, [-8, 8], [-40, 40], [-746, -700] and near zero.
Prints the counts, the run time and the first differences; exits 1 when the
library differs anywhere, 2 when the check itself cannot be trusted.

  /usr/bin/python3 tests/reference/check_logistic.py --tool PATH [--spread N]
"""

import argparse
import multiprocessing
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import logistic_reference as ref  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
HARD_FILE = os.path.join(HERE, "logistic_hard_cases.txt")
SLICE = 50_000  # spread values a task
SPREAD_CLASSES = ["random bits", "random bits", "[-8, 8]", "[-8, 8]", "[-8, 8]",
                  "[-40, 40]", "[-746, -700]", "near zero"]

# Results stated independently of this script (the first two as the decimal
# forms of the correctly rounded doubles), checked before anything else.
KNOWN = [(-0.5, 0.37754066879814546), (37.0, 0.9999999999999999), (0.0, 0.5), (-0.0, 0.5),
         (float("inf"), 1.0), (float("-inf"), 0.0), (40.0, 1.0), (-800.0, 0.0)]


class Tally:
    def __init__(self):
        self.checked = 0
        self.differences = 0
        self.longer = 0  # decided only above the starting precision
        self.hardest = None  # (distance, xbits)
        self.shown = []  # (set, position, xbits, got, expected, note)
        self.by_class = {}
        self.broken = []  # the check's own faults

    def add(self, other):
        self.checked += other.checked
        self.differences += other.differences
        self.longer += other.longer
        if other.hardest and (self.hardest is None or other.hardest < self.hardest):
            self.hardest = other.hardest
        self.shown.extend(other.shown)
        for k, v in other.by_class.items():
            self.by_class[k] = self.by_class.get(k, 0) + v
        self.broken.extend(other.broken)


def same(got, expected):
    return got == expected or (ref.is_nan(got) and ref.is_nan(expected))


def compare(tally, name, position, xbits, got, expected, show, label=None):
    tally.checked += 1
    if same(got, expected):
        return
    tally.differences += 1
    if label is not None:
        tally.by_class[label] = tally.by_class.get(label, 0) + 1
    if len(tally.shown) < show:
        tally.shown.append((name, position, xbits, got, expected))


def parse_output(text, count):
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != count:
        raise ValueError("logistic_values wrote %d lines for %d inputs" % (len(lines), count))
    pairs = []
    for line in lines:
        if len(line) != 33 or line[16] != " ":
            raise ValueError("logistic_values wrote the line %r" % line)
        pairs.append((int(line[:16], 16), int(line[17:], 16)))
    return pairs


def run_tool(tool, args, stdin_text=None):
    done = subprocess.run([tool] + args, input=stdin_text, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("%s %s failed: %s" % (tool, " ".join(args), done.stderr.strip()))
    return done.stdout


def check_spread(task):
    tool, seed, first, count, show = task
    tally = Tally()
    try:
        pairs = parse_output(run_tool(tool, [str(seed), str(count), str(first)]), count)
    except (RuntimeError, ValueError) as error:
        tally.broken.append(str(error))
        return tally
    for offset, (xbits, got) in enumerate(pairs):
        expected, prec, distance = ref.logistic(xbits)
        note(tally, xbits, prec, distance)
        i = first + offset
        compare(tally, "spread", i, xbits, got, expected, show, SPREAD_CLASSES[i % 8])
    return tally


def check_listed(task):
    """Inputs with their library results and, for the kept hard cases, the
    stored correctly rounded result."""
    name, rows, show = task
    tally = Tally()
    for position, xbits, got, stored in rows:
        expected, prec, distance = ref.logistic(xbits)
        note(tally, xbits, prec, distance)
        if stored is not None and not same(stored, expected):
            tally.broken.append("the reference gives %s for x = %s where the hard-case file stores %s" % (
                ref.describe(expected), ref.describe(xbits), ref.describe(stored)))
        compare(tally, name, position, xbits, got, expected, show)
    return tally


def note(tally, xbits, prec, distance):
    if prec > ref.START_PRECISION:
        tally.longer += 1
    if prec and (tally.hardest is None or (distance, xbits) < tally.hardest):
        tally.hardest = (distance, xbits)


def read_hard(path):
    """[(xbits, stored ybits)] from the kept file; '#' starts a comment."""
    cases = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            try:
                cases.append((int(line[0], 16), int(line[1], 16)))
            except (IndexError, ValueError):
                sys.exit("%s:%d: not 'XBITS YBITS ...'" % (path, number))
    return cases


def threshold(predicate, low, high):
    """The smallest double in (low, high] where predicate(reference result)
    holds, given that it fails at low and holds at high (bit patterns)."""
    a, b = ref.ordinal(low), ref.ordinal(high)
    assert not predicate(ref.logistic(low)[0]) and predicate(ref.logistic(high)[0])
    while b - a > 1:
        mid = (a + b) // 2
        if predicate(ref.logistic(ref.from_ordinal(mid))[0]):
            b = mid
        else:
            a = mid
    return ref.from_ordinal(b)


def special_values():
    bits = ref.to_bits
    one, half, tiny_normal = bits(1.0), bits(0.5), bits(2.0 ** -1022)
    values = [0, ref.SIGN, bits(float("inf")), bits(float("-inf")),
              0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001, 0x7FFFFFFFFFFFFFFF,
              0xFFF0000000000001]
    for magnitude in [1, 0x000FFFFFFFFFFFFF, 0x0010000000000000, 0x7FEFFFFFFFFFFFFF,
                      bits(1.0), bits(0.5), bits(2.0), bits(8.0), bits(40.0), bits(700.0),
                      bits(2.0 ** -52), bits(2.0 ** -53)]:
        values += [magnitude, magnitude | ref.SIGN]
    edges = [
        # e^-x overflows (x = -ln(max double)) and underflows in double.
        bits(-709.782712893384), bits(745.1332191019411), bits(-745.1332191019411),
        # The result reaches 1.0, leaves 0.5 on either side, reaches the
        # normal range and reaches 0.0.
        threshold(lambda y: y == one, bits(1.0), bits(40.0)),
        threshold(lambda y: y != half, 0, bits(1e-10)),
        threshold(lambda y: y == half, bits(-1e-10), ref.SIGN),
        threshold(lambda y: y >= tiny_normal, bits(-750.0), bits(-700.0)),
        threshold(lambda y: y > 0, bits(-750.0), bits(-700.0)),
    ]
    for edge in edges:
        n = ref.ordinal(edge)
        values += [ref.from_ordinal(n + d) for d in range(-2, 3)]
    seen = set()
    return [v for v in values if not (v in seen or seen.add(v))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True, help="the logistic_values program")
    parser.add_argument("--spread", type=int, default=1_000_000, help="spread values (default 1,000,000)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the spread's mix (default 1)")
    parser.add_argument("--hard", default=HARD_FILE, help="the kept hard cases")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="processes (default: all cores)")
    parser.add_argument("--show", type=int, default=20, help="differences shown (default 20)")
    args = parser.parse_args()
    started = time.monotonic()

    for x, y in KNOWN:
        got = ref.logistic(ref.to_bits(x))[0]
        if got != ref.to_bits(y):
            print("the reference is broken: it gives %s for x = %r, not %r" % (ref.describe(got), x, y))
            return 2

    special = special_values()
    hard = read_hard(args.hard)
    listed = [("special", i, x, None) for i, x in enumerate(special)]
    listed += [("hard", i, x, y) for i, (x, y) in enumerate(hard)]
    try:
        pairs = parse_output(run_tool(args.tool, [], "".join("%016x\n" % row[2] for row in listed)),
                             len(listed))
    except (RuntimeError, ValueError, OSError) as error:
        print("the check could not run: %s" % error)
        return 2
    rows = {"special": [], "hard": []}
    for (name, i, x, stored), (xbits, got) in zip(listed, pairs):
        if xbits != x:
            print("the check could not run: logistic_values echoed %016x for %016x" % (xbits, x))
            return 2
        rows[name].append((i, x, got, stored))

    totals = {"special": Tally(), "hard": Tally(), "spread": Tally()}
    with multiprocessing.Pool(max(1, args.jobs)) as pool:
        results = []
        for name, chunk_rows in rows.items():
            for at in range(0, len(chunk_rows), 100):
                results.append((name, pool.apply_async(check_listed, ((name, chunk_rows[at:at + 100], args.show),))))
        for first in range(0, args.spread, SLICE):
            task = (args.tool, args.seed, first, min(SLICE, args.spread - first), args.show)
            results.append(("spread", pool.apply_async(check_spread, (task,))))
        for name, result in results:
            totals[name].add(result.get())
    elapsed = time.monotonic() - started

    every = Tally()
    for tally in totals.values():
        every.add(tally)
    print("logistic: lumivex::Logistic against the correctly rounded 1 / (1 + e^-x) (mpmath %s)"
          % ref.mpmath_version())
    for name, tally in totals.items():
        print("  %-7s %11s values, %9s differences" % (name, "{:,}".format(tally.checked),
                                                        "{:,}".format(tally.differences)))
    for label in dict.fromkeys(SPREAD_CLASSES):
        if label in totals["spread"].by_class:
            print("            of which %s: %s" % (label, "{:,}".format(totals["spread"].by_class[label])))
    print("  %s values checked in %.1f s on %d processes; %s hard cases kept in %s" % (
        "{:,}".format(every.checked), elapsed, args.jobs, "{:,}".format(len(hard)),
        os.path.basename(args.hard)))
    if every.hardest:
        print("  %s decided only above %d bits; the nearest to a midpoint: x = %s, %.3g ulp away" % (
            "{:,}".format(every.longer), ref.START_PRECISION, ref.describe(every.hardest[1]),
            every.hardest[0]))
    for problem in every.broken[:args.show]:
        print("  CHECK BROKEN: %s" % problem)
    if every.broken:
        return 2
    if every.differences:
        print("  differences (x, the library's result, the correctly rounded one):")
        order = {"special": 0, "hard": 1, "spread": 2}
        for name, position, xbits, got, expected in sorted(every.shown, key=lambda s: (order[s[0]], s[1]))[:args.show]:
            apart = "" if ref.is_nan(got) or ref.is_nan(expected) else ", %d ulp" % ref.ulps_apart(got, expected)
            print("    %s #%d: x = %s gives %s, not %s%s" % (
                name, position, ref.describe(xbits), ref.describe(got), ref.describe(expected), apart))
        return 1
    print("  no differences")
    return 0


if __name__ == "__main__":
    sys.exit(main())
