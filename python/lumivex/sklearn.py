"""Lumivex's networks as scikit-learn estimators.

``BackpropClassifier`` and ``BackpropRegressor`` train a
:class:`lumivex.Backprop` network; ``SelfOrganizingMap`` clusters and
transforms with a :class:`lumivex.SelfOrganizingMap`. They work in
``Pipeline``, ``GridSearchCV`` and ``cross_val_score``, and a fitted
estimator pickles with its network as the network's file bytes.

The networks' units are logistic, so inputs train best when scaled (put a
``StandardScaler`` or ``MinMaxScaler`` before the estimator in a pipeline).
The regressor maps each target column onto 0.1 to 0.9 for the network and
back for its predictions.

An integer ``random_state`` seeds a generator of the network's own with that
very number, so ``random_state=7`` gives the starting weights ``lumivex train
... --seed 7`` gives, and fitting leaves the library's process generator
alone. The networks learn one sample
at a time in the order given; the backpropagation estimators shuffle the
rows once (from the same seed) unless ``shuffle=False``, with which they
train exactly as the library and the command do.

The library's backpropagation nodes have no bias. With ``bias_input`` on
(the default) the estimators give the network one more input that is always
1, whose weights serve the first middle layer as biases; without it, a
network cannot shift its middle units' thresholds and fails on data as
plain as a bump in the middle of one input's range.
"""
import numbers

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, ClusterMixin, RegressorMixin, TransformerMixin
from sklearn.utils import check_random_state
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

from . import _lumivex

__all__ = ["BackpropClassifier", "BackpropRegressor", "SelfOrganizingMap"]

# Where the regressor puts each target column's range for the logistic units.
_TARGET_LOW, _TARGET_HIGH = 0.1, 0.9


def _seed_of(random_state):
    """The library seed for a random_state: the integer itself, else a draw."""
    if isinstance(random_state, numbers.Integral) and not isinstance(random_state, bool):
        if random_state < 0:
            raise ValueError(f"random_state must be 0 or more, not {random_state}")
        return int(random_state)
    return int(check_random_state(random_state).randint(np.iinfo(np.int32).max))


def _check_whole(name, value, least):
    if not isinstance(value, numbers.Integral) or isinstance(value, bool) or value < least:
        raise ValueError(f"{name} must be a whole number of at least {least}, not {value!r}")
    return int(value)


def _check_finite(name, value):
    if not isinstance(value, numbers.Real) or not np.isfinite(value):
        raise ValueError(f"{name} must be a finite number, not {value!r}")
    return float(value)


class _BackpropEstimator(BaseEstimator):
    """What the classifier and the regressor share: the network and its training."""

    def __init__(self, hidden_layer_sizes=(10,), learning_rate=0.1, momentum=0.6, max_epochs=1000,
                 init="scaled", tolerance=0.2, bias_input=True, shuffle=True, random_state=None):
        self.hidden_layer_sizes = hidden_layer_sizes
        self.learning_rate = learning_rate
        self.momentum = momentum
        self.max_epochs = max_epochs
        self.init = init
        self.tolerance = tolerance
        self.bias_input = bias_input
        self.shuffle = shuffle
        self.random_state = random_state

    def _hidden_sizes(self):
        sizes = self.hidden_layer_sizes
        if isinstance(sizes, numbers.Integral):
            sizes = (sizes,)
        return [_check_whole("every hidden layer size", size, 1) for size in sizes]

    def _inputs(self, X):
        """X as the network takes it: with the constant input last when bias_input is on."""
        if not self.bias_input:
            return X
        return np.hstack([X, np.ones((len(X), 1))])

    def _train(self, X, Y):
        """Builds a fresh network for X's columns and Y's, and trains it."""
        X = self._inputs(X)
        hidden = self._hidden_sizes()
        max_epochs = _check_whole("max_epochs", self.max_epochs, 1)
        rate = _check_finite("learning_rate", self.learning_rate)
        momentum = _check_finite("momentum", self.momentum)
        tolerance = _check_finite("tolerance", self.tolerance)
        if tolerance <= 0:
            raise ValueError(f"tolerance must be above 0, not {tolerance!r}")
        if self.init not in ("scaled", "classic"):
            raise ValueError(f'init must be "scaled" or "classic", not {self.init!r}')
        layers = [X.shape[1], *hidden, Y.shape[1]]
        seed = _seed_of(self.random_state)
        network = _lumivex.Backprop(layers, learning_rate=rate, momentum=momentum, init=self.init, seed=seed)
        if self.shuffle:
            # The network learns pattern by pattern in the order given, and
            # sorted rows would teach it only the last stretch of them.
            order = np.random.RandomState(seed).permutation(len(X))
            X, Y = np.ascontiguousarray(X[order]), np.ascontiguousarray(Y[order])
        network.tolerance = tolerance
        result = network.train(X, Y, max_epochs=max_epochs)
        self.network_ = network
        self.n_iter_ = result.epochs
        self.stop_reason_ = result.stop_reason
        self.error_ = result.error
        return self

    def _outputs(self, X):
        check_is_fitted(self)
        X = self._validate_data(X, reset=False, dtype=np.float64, order="C")
        return self.network_.predict(self._inputs(X))


class BackpropClassifier(ClassifierMixin, _BackpropEstimator):
    """A backpropagation network with one logistic output per class.

    It learns each class as its output at 1 and the others at 0, and predicts
    the class whose output is highest; ``predict_proba`` gives the outputs
    divided by their sum. Training stops after the first epoch in which
    every output of every sample was within ``tolerance`` of its target
    (``stop_reason_`` is "converged") or after ``max_epochs`` epochs
    ("limit").

    Attributes after ``fit``: ``classes_``, ``n_features_in_``, ``network_``
    (a :class:`lumivex.Backprop`), ``n_iter_`` (epochs run), ``stop_reason_``
    and ``error_`` (the last epoch's mean absolute error).
    """

    def fit(self, X, y):
        X, y = self._validate_data(X, y, dtype=np.float64, order="C")
        check_classification_targets(y)
        classes, encoded = np.unique(y, return_inverse=True)
        if len(classes) < 2:
            raise ValueError("BackpropClassifier needs samples of at least 2 classes; the data holds 1 class")
        targets = np.zeros((len(y), len(classes)))
        targets[np.arange(len(y)), encoded] = 1.0
        self.classes_ = classes
        return self._train(X, targets)

    def predict_proba(self, X):
        outputs = self._outputs(X)
        sums = outputs.sum(axis=1, keepdims=True)
        # Logistic outputs are positive; a sum that underflowed to 0 gives no preference.
        return np.divide(outputs, sums, out=np.full_like(outputs, 1.0 / outputs.shape[1]), where=sums > 0)

    def predict(self, X):
        outputs = self._outputs(X)  # checks that the estimator is fitted
        return self.classes_[np.argmax(outputs, axis=1)]


class BackpropRegressor(RegressorMixin, _BackpropEstimator):
    """A backpropagation network with one logistic output per target column.

    Each target column's training range is mapped onto 0.1 to 0.9 for the
    network and predictions are mapped back, so predictions stay a little
    beyond the range seen in training at most. ``tolerance`` is on that
    scale: the default 0.01 stops training once every prediction is within
    1/80 of the target range. Attributes as :class:`BackpropClassifier`,
    without ``classes_``.
    """

    def __init__(self, hidden_layer_sizes=(10,), learning_rate=0.1, momentum=0.6, max_epochs=1000,
                 init="scaled", tolerance=0.01, bias_input=True, shuffle=True, random_state=None):
        super().__init__(hidden_layer_sizes=hidden_layer_sizes, learning_rate=learning_rate,
                         momentum=momentum, max_epochs=max_epochs, init=init, tolerance=tolerance,
                         bias_input=bias_input, shuffle=shuffle, random_state=random_state)

    def _more_tags(self):
        return {"multioutput": True}

    def fit(self, X, y):
        X, y = self._validate_data(X, y, dtype=np.float64, order="C", multi_output=True, y_numeric=True)
        self._one_column = y.ndim == 1
        Y = y.reshape(-1, 1) if self._one_column else y
        low, high = Y.min(axis=0), Y.max(axis=0)
        span = np.where(high > low, high - low, 1.0)
        self.target_offset_ = low
        self.target_scale_ = span / (_TARGET_HIGH - _TARGET_LOW)
        return self._train(X, np.ascontiguousarray((Y - low) / self.target_scale_ + _TARGET_LOW))

    def predict(self, X):
        Y = (self._outputs(X) - _TARGET_LOW) * self.target_scale_ + self.target_offset_
        return Y[:, 0] if self._one_column else Y


class SelfOrganizingMap(ClusterMixin, TransformerMixin, BaseEstimator):
    """Kohonen's self-organizing map as a clusterer and a transformer.

    Each map node is a cluster, numbered row by row (``row * columns +
    column``); ``predict`` gives each sample's winning node, ``transform``
    the Euclidean distance from each sample to every node's weights. The
    learning rate falls in a straight line from ``initial_rate`` to
    ``final_rate`` over ``epochs`` epochs; the neighbourhood starts at
    ``radius`` rows and columns (default: half the longer side) and shrinks
    by one every ``period`` epochs (default: epochs / (radius + 1)), as the
    ``lumivex train som`` command chooses.

    Attributes after ``fit``: ``labels_``, ``cluster_centers_`` (rows *
    columns, features), ``n_features_in_``, ``network_`` (a
    :class:`lumivex.SelfOrganizingMap`), ``quantization_error_`` and
    ``topographic_error_`` on the training data.
    """

    def __init__(self, rows=3, columns=3, initial_rate=0.7, final_rate=0.01, radius=None, period=None,
                 epochs=100, random_state=None):
        self.rows = rows
        self.columns = columns
        self.initial_rate = initial_rate
        self.final_rate = final_rate
        self.radius = radius
        self.period = period
        self.epochs = epochs
        self.random_state = random_state

    def _more_tags(self):
        return {"_xfail_checks": {
            "check_clustering": "a map keeps nodes between clusters that may win no sample, so its "
                                "labels need not be consecutive numbers"}}

    def fit(self, X, y=None):
        X = self._validate_data(X, dtype=np.float64, order="C")
        rows = _check_whole("rows", self.rows, 1)
        columns = _check_whole("columns", self.columns, 1)
        epochs = _check_whole("epochs", self.epochs, 1)
        initial = _check_finite("initial_rate", self.initial_rate)
        final = _check_finite("final_rate", self.final_rate)
        radius = max(rows, columns) // 2 if self.radius is None else _check_whole("radius", self.radius, 0)
        period = max(1, epochs // (radius + 1)) if self.period is None else _check_whole("period", self.period, 1)
        network = _lumivex.SelfOrganizingMap(X.shape[1], rows, columns, initial, final, radius, period, epochs,
                                             seed=_seed_of(self.random_state))
        network.train(X)
        self.network_ = network
        self.cluster_centers_ = network.weights.reshape(rows * columns, X.shape[1])
        self.labels_ = self._nodes(network.winners(X))
        self.quantization_error_ = network.quantization_error(X)
        self.topographic_error_ = network.topographic_error(X)
        return self

    def _nodes(self, winners):
        return winners[:, 0] * self.network_.columns + winners[:, 1]

    def _checked(self, X):
        check_is_fitted(self)
        return self._validate_data(X, reset=False, dtype=np.float64, order="C")

    def predict(self, X):
        """Each sample's winning node, row * columns + column."""
        return self._nodes(self.network_.winners(self._checked(X)))

    def transform(self, X):
        """The Euclidean distance from each sample to each node's weights."""
        X = self._checked(X)
        differences = X[:, np.newaxis, :] - self.cluster_centers_[np.newaxis, :, :]
        return np.sqrt((differences * differences).sum(axis=2))
