"""The package writes the C++ library's bytes: the seeded trainings of
tests/portable/portable_sums.cpp, made again through the package in the same
order, give the SHA-256 sums of tests/portable/sums.sha256, the table every
build of the library is held to.

Run as a program (python test_same_bytes.py FOLDER), this file writes those
files into FOLDER. The tests run it in a new interpreter: a network file holds
node and link identifiers, which count every object the process has built, so
every object portable_sums builds is built here too, in its order, from
identifiers starting at 1.

The package draws from the library's generator only when it builds links. The
XOR network, the Adaline and the BAM system train on fixed patterns and take
their starting weights from the library, as portable_sums does. The values
portable_sums draws itself (the 100-79-58 patterns, the map points, the BAM
pairs) come from a copy of the generator's sequence kept here; the 100-79-58
networks, whose links draw after those values, are given the starting weights
that sequence holds for them. The maps are built, for their identifiers, but
not trained (the package refuses a one-input pattern set for a map of two
inputs, which portable_sums trains), and the OCR network is not in the package.
"""
import hashlib
import math
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import lumivex

ROOT = pathlib.Path(__file__).resolve().parents[2]
TABLE = ROOT / "tests/portable/sums.sha256"

WRITTEN = [
    "bp-100-79-58.pat", "bp-100-79-58-untrained.net", "bp-100-79-58-classic.net",
    "bp-100-79-58-scaled.net", "bp-2-3-1-xor.net", "adaline-or.net", "som-10x10.pat",
    "som-40x40.pat", "bam-network.net", "bam-system.net",
]

MASK = (1 << 64) - 1


class Sequence:
    """The library's generator (xoshiro256** seeded through splitmix64, 53 bits per double)."""

    def __init__(self, seed):
        self.state = []
        for _ in range(4):
            seed = (seed + 0x9E3779B97F4A7C15) & MASK
            z = seed
            z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
            z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
            self.state.append(z ^ (z >> 31))

    def random_double(self):
        s = self.state
        result = (rotl((s[1] * 5) & MASK, 7) * 9) & MASK
        t = (s[1] << 17) & MASK
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 45)
        return (result >> 11) * 2.0**-53

    def random_range(self, low, high):
        """RandomRange for whole bounds: one draw, low + u (high - low)."""
        return low + self.random_double() * (high - low)


def rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & MASK


def seeded(seed):
    """Seeds the library's generator and returns the same sequence for the values drawn here."""
    lumivex.seed(seed)
    return Sequence(seed)


def one_hot_patterns(seq, count, inputs, outputs):
    x = np.array([[seq.random_double() for _ in range(inputs)] for _ in range(count)])
    y = np.array([[1.0 if k == i % outputs else 0.0 for k in range(outputs)] for i in range(count)])
    return lumivex.PatternSet.from_arrays(x, y)


def truth_table(*outputs):
    return lumivex.PatternSet.from_arrays([[0, 0], [0, 1], [1, 0], [1, 1]], np.reshape(outputs, (4, 1)))


def link_draws(seq, layers):
    """One draw in [-1, 1) per link, in the order the network builds its links (each node of a
    later layer takes one from every node of the layer before), as one array per layer."""
    return [np.array([[seq.random_range(-1.0, 1.0) for _ in range(before)] for _ in range(after)])
            for before, after in zip(layers, layers[1:])]


def scaled_weights(seq, layers):
    """The scaled kind: every link drawn again after the draws of its construction, and divided
    by the root of its node's link count."""
    link_draws(seq, layers)
    return [w / math.sqrt(before) for w, before in zip(link_draws(seq, layers), layers)]


def write_files(folder):
    out = pathlib.Path(folder)
    layers = [100, 79, 58]

    seq = seeded(1001)
    patterns = one_hot_patterns(seq, 58, 100, 58)
    patterns.save(str(out / "bp-100-79-58.pat"))
    classic = lumivex.Backprop(layers, learning_rate=0.17, momentum=0.6, init="classic")
    classic.weights = link_draws(seq, layers)
    classic.save(str(out / "bp-100-79-58-untrained.net"))
    classic.train(patterns, max_epochs=30)
    classic.save(str(out / "bp-100-79-58-classic.net"))
    seq = seeded(1002)
    scaled = lumivex.Backprop(layers, learning_rate=0.17, momentum=0.6, init="scaled")
    scaled.weights = scaled_weights(seq, layers)
    scaled.train(patterns, max_epochs=30)
    scaled.save(str(out / "bp-100-79-58-scaled.net"))

    # From here on the library draws every starting weight itself.
    seeded(1003)
    xor_patterns = truth_table(0, 1, 1, 0)
    xor = lumivex.Backprop([2, 3, 1], learning_rate=0.55, momentum=0.6, init="classic")
    xor.train(xor_patterns, max_epochs=2000)
    xor.save(str(out / "bp-2-3-1-xor.net"))

    seeded(1004)
    or_patterns = truth_table(-1, 1, 1, 1)
    adaline = lumivex.Adaline(2, 0.7)
    adaline.train(or_patterns, max_sweeps=1000)
    adaline.save(str(out / "adaline-or.net"))

    for name, seed, rows, columns, count, radius, epochs in [("som-10x10", 1005, 10, 10, 150, 5, 1000),
                                                              ("som-40x40", 1006, 40, 40, 150, 10, 100)]:
        seq = seeded(seed)
        points = np.array([[seq.random_range(-1.0, 1.0) for _ in range(2)] for _ in range(count)])
        lumivex.PatternSet.from_arrays(points[:, :1], points[:, 1:]).save(str(out / f"{name}.pat"))
        lumivex.SelfOrganizingMap(2, rows, columns, 0.7, 0.01, radius, epochs // radius, epochs)

    seq = seeded(1007)
    signs = np.array([[-1.0 if seq.random_double() < 0.5 else 1.0 for _ in range(16 + 8)] for _ in range(6)])
    bam = lumivex.BAM(16, 8)
    bam.train(lumivex.PatternSet.from_arrays(signs[:, :16], signs[:, 16:]))
    bam.save(str(out / "bam-network.net"))
    stored = np.array([[-1, 1, -1, 1, 1, -1, 1, -1], [-1, -1, 1, 1, 1, 1, -1, -1],
                       [1, 1, -1, -1, -1, -1, 1, 1], [-1, -1, -1, -1, 1, 1, 1, 1]], dtype=float)
    system = lumivex.BAMSystem(4, 4)
    system.train(lumivex.PatternSet.from_arrays(stored[:, :4], stored[:, 4:]))
    system.save(str(out / "bam-system.net"))


@pytest.mark.parametrize("init, weights", [("classic", link_draws), ("scaled", scaled_weights)])
def test_the_sequence_made_here_is_the_generators(init, weights):
    # Either kind of starting weights, drawn by the library, is what the sequence gives.
    seq = seeded(1003)
    got = lumivex.Backprop([2, 3, 1], init=init).weights
    for layer, want in zip(got, weights(seq, [2, 3, 1])):
        np.testing.assert_array_equal(layer, want)


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    folder = tmp_path_factory.mktemp("same-bytes")
    subprocess.run([sys.executable, __file__, str(folder)], check=True)
    return folder


@pytest.mark.parametrize("name", WRITTEN)
def test_the_package_writes_the_sums_of_the_table(written, name):
    table = {file: digest for digest, file in (line.split("  ", 1) for line in TABLE.read_text().splitlines())}
    assert name in table, f"{name} is not in {TABLE}"
    assert hashlib.sha256((written / name).read_bytes()).hexdigest() == table[name]


if __name__ == "__main__":
    write_files(sys.argv[1])
