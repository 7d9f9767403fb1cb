#!/usr/bin/python3
"""Finds doubles x whose logistic 1 / (1 + e^-x) lies very close to a
midpoint between two doubles, where a rounding that is only nearly right
gives the wrong neighbour, and writes the hardest of them, with their
correctly rounded results, to logistic_hard_cases.txt.

Two ways, both checked at high precision by logistic_reference.py:

  Chosen midpoints. For a midpoint M between two doubles, x* = ln(M / (1 - M))
  is where the exact result equals M; the doubles next to x* are the
  candidates. This is strong where many doubles share one result, so that
  the result moves by much less than a unit in the last place (ulp) from
  one double to the next:
    near 1/2   x tiny, f(x) = 1/2 + x/4 - x^3/48 + ...: 1/2 + x/4 is a midpoint
               for x = odd 2^-52 above 0 and x = -odd 2^-53 below, and the
               exact result misses it only by x^3/48
    near 1     M = 1 - (j + 1/2) 2^-53, x from about 18.7 to 37.4
    near 0     M = (j + 1/2) 2^-1074 (subnormal results), x below -708.4
  each for the first 64 j and then j spread evenly over its bit lengths;
    at a power of two   the midpoints on either side of 2^e, where the ulp
               changes, for every e from -1022 to -1.

  A scan. Over a run of consecutive doubles x0 + k u (k = -K .. K), the
  result in ulps is a cubic in k to far better than 2^-50 ulp, from the
  derivatives at x0 (f' = f (1 - f), and so on); logistic_hard_scan steps
  that cubic mod 1 exactly in 128-bit fixed point and names the k nearest a
  midpoint. Runs start at random points of [-8, 8], [-40, 40], [18, 38],
  [-746, -708.4] (subnormal results) and [-708.4, -40].

Kept: of each midpoint family the 30 hardest and the hardest of each bit
length of j (when below 1e-6 ulp, so that larger x are there too), of each
scanned region the 40 hardest; each kept result is computed once more from
1024 bits, which must give the same double. The file's header says how many
candidates were measured.

  /usr/bin/python3 tests/reference/find_logistic_hard_cases.py \\
      --scan build/reference/tests/reference/logistic_hard_scan [--blocks N]
"""

import argparse
import heapq
import multiprocessing
import os
import random
import subprocess
import sys
import time

import mpmath
from mpmath import mpf

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import logistic_reference as ref  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
KEEP_CHOSEN = 30  # per midpoint family, beside the hardest of each bit length of j
KEEP_SCANNED = 40  # per scanned region
REGIONS = [  # name, low, high, weight
    ("scan [-8, 8]", -8.0, 8.0, 0.35),
    ("scan [-40, 40]", -40.0, 40.0, 0.20),
    ("scan [18, 38]", 18.0, 38.0, 0.15),
    ("scan [-746, -708.4]", -746.0, -708.4, 0.20),
    ("scan [-708.4, -40]", -708.4, -40.0, 0.10),
]
MAX_HALF = 1 << 20  # k runs over -K .. K, K at most this
TRUNCATION = mpf(2) ** -50  # the quartic term left out, in ulps, at most
WORK = 384  # bits for the coefficients
BATCH = 32  # runs a task


def candidates_near(xstar):
    """The doubles next to the real xstar, as bit patterns."""
    nearest = ref.to_bits(float(xstar))  # mpmath rounds to nearest itself
    n = ref.ordinal(nearest)
    return [ref.from_ordinal(n + d) for d in (-1, 0, 1)]


def chosen_midpoints(seed):
    """(family, midpoint) pairs, deterministic for the seed."""
    rng = random.Random("midpoints %d" % seed)
    half = mpf(1) / 2

    def spread(limit_bits, first=64, per_length=6):
        values = list(range(first))
        for length in range(7, limit_bits + 1):
            values += [rng.randrange(1 << (length - 1), 1 << length) for _ in range(per_length)]
        return values

    out = []
    mpmath.mp.prec = WORK  # the midpoints are exact at this precision
    for j in spread(33):
        n = 2 * j + 1
        out.append(("near 1/2 above", j.bit_length(), half + n * mpf(2) ** -54))
        out.append(("near 1/2 below", j.bit_length(), half - n * mpf(2) ** -55))
    for j in spread(26):
        out.append(("near 1", j.bit_length(), 1 - (j + half) * mpf(2) ** -53))
    for j in spread(52):
        out.append(("near 0 (subnormal)", j.bit_length(), (j + half) * mpf(2) ** -1074))
    # The midpoints on either side of each power of two that a result can
    # be, where the unit in the last place changes.
    for e in range(-1022, 0):
        out.append(("at a power of two", 0, mpf(2) ** e - mpf(2) ** (e - 54)))
        out.append(("at a power of two", 0, mpf(2) ** e + mpf(2) ** (e - 53)))
    mpmath.mp.prec = 53
    return out


def check_midpoint(item):
    family, group, midpoint = item
    with mpmath.workprec(WORK):
        xstar = mpmath.log(midpoint / (1 - midpoint))
    found = []
    for xbits in candidates_near(xstar):
        ybits, _, distance = ref.logistic(xbits)
        found.append((group, (distance, xbits, ybits, family)))
    return found


def fraction128(c):
    """c mod 1 in units of 2^-128, as 32 hexadecimal digits."""
    frac = c - mpmath.floor(c)
    return "%032x" % (int(mpmath.floor(frac * mpf(2) ** 128)) % (1 << 128))


def logistic_and_complement(x):
    t = mpmath.exp(-x)
    return 1 / (1 + t), t / (1 + t)


def binade(y):
    """floor(log2 y) for y > 0."""
    return mpmath.frexp(y)[1] - 1


def run_for(rng):
    """One run: (region, x0 bits, K, coefficient line) or None."""
    r = rng.random()
    for name, low, high, weight in REGIONS:
        r -= weight
        if r < 0:
            break
    x0 = low + (high - low) * rng.random()
    negative, m0, e = ref.split_double(ref.to_bits(x0))
    half = MAX_HALF
    m0 = min(max(m0, (1 << 52) + half), (1 << 53) - 1 - half)  # stay in x0's binade
    sign = -1 if negative else 1
    with mpmath.workprec(WORK):
        x = sign * mpmath.ldexp(m0, e)
        u = mpmath.ldexp(1, e)
        f, g = logistic_and_complement(x)
        f1 = f * g
        f2 = f1 * (g - f)
        f3 = f2 * (g - f) - 2 * f1 ** 2
        f4 = f3 * (g - f) - 6 * f1 * f2
        quantum = mpmath.ldexp(1, max(binade(f), -1022) - 52)
        c = [f / quantum - mpf(1) / 2, f1 * u / quantum, f2 * u ** 2 / (2 * quantum),
             f3 * u ** 3 / (6 * quantum)]
        c4 = abs(f4 * u ** 4 / (24 * quantum))
        while half > 1024 and c4 * mpf(half) ** 4 > TRUNCATION:
            half //= 2
        # The run must stay within one binade of results (one ulp).
        while half > 1024:
            ends = [logistic_and_complement(x + s * half * u)[0] for s in (-1, 1)]
            if all(max(binade(y), -1022) == max(binade(f), -1022) for y in ends):
                break
            half //= 2
        else:
            return None
        line = "%d %s\n" % (half, " ".join(fraction128(v) for v in c))
    x0bits = ref.to_bits(float(x))
    return name, x0bits, half, line


def scan_batch(task):
    scanner, seed, first, count = task
    runs = []
    for b in range(first, first + count):
        run = run_for(random.Random("run %d %d" % (seed, b)))
        if run:
            runs.append(run)
    done = subprocess.run([scanner], input="".join(r[3] for r in runs), capture_output=True,
                          text=True, check=True)
    found, mispredicted, scanned = [], 0, 0
    for (name, x0bits, half, _), line in zip(runs, done.stdout.split("\n")):
        scanned += 2 * half + 1
        numbers = [int(v) for v in line.split()]
        for k, d in zip(numbers[0::2], numbers[1::2]):
            xbits = ref.from_ordinal(ref.ordinal(x0bits) + k)
            ybits, _, distance = ref.logistic(xbits)
            predicted = abs(d) * 2.0 ** -64
            if abs(predicted - distance) > 2.0 ** -40 + 1e-6 * distance:
                mispredicted += 1
            found.append((distance, xbits, ybits, name))
    best = {}
    for item in found:
        heapq.heappush(best.setdefault(item[3], []), (-item[0],) + item[1:])
        if len(best[item[3]]) > KEEP_SCANNED:
            heapq.heappop(best[item[3]])
    kept = [(-h[0],) + h[1:] for heap in best.values() for h in heap]
    return kept, mispredicted, scanned, len(runs)


def recheck(xbits):
    return ref.logistic(xbits, start=1024)[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--scan", required=True, help="the logistic_hard_scan program")
    parser.add_argument("--blocks", type=int, default=300_000, help="scanned runs (default 300,000)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--out", default=os.path.join(HERE, "logistic_hard_cases.txt"))
    args = parser.parse_args()
    started = time.monotonic()

    chosen = chosen_midpoints(args.seed)
    by_family = {}
    groups = {}  # (family, group) -> hardest there
    with multiprocessing.Pool(args.jobs) as pool:
        for found in pool.imap_unordered(check_midpoint, chosen, chunksize=64):
            for group, item in found:
                by_family.setdefault(item[3], []).append(item)
                key = (item[3], group)
                groups[key] = min(groups.get(key, item), item)
        tasks = [(args.scan, args.seed, first, min(BATCH, args.blocks - first))
                 for first in range(0, args.blocks, BATCH)]
        mispredicted = scanned = runs = 0
        for kept, bad, count, ran in pool.imap_unordered(scan_batch, tasks):
            mispredicted += bad
            scanned += count
            runs += ran
            for item in kept:
                by_family.setdefault(item[3], []).append(item)
    if mispredicted:
        sys.exit("the scan's distances disagree with the reference for %d candidates" % mispredicted)
    chosen_count = sum(len(v) for k, v in by_family.items() if not k.startswith("scan"))

    rows = []
    chosen_families = sorted(set(c[0] for c in chosen), key=[c[0] for c in chosen].index)
    for family in chosen_families + [r[0] for r in REGIONS]:
        items = sorted(set(by_family.get(family, [])))
        if family.startswith("scan"):
            rows += items[:KEEP_SCANNED]
        else:
            # The hardest overall, and the hardest of each bit length of j,
            # so that larger x are kept too.
            kept = set(items[:KEEP_CHOSEN])
            kept.update(item for (f, _), item in groups.items() if f == family and item[0] < 1e-6)
            rows += sorted(kept)
    seen = set()  # a double that two families found stays with the first
    rows = [r for r in rows if not (r[1] in seen or seen.add(r[1]))]
    # The kept results once more, from a much higher starting precision:
    # the same double must come out.
    with multiprocessing.Pool(args.jobs) as pool:
        again = pool.map(recheck, [r[1] for r in rows], chunksize=8)
    for (_, xbits, ybits, _), other in zip(rows, again):
        if other != ybits:
            sys.exit("x = %s: %s at the usual precision, %s from 1024 bits" % (
                ref.describe(xbits), ref.describe(ybits), ref.describe(other)))
    elapsed = time.monotonic() - started
    with open(args.out, "w") as out:
        out.write(
            "# Inputs x of the logistic 1 / (1 + e^-x) whose exact result lies very close to a\n"
            "# midpoint between two doubles, made by find_logistic_hard_cases.py (seed %d) from\n"
            "# %s candidates next to chosen midpoints (the doubles next to ln(M / (1 - M)) for\n"
            "# midpoints M near 1/2, near 1, among the subnormals and beside each power of two)\n"
            "# and %s consecutive doubles in %s scanned runs (the 4 nearest of each run\n"
            "# kept as candidates), every candidate measured with mpmath. Kept: of each\n"
            "# midpoint family the hardest %d and the hardest of each\n"
            "# bit length of j when below 1e-6 ulp; of each scanned region the hardest %d.\n"
            "# Columns: x bits, the correctly rounded result's bits, the exact result's distance\n"
            "# from the nearest midpoint in units in the last place (ulp), the family; then x\n"
            "# and the result in decimal. check_logistic.py checks the library against the\n"
            "# reference on each, and the reference against the stored result.\n"
            % (args.seed, "{:,}".format(chosen_count), "{:,}".format(scanned), "{:,}".format(runs),
               KEEP_CHOSEN, KEEP_SCANNED))
        for distance, xbits, ybits, family in rows:
            out.write("%016x %016x %.3e %-22s # %r -> %r\n" % (
                xbits, ybits, distance, family.replace(" ", "_"), ref.to_float(xbits), ref.to_float(ybits)))
    print("%d hard cases written to %s in %.0f s (%s doubles scanned in %s runs)" % (
        len(rows), args.out, elapsed, "{:,}".format(scanned), "{:,}".format(runs)))
    for family in dict.fromkeys(r[3] for r in rows):
        ds = [r[0] for r in rows if r[3] == family]
        print("  %-22s %3d kept, %.2e .. %.2e ulp" % (family, len(ds), min(ds), max(ds)))


if __name__ == "__main__":
    main()
