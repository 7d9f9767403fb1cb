"""Names of the compiled extension, for editors and type checkers."""
import os
from typing import Any, Callable, Optional, Sequence, Union, overload

import numpy as np
import numpy.typing as npt

_Array = npt.ArrayLike
# A file name as open() takes one (no NUL in it).
_Path = Union[str, bytes, os.PathLike]
# callback(epoch, mean_abs_error, share_within_tolerance) -> True stops.
_EpochCallback = Callable[[int, float, float], Optional[bool]]

class Error(Exception):
    """An error the library raised, with its message."""

def seed(n: int) -> None: ...
def load(path: _Path) -> Network:
    """The network in any network file, as its own class."""
def info(path: _Path) -> dict[str, Any]:
    """What a network or pattern file holds: the facts `lumivex info --json` prints."""

class TrainingResult:
    @property
    def stop_reason(self) -> str:
        """"converged", "limit" or "stopped"."""
    @property
    def epochs(self) -> int: ...
    @property
    def error(self) -> float:
        """Mean absolute error of the last epoch."""

class Network:
    @property
    def class_name(self) -> str: ...
    @property
    def kind(self) -> str: ...
    @property
    def inputs(self) -> int: ...
    @property
    def outputs(self) -> int: ...
    def save(self, path: _Path) -> None: ...

class Adaline(Network):
    """Widrow and Hoff's Adaline: one output of sign +1 or -1."""
    def __init__(self, inputs: int, learning_rate: float, *, seed: Optional[int] = None) -> None:
        """seed: the starting weights from a generator of their own seeded with it (the weights
        seed(seed) then the plain call give); None draws from the process generator."""
    @overload
    def train(self, X: _Array, y: _Array, max_sweeps: int = 1000,
              callback: Optional[_EpochCallback] = None) -> TrainingResult: ...
    @overload
    def train(self, patterns: PatternSet, max_sweeps: int = 1000,
              callback: Optional[_EpochCallback] = None) -> TrainingResult: ...
    def predict(self, X: _Array) -> npt.NDArray[np.float64]:
        """+1 or -1 for each row."""

class SelfOrganizingMap(Network):
    """Kohonen's self-organizing map."""
    def __init__(self, inputs: int, rows: int, columns: int, initial_rate: float, final_rate: float,
                 radius: int, period: int, epochs: int, *, seed: Optional[int] = None) -> None:
        """seed: as for Adaline."""
    @overload
    def train(self, X: _Array, callback: Optional[_EpochCallback] = None,
              max_epochs: int = 0) -> TrainingResult:
        """The map's epochs (at most max_epochs when above 0); the callback gets NaN as the share."""
    @overload
    def train(self, patterns: PatternSet, callback: Optional[_EpochCallback] = None,
              max_epochs: int = 0) -> TrainingResult: ...
    @property
    def rows(self) -> int: ...
    @property
    def columns(self) -> int: ...
    def winners(self, X: _Array) -> npt.NDArray[np.int64]:
        """(n, 2): each row's winner as row and column."""
    @property
    def weights(self) -> npt.NDArray[np.float64]:
        """(rows, columns, inputs)."""
    def quantization_error(self, X: _Array) -> float: ...
    def topographic_error(self, X: _Array) -> float: ...
    def u_matrix(self) -> npt.NDArray[np.float64]: ...

# (shape, start, end): shape "linear", "exponential" or "inverse-time".
_Schedule = tuple[str, float, float]

class GridMap(Network):
    """The practitioners' self-organizing map: rectangular or hexagonal grids, planar or toroidal,
    four neighbourhoods, online or batch training. NaN in X is a missing value, left out of the
    distances and of the training; an infinity is refused."""
    def __init__(self, inputs: int, rows: int, columns: int, *, topology: str = "hex", toroidal: bool = False,
                 neighbourhood: str = "gaussian", mode: str = "batch", shuffle: bool = False,
                 grid_distance: str = "steps", draw_with_replacement: bool = False,
                 half_radius_below_one: bool = False, rate: _Schedule = ("linear", 0.05, 0.01), radius: _Schedule = ("linear", 3.0, 0.0),
                 epochs: int = 100, seed: Optional[int] = None, threads: int = 1) -> None:
        """topology "hex" or "rect"; neighbourhood "gaussian", "bubble", "cut-gaussian" or
        "mexican-hat"; mode "batch" or "online" (shuffle: each epoch's order drawn afresh;
        draw_with_replacement: each epoch as many rows drawn with replacement, as R's kohonen
        trains online); the rate is online's alone. grid_distance "steps" (whole steps between
        neighbours) or "centres" (between the cells' centres, as kohonen measures);
        half_radius_below_one: a scheduled radius below 1 used as 0.5, as kohonen's online
        training. seed: as for Adaline; threads: of batch training and the queries (the same
        bits for any number)."""
    def initialise(self, X: _Array, how: str = "random", *, seed: Optional[int] = None) -> None:
        """New starting weights: "random", "sample" (rows of X) or "pca" (along X's first two
        principal components)."""
    def train(self, X: _Array, callback: Optional[_EpochCallback] = None, max_epochs: int = 0, *,
              seed: Optional[int] = None) -> TrainingResult:
        """The map's epochs (at most max_epochs when above 0); shuffling draws from a generator
        of the seed's own when one is given. The callback gets NaN as the share."""
    @property
    def rows(self) -> int: ...
    @property
    def columns(self) -> int: ...
    @property
    def topology(self) -> str: ...
    @property
    def toroidal(self) -> bool: ...
    @property
    def neighbourhood(self) -> str: ...
    @property
    def mode(self) -> str: ...
    @property
    def shuffle(self) -> bool: ...
    @property
    def grid_distance(self) -> str: ...
    @property
    def draw_with_replacement(self) -> bool: ...
    @property
    def half_radius_below_one(self) -> bool: ...
    @property
    def rate(self) -> _Schedule: ...
    @property
    def radius(self) -> _Schedule: ...
    @property
    def epochs(self) -> int: ...
    @property
    def threads(self) -> int:
        """Not saved in the file."""
    @threads.setter
    def threads(self, value: int) -> None: ...
    @property
    def node_centres(self) -> npt.NDArray[np.float64]:
        """(nodes, 2): where each node is drawn, x and y (odd rows of a hexagonal grid shifted
        by half a cell)."""
    def winners(self, X: _Array) -> npt.NDArray[np.int64]:
        """(n, 2): each row's winner as row and column."""
    def distances(self, X: _Array) -> npt.NDArray[np.float64]:
        """(n, nodes): each row's distance to every node."""
    @property
    def weights(self) -> npt.NDArray[np.float64]:
        """(rows, columns, inputs)."""
    def quantization_error(self, X: _Array) -> float: ...
    def topographic_error(self, X: _Array) -> float: ...
    def hits(self, X: _Array) -> npt.NDArray[np.int32]:
        """(rows, columns): the rows of X each node wins."""
    def u_matrix(self) -> npt.NDArray[np.float64]:
        """(rows, columns): each node's mean distance to its neighbours on the grid."""
    def component_planes(self) -> npt.NDArray[np.float64]:
        """(inputs, rows, columns): each input's weight at every node."""

class BAM(Network):
    """Kosko's bidirectional associative memory (a BAMSystem spreads pairs over several)."""
    def __init__(self, n: int, m: int) -> None: ...
    def learn(self, x: _Array, y: _Array) -> None: ...
    @overload
    def train(self, X: _Array, Y: _Array) -> None: ...
    @overload
    def train(self, patterns: PatternSet) -> None: ...
    def recall(self, x: _Array) -> tuple[npt.NDArray[np.float64], float]:
        """The output layer after recall and the recall error (0 for a stored pair)."""

class BAMSystem(BAM):
    def __init__(self, n: int, m: int) -> None: ...

class Backprop(Network):
    def __init__(self, layers: Sequence[int], learning_rate: float = 0.1, momentum: float = 0.6,
                 init: str = "scaled", *, seed: Optional[int] = None) -> None:
        """seed: as for Adaline."""
    @property
    def layers(self) -> list[int]: ...
    @overload
    def train(self, X: _Array, Y: _Array, max_epochs: int = 1000,
              callback: Optional[_EpochCallback] = None) -> TrainingResult: ...
    @overload
    def train(self, patterns: PatternSet, max_epochs: int = 1000,
              callback: Optional[_EpochCallback] = None) -> TrainingResult: ...
    def predict(self, X: _Array) -> npt.NDArray[np.float64]: ...
    @property
    def weights(self) -> list[npt.NDArray[np.float64]]:
        """One (layer size, previous layer size) array per layer after the first."""
    @weights.setter
    def weights(self, value: Sequence[_Array]) -> None: ...
    @property
    def tolerance(self) -> float:
        """An epoch in which every output of every pattern is closer than this to its target
        ends training ("converged"); 0.2 for a new or loaded network. Not saved in the file."""
    @tolerance.setter
    def tolerance(self, value: float) -> None: ...

class PatternSet:
    @staticmethod
    def from_arrays(X: _Array, Y: _Array) -> PatternSet: ...
    @staticmethod
    def load(path: _Path) -> PatternSet: ...
    def save(self, path: _Path) -> None: ...
    def __len__(self) -> int: ...
    @property
    def inputs(self) -> npt.NDArray[np.float64]: ...
    @property
    def outputs(self) -> npt.NDArray[np.float64]: ...
