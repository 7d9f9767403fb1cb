"""The scikit-learn estimators: scikit-learn's own checks, pipelines, searches
and cross-validation, pickling, seeds, and what each estimator learns."""
import pickle
import threading
import warnings

import numpy as np
import pytest

sklearn = pytest.importorskip("sklearn")
from sklearn.datasets import load_wine, make_blobs  # noqa: E402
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
    # A map node between two clusters may win no sample; the rest of the
    # clustering check is in test_the_map_clusters_blobs.
    (SelfOrganizingMap(), {"check_clustering"}),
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
