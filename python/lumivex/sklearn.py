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
import math
import numbers
import pickle

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, ClusterMixin, RegressorMixin, TransformerMixin
from sklearn.metrics import r2_score
from sklearn.model_selection import train_test_split
from sklearn.utils import check_random_state
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

from . import _lumivex

__all__ = ["BackpropClassifier", "BackpropRegressor", "SelfOrganizingMap"]

# Where the regressor puts each target column's range for the logistic units.
_TARGET_LOW, _TARGET_HIGH = 0.1, 0.9

# The differences transform holds at once (8 MB of them).
_TRANSFORM_CHUNK_VALUES = 1 << 20

# The least improvement early stopping counts when tol is None: scikit-learn's
# default tol.
_EARLY_STOPPING_TOL = 1e-4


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


def _held_out_size(count, fraction, classes):
    """The test_size early stopping gives train_test_split: the fraction, but two rows at least
    when there are more (an R² needs two). With classes (stratified), refuses parts too small to
    hold a row of each class, in the terms of early stopping."""
    held = math.ceil(fraction * count)  # as train_test_split counts a float test_size
    if classes is None:
        return 2 if held < 2 < count else fraction
    if count - held >= 1 and min(held, count - held) < classes:
        raise ValueError(f"early stopping holds out {held} of the {count} rows (validation_fraction="
                         f"{fraction!r}) and trains on {count - held}; each part needs at least one row of "
                         f"each of the {classes} classes")
    return fraction


class _BackpropEstimator(BaseEstimator):
    """What the classifier and the regressor share: the network and its training."""

    def __init__(self, hidden_layer_sizes=(10,), learning_rate=0.1, momentum=0.6, max_epochs=1000,
                 init="scaled", tolerance=0.2, bias_input=True, shuffle=True, random_state=None, tol=None,
                 n_iter_no_change=10, early_stopping=False, validation_fraction=0.1, warm_start=False):
        self.hidden_layer_sizes = hidden_layer_sizes
        self.learning_rate = learning_rate
        self.momentum = momentum
        self.max_epochs = max_epochs
        self.init = init
        self.tolerance = tolerance
        self.bias_input = bias_input
        self.shuffle = shuffle
        self.random_state = random_state
        self.tol = tol
        self.n_iter_no_change = n_iter_no_change
        self.early_stopping = early_stopping
        self.validation_fraction = validation_fraction
        self.warm_start = warm_start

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

    def _continues(self, incremental):
        """Whether this call trains the network there is, not a fresh one."""
        return hasattr(self, "network_") and (incremental or self.warm_start)

    def _watch_rule(self, incremental):
        """The least improvement that counts (None: no rule) and whether it watches held-out rows."""
        n_iter_no_change = _check_whole("n_iter_no_change", self.n_iter_no_change, 1)
        early = bool(self.early_stopping) and not incremental  # one epoch has nothing to stop early
        fraction = _check_finite("validation_fraction", self.validation_fraction)
        if not 0 < fraction < 1:
            raise ValueError(f"validation_fraction must be above 0 and below 1, not {fraction!r}")
        tol = self.tol
        if tol is not None:
            tol = _check_finite("tol", tol)
            if tol < 0:
                raise ValueError(f"tol must be 0 or more, not {tol!r}")
        elif early:
            tol = _EARLY_STOPPING_TOL
        return tol, n_iter_no_change, early, fraction

    def _train(self, X, Y, score, stratify=None, incremental=False):
        """Trains the network on X's rows towards Y's: a fresh network unless this call continues
        (warm_start, partial_fit), for max_epochs epochs or one (partial_fit). score(outputs, rows)
        is the held-out score of the network's outputs for those rows of X."""
        hidden = self._hidden_sizes()
        max_epochs = 1 if incremental else _check_whole("max_epochs", self.max_epochs, 1)
        rate = _check_finite("learning_rate", self.learning_rate)
        if rate <= 0:
            raise ValueError(f"learning_rate must be above 0, not {rate!r}")
        momentum = _check_finite("momentum", self.momentum)
        if not 0 <= momentum < 1:
            raise ValueError(f"momentum must be from 0 up to but not including 1, not {momentum!r}")
        tolerance = _check_finite("tolerance", self.tolerance)
        if tolerance <= 0:
            raise ValueError(f"tolerance must be above 0, not {tolerance!r}")
        if self.init not in ("scaled", "classic"):
            raise ValueError(f'init must be "scaled" or "classic", not {self.init!r}')
        tol, n_iter_no_change, early, fraction = self._watch_rule(incremental)
        inputs = self._inputs(X)
        seed = _seed_of(self.random_state)
        continues = self._continues(incremental)
        if continues:
            network = self.network_  # _fit_labels and _fit_values checked y against it
        else:
            layers = [inputs.shape[1], *hidden, Y.shape[1]]
            network = _lumivex.Backprop(layers, learning_rate=rate, momentum=momentum, init=self.init,
                                        seed=seed)
        rows = np.arange(len(X))
        if early:
            size = _held_out_size(len(rows), fraction, None if stratify is None else Y.shape[1])
            # From numpy, not the library's generator, so that the starting
            # weights stay those of the seed. Training keeps the given order
            # of the rows left.
            rows, held = train_test_split(rows, test_size=size, random_state=seed, stratify=stratify)
            rows.sort()
            held_inputs = np.ascontiguousarray(inputs[held])
        if self.shuffle:
            # The network learns pattern by pattern in the order given, and
            # sorted rows would teach it only the last stretch of them.
            rows = rows[np.random.RandomState(seed).permutation(len(rows))]
        train_inputs, train_targets = np.ascontiguousarray(inputs[rows]), np.ascontiguousarray(Y[rows])

        # A call that continues goes on with the curves and the best values,
        # as scikit-learn's do; it starts those a previous call left without
        # (early_stopping changed).
        if not continues:
            self.n_iter_ = 0
            self.loss_curve_ = []
        if not (continues and incremental):
            # Every fit has its n_iter_no_change epochs, a warm start too.
            self._no_improvement_count = 0
        if early and (not continues or self.validation_scores_ is None):
            self.validation_scores_, self.best_validation_score_, self.best_loss_ = [], -np.inf, None
        elif not early and (not continues or self.best_loss_ is None):
            self.best_loss_ = min(self.loss_curve_, default=np.inf)
            self.validation_scores_ = self.best_validation_score_ = None
        # What early stopping restores when no epoch of this call scores
        # better: the network the call began with.
        best = [pickle.dumps(network)] if early and continues else [None]
        epochs = [0]

        def watch(epoch, error, share):
            epochs[0] += 1
            self.loss_curve_.append(error)
            if early:
                held_score = score(network.predict(held_inputs), held)
                self.validation_scores_.append(held_score)
                improved = held_score >= self.best_validation_score_ + tol
                if held_score > self.best_validation_score_:
                    self.best_validation_score_ = held_score
                    best[0] = pickle.dumps(network)
            else:
                improved = tol is None or error <= self.best_loss_ - tol
                self.best_loss_ = min(self.best_loss_, error)
            self._no_improvement_count = 0 if improved else self._no_improvement_count + 1
            return self._no_improvement_count > n_iter_no_change

        network.tolerance = tolerance
        try:
            result = network.train(train_inputs, train_targets, max_epochs=max_epochs, callback=watch)
        except KeyboardInterrupt as interrupt:
            # Ctrl-C ends training with the epoch running; the estimator is
            # left fitted with the network as the last finished epoch left
            # it (that epoch's error on the curve, which the watch may not
            # have seen), and the interrupt goes on to the caller.
            done = getattr(interrupt, "training_result", None)
            if done is not None and done.epochs > epochs[0]:
                self.loss_curve_.append(done.error)
                epochs[0] = done.epochs
            self.network_ = network
            self.n_iter_ += epochs[0]
            self.stop_reason_ = "stopped"
            self.error_ = self.loss_curve_[-1] if epochs[0] else float("nan")
            raise
        if early and best[0] is not None:
            network = pickle.loads(best[0])
            network.tolerance = tolerance
        self.network_ = network
        self.n_iter_ += result.epochs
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
    (``stop_reason_`` is "converged"), after ``max_epochs`` epochs
    ("limit"), or when the watch below stops it ("stopped").

    The watch, as scikit-learn's MLPClassifier keeps it: with
    ``early_stopping`` a stratified ``validation_fraction`` of the rows is
    held out and the held-out accuracy watched after every epoch; training
    stops once more than ``n_iter_no_change`` epochs in a row have not
    beaten the best accuracy so far by ``tol`` (default 1e-4 there), and the
    network of the best accuracy is kept. Without it, ``tol`` watches the
    epochs' training error in the same way; ``tol=None``, the default,
    watches nothing, so that training runs as it always has (scikit-learn's
    default tol would end many of those trainings early). ``warm_start``
    trains the network of the previous fit further (with the learning rate
    and momentum it was built with); ``partial_fit`` trains it one epoch on
    the rows given, without early stopping.

    Attributes after ``fit``: ``classes_``, ``n_features_in_``, ``network_``
    (a :class:`lumivex.Backprop`), ``n_iter_`` (epochs run, counted on over
    warm starts and partial fits), ``stop_reason_``, ``error_`` (the last
    epoch's mean absolute error), ``loss_curve_`` (every epoch's mean
    absolute error on the rows trained on), ``best_loss_`` (the least of
    them; None with early stopping), ``validation_scores_`` and
    ``best_validation_score_`` (the held-out accuracies and the best; None
    without early stopping).
    """

    def fit(self, X, y):
        return self._fit_labels(X, y, None, incremental=False)

    def partial_fit(self, X, y, classes=None):
        """One epoch on these rows, from the network there is (a new one on the first call, which
        needs ``classes``: every class the calls will see)."""
        return self._fit_labels(X, y, classes, incremental=True)

    def _fit_labels(self, X, y, classes, incremental):
        continues = self._continues(incremental)
        X, y = self._validate_data(X, y, dtype=np.float64, order="C", reset=not continues)
        check_classification_targets(y)
        labels, inverse = np.unique(y, return_inverse=True)
        if continues:
            known = self.classes_
            if classes is not None and not np.array_equal(np.unique(classes), known):
                raise ValueError(f"classes {np.unique(classes)} differs from the first call's {known}")
            if not incremental and not np.array_equal(labels, known):
                raise ValueError(f"warm_start needs the classes of the previous fit, {known}; y holds {labels}")
        elif incremental:
            if classes is None:
                raise ValueError("partial_fit needs classes (every class the calls will see) on its first call")
            known = np.unique(classes)
        else:
            known = labels
        if len(known) < 2:
            raise ValueError(f"BackpropClassifier needs samples of at least 2 classes; the data holds {len(known)} class")
        index = np.searchsorted(known, labels)
        unknown = labels[(index >= len(known)) | (known[np.minimum(index, len(known) - 1)] != labels)]
        if len(unknown):
            raise ValueError(f"y holds classes not among {known}: {unknown}")
        encoded = index[inverse]
        targets = np.zeros((len(y), len(known)))
        targets[np.arange(len(y)), encoded] = 1.0
        self.classes_ = known

        def accuracy(outputs, rows):
            return float(np.mean(np.argmax(outputs, axis=1) == encoded[rows]))

        return self._train(X, targets, accuracy, stratify=encoded, incremental=incremental)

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
    beyond the range seen in training at most (the first fit's range, for
    warm starts and partial fits). ``tolerance`` is on that scale: the
    default 0.01 stops training once every prediction is within 1/80 of the
    target range. Early stopping watches the held-out R² (uniform over the
    columns, as ``score``), from rows held out at random (two at least).
    Parameters and attributes as :class:`BackpropClassifier`, without
    ``classes_``.
    """

    def __init__(self, hidden_layer_sizes=(10,), learning_rate=0.1, momentum=0.6, max_epochs=1000,
                 init="scaled", tolerance=0.01, bias_input=True, shuffle=True, random_state=None, tol=None,
                 n_iter_no_change=10, early_stopping=False, validation_fraction=0.1, warm_start=False):
        super().__init__(hidden_layer_sizes=hidden_layer_sizes, learning_rate=learning_rate,
                         momentum=momentum, max_epochs=max_epochs, init=init, tolerance=tolerance,
                         bias_input=bias_input, shuffle=shuffle, random_state=random_state, tol=tol,
                         n_iter_no_change=n_iter_no_change, early_stopping=early_stopping,
                         validation_fraction=validation_fraction, warm_start=warm_start)

    def _more_tags(self):
        return {"multioutput": True}

    def fit(self, X, y):
        return self._fit_values(X, y, incremental=False)

    def partial_fit(self, X, y):
        """One epoch on these rows, from the network there is (a new one on the first call, whose
        targets' range sets the scale)."""
        return self._fit_values(X, y, incremental=True)

    def _fit_values(self, X, y, incremental):
        continues = self._continues(incremental)
        X, y = self._validate_data(X, y, dtype=np.float64, order="C", multi_output=True, y_numeric=True,
                                   reset=not continues)
        Y = y.reshape(-1, 1) if y.ndim == 1 else y
        if continues:
            if Y.shape[1] != len(self.target_offset_):
                raise ValueError(f"y has {Y.shape[1]} target columns but the network was trained on "
                                 f"{len(self.target_offset_)}")
        else:
            low, high = Y.min(axis=0), Y.max(axis=0)
            span = np.where(high > low, high - low, 1.0)
            self.target_offset_ = low
            self.target_scale_ = span / (_TARGET_HIGH - _TARGET_LOW)
        self._one_column = y.ndim == 1

        def r2(outputs, rows):
            return float(r2_score(Y[rows], self._values(outputs)))

        targets = np.ascontiguousarray((Y - self.target_offset_) / self.target_scale_ + _TARGET_LOW)
        return self._train(X, targets, r2, incremental=incremental)

    def _values(self, outputs):
        return (outputs - _TARGET_LOW) * self.target_scale_ + self.target_offset_

    def predict(self, X):
        Y = self._values(self._outputs(X))
        return Y[:, 0] if self._one_column else Y


class SelfOrganizingMap(ClusterMixin, TransformerMixin, BaseEstimator):
    """Kohonen's self-organizing map as a clusterer and a transformer.

    Each map node is a cluster, numbered row by row (``row * columns +
    column``); ``predict`` gives each sample's winning node, ``transform``
    the Euclidean distance from each sample to every node's weights.

    With its first parameters alone it is the square map of
    :class:`lumivex.SelfOrganizingMap`: the learning rate falls in a straight
    line from ``initial_rate`` to ``final_rate`` over ``epochs`` epochs; the
    neighbourhood starts at ``radius`` rows and columns (default: half the
    longer side) and shrinks by one every ``period`` epochs (default: epochs
    / (radius + 1)), as the ``lumivex train som`` command chooses. The map
    learns one sample at a time in the order given; ``shuffle=True``
    shuffles the rows once from the seed first (off by default, so that a
    map trains as the library's does).

    Any of ``topology``, ``toroidal``, ``neighbourhood``, ``mode``, ``init``,
    ``rate_schedule``, ``radius_schedule``, ``final_radius``, ``n_jobs``,
    ``grid_distance``, ``draw_with_replacement`` or ``half_radius_below_one``
    makes it a grid map (:class:`lumivex.GridMap`), with the words of
    ``lumivex train som``: ``topology`` "hex" (default) or "rect",
    ``neighbourhood`` "gaussian" (default), "bubble", "cut-gaussian" or
    "mexican-hat", ``mode`` "batch" (default) or "online" (``shuffle``: each
    epoch's order drawn from the seed), ``init`` "random" (default),
    "sample" or "pca", schedules "linear" (default), "exponential" or
    "inverse-time"; the rate falls from ``initial_rate`` to ``final_rate``
    (online only), the radius from ``radius`` (default half the longer
    side, at least 1) to ``final_radius`` (default 0, or 0.5 for a schedule
    that never reaches 0); ``n_jobs`` threads train a batch map (the same
    map for any number). R's kohonen's choices: ``grid_distance`` "steps"
    (default; whole steps between neighbours) or "centres" (between the
    cells' centres), ``draw_with_replacement`` (online: each epoch draws as
    many rows as X holds, with replacement, from the seed; in place of
    ``shuffle``) and ``half_radius_below_one`` (a scheduled radius below 1
    used as 0.5). A grid map takes missing values (NaN) in X: they
    are left out of the distances and of the training.

    ``score`` is minus the quantization error, so that a search without
    ``scoring`` prefers the map whose nodes sit closest to the data.

    Attributes after ``fit``: ``labels_``, ``cluster_centers_`` (rows *
    columns, features), ``n_features_in_``, ``network_`` (a
    :class:`lumivex.SelfOrganizingMap` or :class:`lumivex.GridMap`),
    ``quantization_error_`` and ``topographic_error_`` on the training data.
    """

    def __init__(self, rows=3, columns=3, initial_rate=0.7, final_rate=0.01, radius=None, period=None,
                 epochs=100, random_state=None, shuffle=False, topology=None, toroidal=False, neighbourhood=None,
                 mode=None, init=None, rate_schedule=None, radius_schedule=None, final_radius=None, n_jobs=None,
                 grid_distance=None, draw_with_replacement=False, half_radius_below_one=False):
        self.rows = rows
        self.columns = columns
        self.initial_rate = initial_rate
        self.final_rate = final_rate
        self.radius = radius
        self.period = period
        self.epochs = epochs
        self.random_state = random_state
        self.shuffle = shuffle
        self.topology = topology
        self.toroidal = toroidal
        self.neighbourhood = neighbourhood
        self.mode = mode
        self.init = init
        self.rate_schedule = rate_schedule
        self.radius_schedule = radius_schedule
        self.final_radius = final_radius
        self.n_jobs = n_jobs
        self.grid_distance = grid_distance
        self.draw_with_replacement = draw_with_replacement
        self.half_radius_below_one = half_radius_below_one

    def _more_tags(self):
        tags = {"_xfail_checks": {
            "check_clustering": "a map keeps nodes between clusters that may win no sample, so its "
                                "labels need not be consecutive numbers"}}
        if self._grid():
            tags["allow_nan"] = True
        return tags

    def _grid(self):
        """Whether the parameters ask for a grid map."""
        return bool(self.toroidal) or bool(self.draw_with_replacement) or bool(self.half_radius_below_one) or \
            any(value is not None for value in (
                self.topology, self.neighbourhood, self.mode, self.init, self.rate_schedule, self.radius_schedule,
                self.final_radius, self.n_jobs, self.grid_distance))

    def fit(self, X, y=None):
        grid = self._grid()
        X = self._validate_data(X, dtype=np.float64, order="C", force_all_finite="allow-nan" if grid else True)
        rows = _check_whole("rows", self.rows, 1)
        columns = _check_whole("columns", self.columns, 1)
        epochs = _check_whole("epochs", self.epochs, 1)
        initial = _check_finite("initial_rate", self.initial_rate)
        final = _check_finite("final_rate", self.final_rate)
        seed = _seed_of(self.random_state)
        network = self._grid_map(X, rows, columns, epochs, initial, final, seed) if grid else \
            self._square_map(X, rows, columns, epochs, initial, final, seed)
        try:
            if grid:
                network.train(X, seed=seed)
            else:
                # From numpy, as the backpropagation estimators shuffle: the
                # map's starting weights stay those of the seed.
                network.train(np.ascontiguousarray(X[np.random.RandomState(seed).permutation(len(X))])
                              if self.shuffle else X)
        except KeyboardInterrupt:
            # As the backpropagation estimators: the map as the last
            # finished epoch left it, then the interrupt goes on.
            self.network_ = network
            self.cluster_centers_ = network.weights.reshape(rows * columns, X.shape[1])
            raise
        self.network_ = network
        self.cluster_centers_ = network.weights.reshape(rows * columns, X.shape[1])
        self.labels_ = self._nodes(network.winners(X))
        self.quantization_error_ = network.quantization_error(X)
        self.topographic_error_ = network.topographic_error(X)
        return self

    def _square_map(self, X, rows, columns, epochs, initial, final, seed):
        radius = max(rows, columns) // 2 if self.radius is None else _check_whole("radius", self.radius, 0)
        period = max(1, epochs // (radius + 1)) if self.period is None else _check_whole("period", self.period, 1)
        return _lumivex.SelfOrganizingMap(X.shape[1], rows, columns, initial, final, radius, period, epochs,
                                          seed=seed)

    def _grid_map(self, X, rows, columns, epochs, initial, final, seed):
        if self.period is not None:
            raise ValueError("period is the square map's; a grid map's radius follows radius_schedule")
        radius_shape = "linear" if self.radius_schedule is None else self.radius_schedule
        start = max(1.0, float(max(rows, columns) // 2)) if self.radius is None else \
            _check_finite("radius", self.radius)
        end = (0.0 if radius_shape == "linear" else 0.5) if self.final_radius is None else \
            _check_finite("final_radius", self.final_radius)
        mode = "batch" if self.mode is None else self.mode
        if self.shuffle and mode != "online":
            raise ValueError('shuffle is the order of mode="online"')
        if self.draw_with_replacement and mode != "online":
            raise ValueError('draw_with_replacement is the order of mode="online"')
        if self.draw_with_replacement and self.shuffle:
            raise ValueError("draw_with_replacement is in place of shuffle, not with it")
        threads = 1 if self.n_jobs is None else _check_whole("n_jobs", self.n_jobs, 1)
        network = _lumivex.GridMap(
            X.shape[1], rows, columns, topology="hex" if self.topology is None else self.topology,
            toroidal=bool(self.toroidal), neighbourhood="gaussian" if self.neighbourhood is None else self.neighbourhood,
            mode=mode, shuffle=bool(self.shuffle),
            grid_distance="steps" if self.grid_distance is None else self.grid_distance,
            draw_with_replacement=bool(self.draw_with_replacement),
            half_radius_below_one=bool(self.half_radius_below_one),
            rate=("linear" if self.rate_schedule is None else self.rate_schedule, initial, final),
            radius=(radius_shape, start, end), epochs=epochs, seed=seed, threads=threads)
        if self.init not in (None, "random"):
            network.initialise(X, self.init, seed=seed)
        return network

    def _nodes(self, winners):
        return winners[:, 0] * self.network_.columns + winners[:, 1]

    def _checked(self, X):
        check_is_fitted(self)
        return self._validate_data(X, reset=False, dtype=np.float64, order="C",
                                   force_all_finite="allow-nan" if self._fitted_grid() else True)

    def _fitted_grid(self):
        return isinstance(self.network_, _lumivex.GridMap)

    def predict(self, X):
        """Each sample's winning node, row * columns + column."""
        return self._nodes(self.network_.winners(self._checked(X)))

    def score(self, X, y=None):
        """Minus the quantization error on X: the mean distance from each sample to its winner."""
        return -self.network_.quantization_error(self._checked(X))

    def quantization_error(self, X):
        """The mean distance from each sample to its winning node."""
        return self.network_.quantization_error(self._checked(X))

    def topographic_error(self, X):
        """The share of samples whose two nearest nodes are not neighbours on the grid."""
        return self.network_.topographic_error(self._checked(X))

    def u_matrix(self):
        """Each node's mean distance to its neighbours on the grid (rows, columns)."""
        check_is_fitted(self)
        return self.network_.u_matrix()

    def component_planes(self):
        """Each feature's weight at every node (features, rows, columns)."""
        check_is_fitted(self)
        return np.ascontiguousarray(self.network_.weights.transpose(2, 0, 1))

    def hits(self, X):
        """The samples of X each node wins (rows, columns)."""
        nodes = self.predict(X)
        return np.bincount(nodes, minlength=self.network_.rows * self.network_.columns).reshape(
            self.network_.rows, self.network_.columns)

    def transform(self, X):
        """The Euclidean distance from each sample to each node's weights (a grid map leaves a
        missing value out of the distance)."""
        X = self._checked(X)
        if self._fitted_grid():
            return self.network_.distances(X)
        centers = self.cluster_centers_
        distances = np.empty((len(X), len(centers)))
        # A few rows at a time, so that the differences held at once stay
        # small whatever the rows; each distance is summed as a whole.
        step = max(1, _TRANSFORM_CHUNK_VALUES // max(1, centers.size))
        for first in range(0, len(X), step):
            differences = X[first:first + step, np.newaxis, :] - centers[np.newaxis, :, :]
            np.sqrt((differences * differences).sum(axis=2), out=distances[first:first + step])
        return distances
