"""Draws the pictures of docs/map-gallery.md with the lumivex command.

Usage: python map_gallery.py LUMIVEX OUTPUT_FOLDER

Iris comes from tests/data; wine and digits are scikit-learn's own copies
(shipped with it, nothing is downloaded); the colours are 600 random RGB
triples. Each data set is trained on the maps the gallery shows and drawn
with `lumivex map` (the U-matrix with hit discs, --planes, --hits). The
seeds are fixed, so the pictures come out the same every time.
"""
import pathlib
import subprocess
import sys
import tempfile

import numpy as np
from sklearn.datasets import load_digits, load_wine

ROOT = pathlib.Path(__file__).resolve().parents[2]


def write_csv(path, columns, rows, labels=None):
    with open(path, "w") as out:
        out.write(",".join(columns + (["label"] if labels is not None else [])) + "\n")
        for i, row in enumerate(rows):
            fields = [repr(float(v)) for v in row] + ([str(labels[i])] if labels is not None else [])
            out.write(",".join(fields) + "\n")


def data_sets(folder):
    """name -> (csv file, label column or None)."""
    wine = load_wine()
    write_csv(folder / "wine.csv", list(wine.feature_names), wine.data,
              [f"cultivar {t + 1}" for t in wine.target])
    digits = load_digits()
    write_csv(folder / "digits.csv", [f"p{i}" for i in range(64)], digits.data, list(digits.target))
    colours = np.random.default_rng(7).random((600, 3))
    write_csv(folder / "colours.csv", ["red", "green", "blue"], colours)
    return {
        "iris": (ROOT / "tests/data/iris.csv", "species"),
        "wine": (folder / "wine.csv", "label"),
        "digits": (folder / "digits.csv", "label"),
        "colours": (folder / "colours.csv", None),
    }


# name, data set, grid, training options, pictures (option, cell)
MAPS = [
    ("iris-rect", "iris", "10x10", ["--topology", "rect", "--neighbourhood", "gaussian", "--mode", "batch"],
     [("", 20)]),
    ("iris-hex", "iris", "10x10", ["--topology", "hex", "--neighbourhood", "gaussian", "--mode", "batch",
                                   "--init", "pca"], [("", 20), ("--planes", 20), ("--hits", 24)]),
    ("wine-rect", "wine", "8x8", ["--topology", "rect", "--mode", "batch"], [("", 24)]),
    ("wine-hex", "wine", "8x8", ["--topology", "hex", "--mode", "batch", "--init", "pca"],
     [("", 24), ("--planes", 14)]),
    ("digits-rect", "digits", "12x12", ["--topology", "rect", "--mode", "batch", "--init", "pca"],
     [("", 18)]),
    ("digits-hex", "digits", "12x12", ["--topology", "hex", "--mode", "batch", "--init", "pca"],
     [("", 18), ("--hits", 22)]),
    ("colours-torus", "colours", "16x16", ["--topology", "hex", "--toroidal", "--mode", "online", "--shuffle",
                                           "--rate", "0.5:0.02", "--radius-schedule", "exponential:8:0.5"],
     [("", 12), ("--planes", 14)]),
]


def main(command, output):
    output = pathlib.Path(output)
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        sets = data_sets(work)
        for name, data, grid, options, pictures in MAPS:
            csv, label = sets[data]
            net = work / f"{name}.net"
            labels = ["--label", label] if label else []
            subprocess.run([command, "train", "som", "--data", str(csv), *labels, "-o", str(net), "--grid", grid,
                            "--epochs", "100", "--seed", "1", *options], check=True, capture_output=True)
            for option, cell in pictures:
                picture = output / f"map-{name}{option.replace('--', '-') if option else ''}.png"
                run = subprocess.run([command, "map", str(net), str(csv), *labels, "-o", str(picture),
                                      "--cell", str(cell), *([option] if option else [])],
                                     check=True, capture_output=True, text=True)
                errors = " ".join(line for line in run.stdout.splitlines() if "error" in line)
                print(f"{picture.name}: {errors}")


if __name__ == "__main__":
    main(*sys.argv[1:3])
