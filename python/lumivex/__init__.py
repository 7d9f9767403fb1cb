"""Lumivex's classic neural networks from numpy.

Everything here is the C++ library's: learning rules, files and values come
from the compiled extension ``_lumivex``; this package only re-exports it.
"""
from ._lumivex import (
    Adaline,
    BAM,
    BAMSystem,
    Backprop,
    Error,
    GridMap,
    Network,
    PatternSet,
    SelfOrganizingMap,
    TrainingResult,
    info,
    load,
    seed,
)

__all__ = [
    "Adaline", "BAM", "BAMSystem", "Backprop", "Error", "GridMap", "Network", "PatternSet",
    "SelfOrganizingMap", "TrainingResult", "info", "load", "seed",
]
