"""The scikit-learn estimators: scikit-learn's own checks, pipelines, searches
and cross-validation, pickling, seeds, and what each estimator learns."""
import pickle
import threading
import warnings

import numpy as np
import pytest

sklearn = pytest.importorskip("sklearn")
from sklearn.datasets import load_wine, make_blobs, make_classification  # noqa: E402
from sklearn.exceptions import SkipTestWarning  # noqa: E402
from sklearn.metrics import adjusted_rand_score, homogeneity_score  # noqa: E402
from sklearn.model_selection import GridSearchCV, cross_val_score  # noqa: E402
from sklearn.pipeline import make_pipeline  # noqa: E402
from sklearn.preprocessing import StandardScaler  # noqa: E402
from sklearn.utils.estimator_checks import check_estimator  # noqa: E402

import lumivex  # noqa: E402
from lumivex.sklearn import BackpropClassifier, BackpropRegressor, SelfOrganizingMap  # noqa: E402


@pytest.mark.parametrize("estimator, skipped", [
    (BackpropClassifier(), set()),
    (BackpropRegressor(), set()),
    # A fit must not inherit the watch's state from the fit before.
    (BackpropRegressor(early_stopping=True), set()),
    (BackpropClassifier(tol=0.01, n_iter_no_change=2), set()),
    # A map node between two clusters may win no sample; the rest of the
    # clustering check is in test_the_map_clusters_blobs.
    (SelfOrganizingMap(), {"check_clustering"}),
    # The grid map: hexagonal, Gaussian, batch on two threads, from the
    # data's principal components (and NaN allowed).
    (SelfOrganizingMap(topology="hex", init="pca", n_jobs=2, epochs=20), {"check_clustering"}),
    (SelfOrganizingMap(topology="rect", toroidal=True, rows=4, mode="online", shuffle=True,
                       neighbourhood="bubble", epochs=20), {"check_clustering"}),
    # As R's kohonen trains online: rows drawn with replacement, the grid
    # measured between the cells' centres, a radius below 1 kept at 0.5.
    (SelfOrganizingMap(mode="online", grid_distance="centres", draw_with_replacement=True,
                       half_radius_below_one=True, epochs=20), {"check_clustering"}),
])
def test_scikit_learn_checks_pass(estimator, skipped):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        check_estimator(estimator)
    skips = {str(w.message).split()[1] for w in caught if issubclass(w.category, SkipTestWarning)}
    assert skips == skipped


def test_a_pipeline_cross_validates_on_wine():
    X, y = load_wine(return_X_y=True)
    model = make_pipeline(StandardScaler(), BackpropClassifier(hidden_layer_sizes=(8,), max_epochs=200,
                                                               random_state=0))
    scores = cross_val_score(model, X, y, cv=5)
    assert scores.mean() > 0.9


def test_a_grid_search_in_two_processes_finds_the_better_setting():
    X, y = make_blobs(n_samples=120, centers=3, random_state=2)
    search = GridSearchCV(make_pipeline(StandardScaler(), BackpropClassifier(random_state=1)),
                          {"backpropclassifier__max_epochs": [1, 100]}, cv=3, n_jobs=2)
    search.fit(X, y)
    assert search.best_params_ == {"backpropclassifier__max_epochs": 100}
    assert search.best_score_ > 0.95


def test_a_fitted_estimator_pickles_with_its_network_bytes(tmp_path):
    X, y = make_blobs(n_samples=60, centers=3, random_state=4)
    fitted = BackpropClassifier(max_epochs=50, random_state=3).fit(X, y)
    copy = pickle.loads(pickle.dumps(fitted))
    np.testing.assert_array_equal(copy.predict_proba(X), fitted.predict_proba(X))
    fitted.network_.save(str(tmp_path / "n.net"))
    assert pickle.dumps(fitted).count((tmp_path / "n.net").read_bytes()) == 1


def test_an_integer_seed_gives_the_library_weights_of_that_seed():
    X, y = make_blobs(n_samples=30, centers=2, random_state=5)
    fitted = BackpropClassifier(hidden_layer_sizes=(4,), max_epochs=1, shuffle=False,
                                bias_input=False, random_state=9).fit(X, y)
    lumivex.seed(9)
    same = lumivex.Backprop([2, 4, 2], learning_rate=0.1, momentum=0.6)
    same.train(X, np.eye(2)[y], max_epochs=1)
    for a, b in zip(fitted.network_.weights, same.weights):
        np.testing.assert_array_equal(a, b)


def test_estimators_fitted_on_two_threads_get_their_seeds_weights():
    X, y = make_blobs(n_samples=200, centers=4, random_state=6)
    seeds = [11, 12]
    alone = [BackpropClassifier(max_epochs=30, random_state=s).fit(X, y).network_.weights for s in seeds]
    together = [None, None]

    def fit(i):
        together[i] = BackpropClassifier(max_epochs=30, random_state=seeds[i]).fit(X, y).network_.weights

    threads = [threading.Thread(target=fit, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, together):
        for wa, wb in zip(a, b):
            np.testing.assert_array_equal(wa, wb)


def test_the_regressor_learns_curves_from_sorted_rows():
    x = np.linspace(-1.7, 1.7, 120).reshape(-1, 1)
    y = np.column_stack([np.sin(x[:, 0]), 10 + 5 * np.cos(x[:, 0])])
    params = dict(hidden_layer_sizes=(12,), learning_rate=0.3, max_epochs=2000, random_state=0)
    one = BackpropRegressor(**params)
    assert one.fit(x, y[:, 1]).score(x, y[:, 1]) > 0.95
    assert one.predict(x).shape == (120,)
    both = BackpropRegressor(**params).fit(x, y)
    assert both.score(x, y) > 0.95
    assert both.predict(x).shape == (120, 2)
    # Without a constant input no middle unit can place its threshold off 0.
    assert BackpropRegressor(bias_input=False, **params).fit(x, y[:, 1]).score(x, y[:, 1]) < 0.5


@pytest.mark.parametrize("params, message", [
    (dict(hidden_layer_sizes=(0,)), "hidden layer size must be a whole number of at least 1"),
    (dict(max_epochs=0), "max_epochs must be a whole number of at least 1"),
    (dict(learning_rate=float("inf")), "learning_rate must be a finite number"),
    (dict(init="uniform"), 'init must be "scaled" or "classic"'),
    (dict(random_state=-1), "random_state must be 0 or more"),
    (dict(tol=-0.1), "tol must be 0 or more"),
    (dict(n_iter_no_change=0), "n_iter_no_change must be a whole number of at least 1"),
    (dict(validation_fraction=1.0), "validation_fraction must be above 0 and below 1"),
    # One held-out row cannot hold both classes.
    (dict(early_stopping=True), r"early stopping holds out 1 of the 2 rows \(validation_fraction=0.1\) and "
                                "trains on 1; each part needs at least one row of each of the 2 classes"),
])
def test_bad_parameters_are_named_when_fitting(params, message):
    with pytest.raises(ValueError, match=message):
        BackpropClassifier(**params).fit([[0.0], [1.0]], [0, 1])


def test_the_map_clusters_blobs():
    # What scikit-learn's clustering check asks, but for empty nodes.
    X, y = make_blobs(n_samples=50, random_state=1)
    X = StandardScaler().fit_transform(X)
    som = SelfOrganizingMap(rows=1, columns=3, random_state=0).fit(X)
    assert adjusted_rand_score(som.labels_, y) > 0.9
    assert som.labels_.dtype == np.int64
    np.testing.assert_array_equal(som.predict(X), som.labels_)
    np.testing.assert_array_equal(SelfOrganizingMap(rows=1, columns=3, random_state=0).fit_predict(X),
                                  som.labels_)
    distances = som.transform(X)
    assert distances.shape == (50, 3)
    np.testing.assert_array_equal(distances.argmin(axis=1), som.labels_)
    grid = SelfOrganizingMap(rows=4, columns=5, epochs=50, random_state=0).fit(X)
    np.testing.assert_array_equal(grid.cluster_centers_.reshape(4, 5, 2), grid.network_.weights)
    assert grid.quantization_error_ == grid.network_.quantization_error(X)
    # More nodes than blobs: each node still holds one blob's samples.
    assert homogeneity_score(y, grid.labels_) > 0.9


def test_the_iris_example_runs_and_draws(tmp_path):
    import pathlib
    import subprocess
    import sys
    pytest.importorskip("matplotlib")
    example = pathlib.Path(__file__).resolve().parents[2] / "python/examples/iris.py"
    out = subprocess.run([sys.executable, str(example), str(tmp_path / "map.png")], check=True,
                         capture_output=True, text=True).stdout
    assert "accuracy per fold: 1.000 1.000 0.900 0.967 0.967" in out
    assert (tmp_path / "map.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def sklearn_stop(curve, tol, patience, better):
    """The epoch (from 1) at which scikit-learn's rule stops on this curve: the first with more
    than `patience` epochs in a row that did not beat the best so far by tol; None if none."""
    best, count = None, 0
    for epoch, value in enumerate(curve, 1):
        count = 0 if best is None or better(value, best, tol) else count + 1
        best = value if best is None or better(value, best, 0) else best
        if count > patience:
            return epoch
    return None


def test_tol_stops_on_the_training_error_as_scikit_learn_does_and_changes_no_weights():
    X, y = make_blobs(n_samples=90, centers=3, cluster_std=3.0, random_state=7)
    params = dict(hidden_layer_sizes=(5,), max_epochs=300, random_state=4)
    full = BackpropClassifier(**params).fit(X, y)
    # The default watches nothing: every epoch runs, as it always has.
    assert (full.stop_reason_, full.n_iter_, len(full.loss_curve_)) == ("limit", 300, 300)
    assert full.best_loss_ == min(full.loss_curve_)
    assert full.validation_scores_ is None and full.best_validation_score_ is None
    lower = lambda value, best, tol: value <= best - tol  # noqa: E731
    stop = sklearn_stop(full.loss_curve_, 1e-3, 5, lower)
    assert stop is not None and stop < 300
    stopped = BackpropClassifier(tol=1e-3, n_iter_no_change=5, **params).fit(X, y)
    assert (stopped.stop_reason_, stopped.n_iter_) == ("stopped", stop)
    assert stopped.loss_curve_ == full.loss_curve_[:stop]
    # Without early stopping the last epoch's network is kept.
    same = BackpropClassifier(**{**params, "max_epochs": stop}).fit(X, y)
    for a, b in zip(stopped.network_.weights, same.network_.weights):
        np.testing.assert_array_equal(a, b)


def held_out(n, seed, stratify=None):
    from sklearn.model_selection import train_test_split
    return train_test_split(np.arange(n), test_size=0.1, random_state=seed, stratify=stratify)


def test_early_stopping_on_many_classes_keeps_the_network_of_the_best_held_out_accuracy():
    # Twenty classes: the first epochs' networks are near chance, and the
    # training error falls well before the accuracy rises.
    X, y = make_classification(n_samples=1000, n_features=20, n_informative=15, n_classes=20,
                               n_clusters_per_class=1, random_state=0)
    X = StandardScaler().fit_transform(X)
    fitted = BackpropClassifier(hidden_layer_sizes=(30,), max_epochs=500, early_stopping=True,
                                n_iter_no_change=5, random_state=3).fit(X, y)
    scores = fitted.validation_scores_
    assert fitted.stop_reason_ == "stopped" and fitted.n_iter_ == len(scores) == len(fitted.loss_curve_) < 500
    assert fitted.best_loss_ is None
    higher = lambda value, best, tol: value >= best + tol  # noqa: E731
    assert sklearn_stop(scores, 1e-4, 5, higher) == fitted.n_iter_
    assert fitted.best_validation_score_ == max(scores) > scores[0] + 0.2
    # The held-out rows: a stratified tenth drawn by numpy from the seed.
    _, held = held_out(len(X), 3, stratify=y)
    assert np.bincount(y[held]).tolist() == [5] * 20
    assert fitted.score(X[held], y[held]) == fitted.best_validation_score_
    assert list(scores).index(max(scores)) < fitted.n_iter_ - 1  # an earlier network came back


def test_early_stopping_regresses_on_the_held_out_r2_from_the_seeds_weights():
    rng = np.random.RandomState(0)
    X = rng.uniform(-2, 2, size=(300, 3))
    y = np.sin(X[:, 0]) + 0.5 * X[:, 1] + rng.normal(0, 0.3, size=300)
    fitted = BackpropRegressor(hidden_layer_sizes=(8,), learning_rate=0.2, max_epochs=400, early_stopping=True,
                               tol=0.002, random_state=5).fit(X, y)
    # An R² needs two held-out rows.
    assert len(BackpropRegressor(early_stopping=True, max_epochs=3).fit(X[:10], y[:10]).validation_scores_) == 3
    rows, held = held_out(len(X), 5)
    higher = lambda value, best, tol: value >= best + tol  # noqa: E731
    assert fitted.stop_reason_ == "stopped"
    assert sklearn_stop(fitted.validation_scores_, 0.002, 10, higher) == fitted.n_iter_
    assert fitted.best_validation_score_ == max(fitted.validation_scores_) > 0.6
    assert fitted.score(X[held], y[held]) == fitted.best_validation_score_
    # The library drew the weights the seed gives and trained on the rest, shuffled by the seed.
    one = BackpropRegressor(hidden_layer_sizes=(8,), learning_rate=0.2, max_epochs=1, early_stopping=True,
                            random_state=5).fit(X, y)
    rows = np.sort(rows)[np.random.RandomState(5).permutation(len(rows))]
    bare = BackpropRegressor(hidden_layer_sizes=(8,), learning_rate=0.2, max_epochs=1, shuffle=False,
                             random_state=5)
    bare.fit(X[rows], y[rows])
    # (The target range of the kept rows is the range of all of them here.)
    assert y[rows].min() == y.min() and y[rows].max() == y.max()
    for a, b in zip(one.network_.weights, bare.network_.weights):
        np.testing.assert_array_equal(a, b)


def test_warm_starts_and_partial_fits_go_on_where_training_stopped():
    X, y = make_blobs(n_samples=60, centers=3, random_state=8)
    whole = BackpropClassifier(max_epochs=40, random_state=2).fit(X, y)
    warm = BackpropClassifier(max_epochs=20, warm_start=True, random_state=2).fit(X, y).fit(X, y)
    assert warm.n_iter_ == 40 and warm.loss_curve_ == whole.loss_curve_
    for a, b in zip(warm.network_.weights, whole.network_.weights):
        np.testing.assert_array_equal(a, b)
    with pytest.raises(ValueError, match=r"warm_start needs the classes of the previous fit, \[0 1 2\]; y holds \[0 1\]"):
        warm.fit(X[y < 2], y[y < 2])
    # Three partial fits are three epochs on the rows as given, the classes from the first call.
    epochs = BackpropClassifier(max_epochs=3, shuffle=False, random_state=2).fit(X, y)
    stream = BackpropClassifier(shuffle=False, random_state=2)
    with pytest.raises(ValueError, match="partial_fit needs classes"):
        stream.partial_fit(X, y)
    for _ in range(3):
        stream.partial_fit(X, y, classes=[0, 1, 2])
    assert stream.n_iter_ == 3 and stream.loss_curve_ == epochs.loss_curve_
    np.testing.assert_array_equal(stream.predict_proba(X), epochs.predict_proba(X))
    with pytest.raises(ValueError, match=r"y holds classes not among \[0 1 2\]: \[5\]"):
        stream.partial_fit(X[:2], [0, 5])
    first = BackpropClassifier(random_state=2).partial_fit(X[y == 0], y[y == 0], classes=[0, 1, 2])
    assert first.predict_proba(X).shape == (60, 3)
    regressor = BackpropRegressor(random_state=2).partial_fit(X, y.astype(float)).partial_fit(X, y.astype(float))
    assert regressor.n_iter_ == 2 and regressor.predict(X).shape == (60,)


def test_the_map_scores_by_its_quantization_error_and_shuffles_from_its_seed():
    X, _ = make_blobs(n_samples=60, random_state=3)
    X = StandardScaler().fit_transform(X)
    som = SelfOrganizingMap(rows=2, columns=2, epochs=30, random_state=4).fit(X)
    assert som.score(X) == -som.quantization_error_
    search = GridSearchCV(SelfOrganizingMap(rows=1, epochs=30, random_state=0), {"columns": [1, 5]}, cv=3)
    assert search.fit(X).best_params_ == {"columns": 5}
    shuffled = SelfOrganizingMap(rows=2, columns=2, epochs=30, shuffle=True, random_state=4).fit(X)
    order = np.random.RandomState(4).permutation(len(X))
    in_order = SelfOrganizingMap(rows=2, columns=2, epochs=30, random_state=4).fit(X[order])
    np.testing.assert_array_equal(shuffled.cluster_centers_, in_order.cluster_centers_)
    assert not np.array_equal(shuffled.cluster_centers_, som.cluster_centers_)


def test_the_grid_map_answers_every_query_and_repeats_its_seed(tmp_path):
    X, y = make_blobs(n_samples=120, centers=3, n_features=3, random_state=2)
    X = StandardScaler().fit_transform(X)
    params = dict(rows=4, columns=6, topology="hex", neighbourhood="gaussian", mode="batch", init="sample",
                  epochs=40, random_state=5)
    som = SelfOrganizingMap(**params).fit(X)
    assert isinstance(som.network_, lumivex.GridMap)
    assert (som.network_.topology, som.network_.mode, som.network_.rows) == ("hex", "batch", 4)
    nodes = som.predict(X)
    np.testing.assert_array_equal(nodes, som.labels_)
    distances = som.transform(X)
    assert distances.shape == (120, 24)
    np.testing.assert_array_equal(distances.argmin(axis=1), nodes)
    # The errors and the scores from one definition.
    assert som.quantization_error(X) == som.quantization_error_ == -som.score(X)
    assert som.quantization_error(X) == pytest.approx(distances.min(axis=1).mean())
    assert som.topographic_error(X) == som.topographic_error_
    assert 0.0 <= som.topographic_error_ < 0.5
    hits = som.hits(X)
    assert hits.shape == (4, 6) and hits.sum() == 120
    np.testing.assert_array_equal(hits.ravel(), som.network_.hits(X).ravel())
    planes = som.component_planes()
    assert planes.shape == (3, 4, 6)
    np.testing.assert_array_equal(planes[1], som.network_.weights[:, :, 1])
    assert som.u_matrix().shape == (4, 6)
    assert homogeneity_score(y, nodes) > 0.9
    # Batch training on three threads gives the same map; so does a pickle.
    threaded = SelfOrganizingMap(**params, n_jobs=3).fit(X)
    np.testing.assert_array_equal(threaded.cluster_centers_, som.cluster_centers_)
    again = pickle.loads(pickle.dumps(som))
    np.testing.assert_array_equal(again.network_.weights, som.network_.weights)
    np.testing.assert_array_equal(again.predict(X), nodes)
    # A missing value is left out of the distances, not refused.
    gappy = X.copy()
    gappy[0, 1] = np.nan
    assert np.isfinite(som.transform(gappy)).all()


def test_the_square_map_answers_the_grid_maps_queries():
    X, _ = make_blobs(n_samples=60, centers=2, n_features=2, random_state=3)
    som = SelfOrganizingMap(rows=3, columns=4, epochs=30, random_state=1).fit(X)
    assert isinstance(som.network_, lumivex.SelfOrganizingMap)
    assert som.hits(X).sum() == 60
    assert som.component_planes().shape == (2, 3, 4)
    assert som.quantization_error(X) == som.quantization_error_
    assert som.u_matrix().shape == (3, 4)


@pytest.mark.parametrize("params, message", [
    (dict(topology="triangle"), 'topology must be one of "rect", "hex", not "triangle"'),
    (dict(neighbourhood="triangle"), "neighbourhood must be one of"),
    (dict(mode="online", rate_schedule="cubic"), "rate must be one of"),
    (dict(topology="hex", period=3), "period is the square map's"),
    (dict(topology="hex", shuffle=True), 'shuffle is the order of mode="online"'),
    (dict(mode="batch", n_jobs=0), "n_jobs must be a whole number of at least 1"),
    (dict(grid_distance="euclidean"), 'grid_distance must be one of "steps", "centres", not "euclidean"'),
    (dict(draw_with_replacement=True), 'draw_with_replacement is the order of mode="online"'),
    (dict(mode="online", shuffle=True, draw_with_replacement=True),
     "draw_with_replacement is in place of shuffle, not with it"),
])
def test_bad_grid_map_parameters_are_named_when_fitting(params, message):
    with pytest.raises(ValueError, match=message):
        SelfOrganizingMap(**params).fit([[0.0, 1.0], [1.0, 0.0], [0.5, 0.5]])


def test_a_toroidal_hexagonal_grid_needs_an_even_number_of_rows():
    with pytest.raises(lumivex.Error, match="A toroidal hexagonal grid map needs an even number of rows."):
        SelfOrganizingMap(rows=3, topology="hex", toroidal=True).fit([[0.0], [1.0]])
