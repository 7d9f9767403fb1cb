"""The lumivex package against the library it wraps: the same bits as the
C++ side, the observer's epochs and stop, bad input refused before anything
changes, and load() on every kind of network file."""
import os
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import lumivex

ROOT = pathlib.Path(__file__).resolve().parents[2]
XOR_X = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], dtype=float)
XOR_Y = np.array([[0], [1], [1], [0]], dtype=float)


def xor_network(seed=1, init="scaled"):
    lumivex.seed(seed)
    return lumivex.Backprop([2, 3, 1], learning_rate=0.5, momentum=0.6, init=init)


def command_path():
    """The lumivex command when it has been built (scripts/run-tests builds it first)."""
    given = os.environ.get("LUMIVEX_COMMAND")
    path = pathlib.Path(given) if given else ROOT / "build/release/apps/lumivex/lumivex"
    return path if path.is_file() else None


def train_in_fresh_process(tmp_path, init):
    """Trains in a new interpreter, so node identifiers start at 1 as in a new command process:
    the network goes through its file, and trains on the pattern set's object as the library does."""
    script = textwrap.dedent(f"""
        import lumivex
        set_ = lumivex.PatternSet.load({str(tmp_path / 'xor.pat')!r})
        lumivex.seed(7)
        lumivex.Backprop([2, 3, 1], learning_rate=0.5, momentum=0.6, init={init!r}).save(
            {str(tmp_path / 'start.net')!r})
        net = lumivex.load({str(tmp_path / 'start.net')!r})
        result = net.train(set_, max_epochs=300)
        net.save({str(tmp_path / 'python.net')!r})
        print(result.stop_reason, result.epochs)
    """)
    out = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True, text=True)
    return out.stdout.split()


@pytest.mark.parametrize("init", ["scaled", "classic"])
def test_training_saves_the_bytes_the_command_saves(tmp_path, init):
    command = command_path()
    if command is None:
        pytest.skip("the lumivex command is not built (build/release or LUMIVEX_COMMAND)")
    lumivex.PatternSet.from_arrays(XOR_X, XOR_Y).save(str(tmp_path / "xor.pat"))
    reason, epochs = train_in_fresh_process(tmp_path, init)
    subprocess.run([str(command), "train", "bp", "--data", str(tmp_path / "xor.pat"), "-o",
                    str(tmp_path / "command.net"), "--seed", "7", "--layers", "2,3,1", "--rate", "0.5",
                    "--momentum", "0.6", "--init", init, "--max-epochs", "300", "--scale", "none"],
                   check=True, capture_output=True)
    assert (reason, epochs) == ("limit", "300")
    assert (tmp_path / "python.net").read_bytes() == (tmp_path / "command.net").read_bytes()


def test_a_seed_repeats_and_predict_survives_save_and_load(tmp_path):
    a, b = xor_network(seed=3), xor_network(seed=3)
    for w, v in zip(a.weights, b.weights):
        np.testing.assert_array_equal(w, v)
    a.train(XOR_X, XOR_Y, max_epochs=50)
    a.save(str(tmp_path / "a.net"))
    loaded = lumivex.load(str(tmp_path / "a.net"))
    assert type(loaded) is lumivex.Backprop
    assert loaded.layers == [2, 3, 1]
    np.testing.assert_array_equal(loaded.predict(XOR_X), a.predict(XOR_X))


@pytest.mark.parametrize("make", [
    lambda **seed: lumivex.Backprop([2, 3, 1], learning_rate=0.5, init="scaled", **seed),
    lambda **seed: lumivex.Adaline(3, 0.1, **seed),
    lambda **seed: lumivex.SelfOrganizingMap(2, 3, 2, 0.7, 0.01, 1, 5, 10, **seed),
], ids=["backprop", "adaline", "map"])
def test_a_seed_given_builds_what_that_seed_gives_and_leaves_the_process_generator(make):
    lumivex.seed(7)
    plain = make()
    plain_next = make()  # the process generator has gone on
    lumivex.seed(7)
    own = make(seed=7)
    process = make()  # drawn as if own had never been built
    assert weights_of(own) == weights_of(plain)
    assert weights_of(process) == weights_of(plain)
    assert weights_of(plain_next) != weights_of(plain)


def weights_of(network):
    """The starting weights, as the network shows them (an Adaline by its signs on many rows)."""
    if isinstance(network, lumivex.Backprop):
        return [w.tolist() for w in network.weights]
    if isinstance(network, lumivex.SelfOrganizingMap):
        return network.weights.tolist()
    rows = np.random.RandomState(0).uniform(-1, 1, size=(200, 3))
    return network.predict(rows).tolist()


def test_predict_is_the_logistic_of_the_weighted_sums():
    net = lumivex.Backprop([2, 1])
    # One output node, in-links from the two inputs (and no bias in this layer table).
    net.weights = [np.array([[0.5, -1.0]])]
    x = np.array([[2.0, 3.0], [0.0, 0.0]])
    # 0.5*2 - 1*3 = -2 -> 1/(1+e^2); 0 -> 0.5
    expected = 1.0 / (1.0 + np.exp(-(x @ np.array([0.5, -1.0]))))
    got = net.predict(x)
    assert got.shape == (2, 1) and got.dtype == np.float64
    np.testing.assert_allclose(got[:, 0], expected, rtol=0, atol=1e-15)


def test_weights_read_back_what_was_written():
    net = xor_network()
    new = [np.arange(6, dtype=float).reshape(3, 2) / 10, np.array([[0.1, -0.2, 0.3]])]
    net.weights = new
    for w, v in zip(net.weights, new):
        np.testing.assert_array_equal(w, v)


def test_callback_sees_every_epoch_and_stops_training():
    net = xor_network()
    seen = []

    def callback(epoch, error, share):
        seen.append((epoch, error, share))
        return epoch == 5

    result = net.train(XOR_X, XOR_Y, max_epochs=100, callback=callback)
    assert (result.stop_reason, result.epochs) == ("stopped", 5)
    assert [e for e, _, _ in seen] == [1, 2, 3, 4, 5]
    assert result.error == seen[-1][1]
    assert all(0 <= s <= 1 and err > 0 for _, err, s in seen)


def test_limit_and_convergence_are_told_apart():
    net = xor_network()
    limited = net.train(XOR_X, XOR_Y, max_epochs=3)
    assert (limited.stop_reason, limited.epochs) == ("limit", 3)
    done = net.train(XOR_X, XOR_Y, max_epochs=20000)
    assert done.stop_reason == "converged" and 0 < done.epochs < 20000
    assert np.all(np.abs(net.predict(XOR_X) - XOR_Y) < 0.2)


def test_an_exception_in_the_callback_stops_training_and_is_raised():
    net = xor_network()
    calls = []

    def callback(epoch, error, share):
        calls.append(epoch)
        raise KeyError("from the callback")

    with pytest.raises(KeyError, match="from the callback"):
        net.train(XOR_X, XOR_Y, max_epochs=100, callback=callback)
    assert calls == [1]
    # The observer went with the call: training again runs without it.
    assert net.train(XOR_X, XOR_Y, max_epochs=2).epochs == 2


BAD_TRAINING = [
    (np.ones((4, 3)), XOR_Y, "X has 3 columns"),
    (XOR_X, np.ones((4, 2)), "Y has 2 columns"),
    (XOR_X, XOR_Y[:3], "X has 4 rows but Y has 3"),
    (np.array([[0, 0], [0, np.nan], [1, 0], [1, 1]]), XOR_Y, "not a finite number at row 1, column 1"),
    (XOR_X, np.array([[0], [1], [np.inf], [0]]), "not a finite number at row 2, column 0"),
    (XOR_X[0], XOR_Y, "2-D"),
    (np.empty((0, 2)), np.empty((0, 1)), "no rows"),
]


@pytest.mark.parametrize("x, y, message", BAD_TRAINING)
def test_bad_training_input_raises_and_changes_nothing(x, y, message):
    net = xor_network()
    before = [w.copy() for w in net.weights]
    with pytest.raises(ValueError, match=message):
        net.train(x, y, max_epochs=10)
    for w, v in zip(net.weights, before):
        np.testing.assert_array_equal(w, v)


@pytest.mark.parametrize("x, message", [
    (np.ones((3, 1)), "X has 1 columns"),
    (np.array([[0.0, -np.inf]]), "not a finite number"),
])
def test_bad_prediction_input_raises(x, message):
    with pytest.raises(ValueError, match=message):
        xor_network().predict(x)


@pytest.mark.parametrize("weights, message", [
    ([np.zeros((3, 2))], "one array per layer"),
    ([np.zeros((3, 2)), np.zeros((1, 2))], r"weights\[1\] has 2 columns"),
    ([np.zeros((2, 2)), np.zeros((1, 3))], r"weights\[0\] has 2 rows"),
    ([np.zeros((3, 2)), np.array([[0.0, np.nan, 0.0]])], "not a finite number"),
])
def test_bad_weights_change_no_layer(weights, message):
    net = xor_network()
    before = [w.copy() for w in net.weights]
    with pytest.raises(ValueError, match=message):
        net.weights = weights
    for w, v in zip(net.weights, before):
        np.testing.assert_array_equal(w, v)


@pytest.mark.parametrize("kwargs, message", [
    (dict(layers=[2]), "at least two sizes"),
    (dict(layers=[2, 0, 1]), "at least 1"),
    (dict(layers=[2, 1], init="uniform"), "scaled"),
    (dict(layers=[2, 1], learning_rate=float("nan")), "finite"),
])
def test_bad_construction_raises(kwargs, message):
    with pytest.raises(ValueError, match=message):
        lumivex.Backprop(**kwargs)


@pytest.mark.parametrize("make, cls, kind", [
    (lambda: lumivex.Adaline(3, 0.1), lumivex.Adaline, "Adaline network"),
    (lambda: lumivex.Backprop([3, 2, 1]), lumivex.Backprop, "backpropagation network"),
    (lambda: lumivex.SelfOrganizingMap(3, 2, 2, 0.7, 0.01, 1, 10, 20), lumivex.SelfOrganizingMap,
     "self-organizing map"),
    (lambda: lumivex.BAM(3, 2), lumivex.BAM, "BAM network"),
    (lambda: lumivex.BAMSystem(3, 2), lumivex.BAMSystem, "BAM system"),
])
def test_load_gives_each_kind_its_own_class(tmp_path, make, cls, kind):
    path = str(tmp_path / "n.net")
    make().save(path)
    loaded = lumivex.load(path)
    assert type(loaded) is cls and loaded.kind == kind
    loaded.save(str(tmp_path / "again.net"))
    assert (tmp_path / "again.net").read_bytes() == (tmp_path / "n.net").read_bytes()


@pytest.mark.parametrize("read, content, message", [
    (lumivex.load, None, "Cannot open file"),
    (lumivex.load, b"", "the file is empty"),
    (lumivex.load, b"\x01\x02\x03", "no network class reads the whole file"),
    (lumivex.info, None, "Cannot open file"),
    (lumivex.info, b"", "the file is empty"),
    (lumivex.info, b"\x01\x02\x03", "not a Lumivex file"),
])
def test_load_and_info_refuse_what_they_cannot_read(tmp_path, read, content, message):
    path = tmp_path / "bad.net"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(lumivex.Error, match=message):
        read(str(path))
    assert issubclass(lumivex.Error, Exception)


def test_pattern_set_round_trips(tmp_path):
    x = np.array([[0.25, -1.5], [3.0, 1e-300]])
    y = np.array([[1.0], [-1.0]])
    lumivex.PatternSet.from_arrays(x, y).save(str(tmp_path / "s.pat"))
    loaded = lumivex.PatternSet.load(str(tmp_path / "s.pat"))
    assert len(loaded) == 2
    np.testing.assert_array_equal(loaded.inputs, x)
    np.testing.assert_array_equal(loaded.outputs, y)


def test_the_stub_names_every_public_name():
    import ast
    import inspect
    stub = pathlib.Path(inspect.getfile(lumivex)).with_name("_lumivex.pyi")
    tree = ast.parse(stub.read_text())
    top = {n.name for n in tree.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    assert set(lumivex.__all__) <= top
    members = {n.name: {m.name for m in n.body if isinstance(m, ast.FunctionDef)}
               for n in tree.body if isinstance(n, ast.ClassDef)}
    for name, stubbed in members.items():
        public = {m for m in vars(getattr(lumivex, name)) if not m.startswith("_")}
        assert public <= stubbed, name


def random_task(rows=40, inputs=10, outputs=3):
    rng = np.random.default_rng(5)
    return rng.random((rows, inputs)), rng.random((rows, outputs))


def test_the_callback_sees_the_network_as_the_epoch_left_it():
    x, y = random_task()
    lumivex.seed(2)
    net = lumivex.Backprop([10, 8, 3])
    seen = {}

    def callback(epoch, error, share):
        seen["predicted"] = net.predict(x)
        seen["weights"] = net.weights
        return epoch == 4

    assert net.train(x, y, max_epochs=50, callback=callback).stop_reason == "stopped"
    np.testing.assert_array_equal(seen["predicted"], net.predict(x))
    for w, v in zip(seen["weights"], net.weights):
        np.testing.assert_array_equal(w, v)


def test_train_from_inside_its_own_callback_is_refused():
    net = xor_network()

    def callback(epoch, error, share):
        net.train(XOR_X, XOR_Y, max_epochs=1)

    with pytest.raises(RuntimeError, match="in use"):
        net.train(XOR_X, XOR_Y, max_epochs=5, callback=callback)


def test_a_network_training_in_one_thread_refuses_the_others():
    import threading
    x, y = random_task(rows=200, inputs=30, outputs=10)
    # One input asked for two answers: training can never converge, so it
    # runs until the callback stops it.
    x[1], y[0], y[1] = x[0], 0.0, 1.0
    lumivex.seed(3)
    net = lumivex.Backprop([30, 20, 10])
    started, stop = threading.Event(), threading.Event()

    def callback(epoch, error, share):
        started.set()
        return stop.is_set()

    worker = threading.Thread(target=lambda: net.train(x, y, max_epochs=0, callback=callback))
    worker.start()
    assert started.wait(30)
    calls = [lambda: net.predict(x), lambda: net.weights, lambda: net.train(x, y, max_epochs=1),
             lambda: setattr(net, "weights", [np.zeros((20, 30)), np.zeros((10, 20))]),
             lambda: net.save("/nonexistent/never-written.net")]
    try:
        for call in calls:
            with pytest.raises(RuntimeError, match="in use by another thread"):
                call()
    finally:
        stop.set()
        worker.join()
    assert np.any(net.weights[0] != 0)
    net.predict(x)  # free again once training is over


def test_two_networks_train_on_two_threads_as_they_do_on_one():
    import threading
    x, y = random_task()

    def make():
        lumivex.seed(4)
        return lumivex.Backprop([10, 8, 3])

    alone = make()
    alone.train(x, y, max_epochs=200)
    pair = [make(), make()]
    threads = [threading.Thread(target=n.train, args=(x, y), kwargs=dict(max_epochs=200)) for n in pair]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for net in pair:
        for w, v in zip(net.weights, alone.weights):
            np.testing.assert_array_equal(w, v)


OR_Y = np.array([-1.0, 1.0, 1.0, 1.0])


def test_adaline_learns_or_and_answers_by_sign():
    lumivex.seed(1)
    net = lumivex.Adaline(2, 0.1)
    sweeps = []
    result = net.train(XOR_X, OR_Y, max_sweeps=100, callback=lambda s, e, share: sweeps.append(share))
    assert result.stop_reason == "converged" and sweeps[-1] == 1.0 and len(sweeps) == result.epochs
    np.testing.assert_array_equal(net.predict(XOR_X), OR_Y)
    with pytest.raises(ValueError, match="X has 3 columns"):
        net.train(np.ones((4, 3)), OR_Y)


def test_adaline_predict_changes_nothing_even_from_the_callback():
    lumivex.seed(1)
    net = lumivex.Adaline(2, 0.1)
    net.train(XOR_X, OR_Y, max_sweeps=100)
    before = net.__getstate__()
    np.testing.assert_array_equal(net.predict(XOR_X[::-1]), OR_Y[::-1])
    assert net.__getstate__() == before  # not even the nodes' values
    answers = []
    net.train(XOR_X, OR_Y, max_sweeps=1, callback=lambda sweep, error, share: answers.append(net.predict(XOR_X)))
    np.testing.assert_array_equal(answers, [OR_Y])


def test_adaline_saves_the_bytes_the_command_saves(tmp_path):
    command = command_path()
    if command is None:
        pytest.skip("the lumivex command is not built (build/release or LUMIVEX_COMMAND)")
    lumivex.PatternSet.from_arrays(XOR_X, OR_Y.reshape(-1, 1)).save(str(tmp_path / "or.pat"))
    script = textwrap.dedent(f"""
        import lumivex
        s = lumivex.PatternSet.load({str(tmp_path / 'or.pat')!r})
        lumivex.seed(9)
        net = lumivex.Adaline(2, 0.05)
        print(net.train(s.inputs, s.outputs, max_sweeps=50).stop_reason)
        net.save({str(tmp_path / 'python.net')!r})
    """)
    subprocess.run([sys.executable, "-c", script], check=True, capture_output=True)
    subprocess.run([str(command), "train", "adaline", "--data", str(tmp_path / "or.pat"), "-o",
                    str(tmp_path / "command.net"), "--seed", "9", "--rate", "0.05", "--max-epochs", "50",
                    "--scale", "none"], check=True, capture_output=True)
    assert (tmp_path / "python.net").read_bytes() == (tmp_path / "command.net").read_bytes()


def trained_map(epochs=30):
    rng = np.random.default_rng(11)
    x = np.vstack([rng.normal(c, 0.05, (20, 3)) for c in (0.2, 0.5, 0.8)])
    lumivex.seed(6)
    som = lumivex.SelfOrganizingMap(3, 4, 5, 0.7, 0.01, 2, 10, epochs)
    return som, x


def test_map_training_reports_each_epoch_and_stops():
    som, x = trained_map()
    seen = []
    result = som.train(x, callback=lambda e, d, share: seen.append((e, d, share)))
    assert (result.stop_reason, result.epochs) == ("converged", 30)
    assert [e for e, _, _ in seen] == list(range(1, 31))
    assert all(np.isnan(share) and d > 0 for _, d, share in seen)
    som2, _ = trained_map()
    assert som2.train(x, callback=lambda e, d, s: e == 7).epochs == 7
    assert som2.train(x, max_epochs=3).stop_reason == "limit"


def test_map_queries_agree_with_its_weights():
    som, x = trained_map()
    som.train(x)
    w = som.weights
    assert w.shape == (4, 5, 3)
    distances = np.sqrt(((x[:, None, None, :] - w[None]) ** 2).sum(axis=3)).reshape(len(x), -1)
    nearest = distances.argmin(axis=1)
    np.testing.assert_array_equal(som.winners(x), np.stack([nearest // 5, nearest % 5], axis=1))
    assert som.quantization_error(x) == pytest.approx(distances.min(axis=1).mean(), rel=1e-12)
    assert 0 <= som.topographic_error(x) <= 1
    u = som.u_matrix()
    # Corner (0, 0): the mean distance to the nodes below and to the right.
    corner = (np.linalg.norm(w[0, 0] - w[1, 0]) + np.linalg.norm(w[0, 0] - w[0, 1])) / 2
    assert u.shape == (4, 5) and u[0, 0] == pytest.approx(corner, rel=1e-12)


@pytest.mark.parametrize("call", ["train", "winners", "quantization_error", "topographic_error"])
def test_map_refuses_bad_rows_and_keeps_its_weights(call):
    som, _ = trained_map()
    before = som.weights
    with pytest.raises(ValueError, match="X has 2 columns"):
        getattr(som, call)(np.ones((3, 2)))
    with pytest.raises(ValueError, match="not a finite number"):
        getattr(som, call)(np.array([[0.1, np.nan, 0.2]]))
    np.testing.assert_array_equal(som.weights, before)


def test_map_saves_the_bytes_the_command_saves(tmp_path):
    command = command_path()
    if command is None:
        pytest.skip("the lumivex command is not built (build/release or LUMIVEX_COMMAND)")
    _, x = trained_map()
    lumivex.PatternSet.from_arrays(x, np.empty((len(x), 0))).save(str(tmp_path / "x.pat"))
    script = textwrap.dedent(f"""
        import lumivex
        s = lumivex.PatternSet.load({str(tmp_path / 'x.pat')!r})
        lumivex.seed(6)
        som = lumivex.SelfOrganizingMap(3, 4, 5, 0.7, 0.01, 2, 10, 30)
        som.train(s.inputs)
        som.save({str(tmp_path / 'python.net')!r})
    """)
    subprocess.run([sys.executable, "-c", script], check=True, capture_output=True)
    subprocess.run([str(command), "train", "som", "--data", str(tmp_path / "x.pat"), "-o",
                    str(tmp_path / "command.net"), "--seed", "6", "--grid", "4x5", "--rate", "0.7:0.01",
                    "--radius", "2", "--period", "10", "--epochs", "30", "--scale", "none"],
                   check=True, capture_output=True)
    assert (tmp_path / "python.net").read_bytes() == (tmp_path / "command.net").read_bytes()


@pytest.mark.parametrize("choices, estimator", [
    (["--topology", "hex", "--mode", "batch", "--jobs", "2", "--init", "pca"],
     dict(topology="hex", mode="batch", n_jobs=2, init="pca")),
    (["--topology", "rect", "--toroidal", "--neighbourhood", "mexican-hat", "--mode", "online", "--shuffle",
      "--init", "sample", "--rate-schedule", "inverse-time", "--radius-schedule", "exponential:3:0.5"],
     dict(topology="rect", toroidal=True, neighbourhood="mexican-hat", mode="online", shuffle=True,
          init="sample", rate_schedule="inverse-time", radius_schedule="exponential", radius=3,
          final_radius=0.5)),
    (["--topology", "hex", "--mode", "online", "--grid-distance", "centres", "--draw-with-replacement",
      "--half-radius-below-one", "--radius-schedule", "linear:3:0"],
     dict(topology="hex", mode="online", grid_distance="centres", draw_with_replacement=True,
          half_radius_below_one=True, radius=3, final_radius=0)),
])
def test_the_grid_map_estimator_saves_the_bytes_the_command_saves(tmp_path, choices, estimator):
    # The same seed gives the same grid map in both: weights, starting rows
    # and shuffled orders each from a generator of the seed's own.
    command = command_path()
    if command is None:
        pytest.skip("the lumivex command is not built (build/release or LUMIVEX_COMMAND)")
    _, x = trained_map()
    lumivex.PatternSet.from_arrays(x, np.empty((len(x), 0))).save(str(tmp_path / "x.pat"))
    subprocess.run([str(command), "train", "som", "--data", str(tmp_path / "x.pat"), "-o",
                    str(tmp_path / "command.net"), "--seed", "6", "--grid", "4x6", "--rate", "0.5:0.01",
                    "--epochs", "30", "--scale", "none"] + choices, check=True, capture_output=True)
    # In a process of its own: the identifiers in the file count the objects made before.
    script = textwrap.dedent(f"""
        import lumivex
        from lumivex.sklearn import SelfOrganizingMap
        x = lumivex.PatternSet.load({str(tmp_path / 'x.pat')!r}).inputs
        som = SelfOrganizingMap(rows=4, columns=6, initial_rate=0.5, final_rate=0.01, epochs=30,
                                random_state=6, **{estimator!r}).fit(x)
        som.network_.save({str(tmp_path / 'python.net')!r})
    """)
    subprocess.run([sys.executable, "-c", script], check=True, capture_output=True)
    assert (tmp_path / "python.net").read_bytes() == (tmp_path / "command.net").read_bytes()
    loaded = lumivex.load(str(tmp_path / "command.net"))
    assert isinstance(loaded, lumivex.GridMap) and loaded.kind == "grid map"


def test_the_grid_map_leaves_missing_values_out_and_refuses_infinities():
    _, x = trained_map()
    grid = lumivex.GridMap(3, 4, 4, topology="hex", epochs=10, seed=2)
    gappy = x.copy()
    gappy[::7, 1] = np.nan
    assert grid.train(gappy).epochs == 10
    assert np.isfinite(grid.weights).all()
    # A missing input adds nothing to a distance.
    d = grid.distances(gappy[:1])[0]
    w = grid.weights.reshape(16, 3)
    np.testing.assert_allclose(d, np.sqrt(((x[0, [0, 2]] - w[:, [0, 2]]) ** 2).sum(axis=1)), rtol=1e-12)
    infinite = x.copy()
    infinite[3, 0] = np.inf
    with pytest.raises(lumivex.Error, match="Pattern 3 holds an infinite input value."):
        grid.train(infinite)
    with pytest.raises(ValueError, match="X has 2 columns; the network needs 3"):
        grid.winners(x[:, :2])
    assert grid.hits(x).sum() == len(x)
    assert grid.component_planes().shape == (3, 4, 4)
    assert grid.node_centres.shape == (16, 2)


def test_the_grid_map_keeps_kohonens_choices_in_its_file_and_pickle(tmp_path):
    import pickle
    _, x = trained_map()
    grid = lumivex.GridMap(3, 4, 4, mode="online", grid_distance="centres", draw_with_replacement=True,
                           half_radius_below_one=True, epochs=5, seed=2)
    assert (grid.grid_distance, grid.draw_with_replacement, grid.half_radius_below_one) == ("centres", True, True)
    grid.train(x, seed=3)
    again = pickle.loads(pickle.dumps(grid))
    assert (again.grid_distance, again.draw_with_replacement, again.half_radius_below_one) == ("centres", True, True)
    np.testing.assert_array_equal(again.weights, grid.weights)
    grid.save(str(tmp_path / "k.net"))
    facts = lumivex.info(str(tmp_path / "k.net"))
    assert (facts["gridDistance"], facts["drawWithReplacement"], facts["halfRadiusBelowOne"]) == ("centres", True, True)
    # Drawn with replacement from the call's seed: another seed, another map.
    a, b = (lumivex.GridMap(3, 4, 4, mode="online", draw_with_replacement=True, epochs=5, seed=2) for _ in "ab")
    a.train(x, seed=3)
    b.train(x, seed=4)
    assert not np.array_equal(a.weights, b.weights)
    with pytest.raises(ValueError, match='grid_distance must be one of "steps", "centres", not "hex"'):
        lumivex.GridMap(3, 4, 4, grid_distance="hex")


BAM_X = np.array([[1, -1, 1, -1, 1, -1], [1, 1, 1, -1, -1, -1]], dtype=float)
BAM_Y = np.array([[1, 1, -1, -1], [1, -1, 1, -1]], dtype=float)


@pytest.mark.parametrize("cls", [lumivex.BAM, lumivex.BAMSystem])
def test_bam_recalls_stored_pairs_whole(cls, tmp_path):
    learned, trained = cls(6, 4), cls(6, 4)
    for x, y in zip(BAM_X, BAM_Y):
        learned.learn(x, y)
    trained.train(BAM_X, BAM_Y)
    for net in (learned, trained):
        for x, y in zip(BAM_X, BAM_Y):
            out, error = net.recall(x)
            np.testing.assert_array_equal(out, y)
            assert error == 0
    learned.save(str(tmp_path / "a.net"))
    trained.save(str(tmp_path / "b.net"))
    np.testing.assert_array_equal(lumivex.load(str(tmp_path / "a.net")).recall(BAM_X[0])[0], BAM_Y[0])


@pytest.mark.parametrize("call, message", [
    (lambda n: n.learn(BAM_X[0][:5], BAM_Y[0]), "x has 5 values"),
    (lambda n: n.learn(BAM_X[0], np.array([1, np.inf, 1, 1.0])), "not a finite number at index 1"),
    (lambda n: n.train(BAM_X, BAM_Y[:1]), "X has 2 rows but Y has 1"),
    (lambda n: n.recall(BAM_X), "1-D"),
])
def test_bam_refuses_bad_vectors_and_keeps_what_it_stored(call, message, tmp_path):
    net = lumivex.BAM(6, 4)
    net.learn(BAM_X[0], BAM_Y[0])
    net.save(str(tmp_path / "before.net"))
    with pytest.raises(ValueError, match=message):
        call(net)
    net.save(str(tmp_path / "after.net"))
    assert (tmp_path / "before.net").read_bytes() == (tmp_path / "after.net").read_bytes()


EVERY_KIND = [
    lambda: lumivex.Adaline(3, 0.1),
    lambda: lumivex.Backprop([3, 2, 1], learning_rate=0.25, momentum=0.5),
    lambda: lumivex.SelfOrganizingMap(3, 2, 2, 0.7, 0.01, 1, 10, 20),
    lambda: lumivex.BAM(3, 2),
    lambda: lumivex.BAMSystem(3, 2),
]


@pytest.mark.parametrize("make", EVERY_KIND)
def test_info_is_what_the_command_prints(tmp_path, make):
    import json
    path = str(tmp_path / "n.net")
    make().save(path)
    lumivex.PatternSet.from_arrays(XOR_X, XOR_Y).save(str(tmp_path / "s.pat"))
    info = lumivex.info(path)
    assert info["kind"] == lumivex.load(path).kind and info["bytes"] == os.path.getsize(path)
    command = command_path()
    if command is None:
        pytest.skip("the lumivex command is not built (build/release or LUMIVEX_COMMAND)")
    for name in (path, str(tmp_path / "s.pat")):
        printed = subprocess.run([str(command), "info", "--json", name], check=True, capture_output=True,
                                 text=True).stdout
        # The same keys in the same order, and the same values.
        assert list(json.loads(printed).items()) == list(lumivex.info(name).items())


@pytest.mark.parametrize("make", EVERY_KIND)
def test_a_network_pickles_as_its_file_bytes(tmp_path, make):
    import pickle
    network = make()
    network.save(str(tmp_path / "n.net"))
    saved = (tmp_path / "n.net").read_bytes()
    assert network.__getstate__() == saved
    copy = pickle.loads(pickle.dumps(network))
    assert type(copy) is type(network)
    copy.save(str(tmp_path / "copy.net"))
    assert (tmp_path / "copy.net").read_bytes() == saved
    for damaged in (saved[:-1], saved + b"\0"):
        with pytest.raises(lumivex.Error):
            type(network).__new__(type(network)).__setstate__(damaged)


@pytest.mark.parametrize("make, patterns, message", [
    (lambda: xor_network(), lumivex.PatternSet.from_arrays(np.ones((2, 3)), np.ones((2, 1))),
     "pattern 0 has 3 inputs; the network needs 2"),
    (lambda: xor_network(), lumivex.PatternSet.from_arrays(XOR_X, np.ones((4, 2))),
     "pattern 0 has 2 outputs; the network needs 1"),
    (lambda: xor_network(), lumivex.PatternSet.from_arrays(np.empty((0, 2)), np.empty((0, 1))),
     "holds no patterns"),
    (lambda: lumivex.SelfOrganizingMap(3, 2, 2, 0.7, 0.01, 1, 10, 20),
     lumivex.PatternSet.from_arrays(np.ones((2, 2)), np.ones((2, 0))), "pattern 0 has 2 inputs"),
    (lambda: lumivex.BAM(2, 1), lumivex.PatternSet.from_arrays(XOR_X, np.ones((4, 3))),
     "pattern 0 has 3 outputs"),
])
def test_a_pattern_set_that_does_not_fit_changes_nothing(tmp_path, make, patterns, message):
    network = make()
    before = network.__getstate__()
    with pytest.raises(ValueError, match=message):
        network.train(patterns)
    assert network.__getstate__() == before


def test_a_pattern_set_with_a_value_that_is_not_finite_is_refused(tmp_path):
    # Pattern files may hold any double; arrays are checked before they become one.
    lumivex.PatternSet.from_arrays(XOR_X, XOR_Y).save(str(tmp_path / "s.pat"))
    raw = bytearray((tmp_path / "s.pat").read_bytes())
    one = np.float64(1.0).tobytes()
    at = bytes(raw).rindex(one)
    raw[at:at + 8] = np.float64(np.nan).tobytes()
    (tmp_path / "nan.pat").write_bytes(bytes(raw))
    network = xor_network()
    with pytest.raises(ValueError, match="not a finite number"):
        network.train(lumivex.PatternSet.load(str(tmp_path / "nan.pat")))
