"""What no call may do to the interpreter: objects whose C++ part was never built, Ctrl-C,
sizes beyond memory, odd paths and arrays, damaged files. The cases that used to crash run in
a subprocess, so that a regression fails a test instead of ending the run."""
import pathlib
import pickle
import signal
import struct
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import lumivex
from lumivex.sklearn import BackpropClassifier, SelfOrganizingMap

XOR_X = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], dtype=float)
XOR_Y = np.array([[0], [1], [1], [0]], dtype=float)

# Every class of the module, made without its C++ part: by __new__, and by a pickle that
# names the class but never hands it a state.
UNBUILT_CALLS = {
    "Backprop": ["n.predict(np.zeros((1, 2)))", "n.save('x.net')", "n.inputs", "n.weights", "n.layers",
                 "n.train(np.zeros((1, 2)), np.zeros((1, 1)))", "n.tolerance", "pickle.dumps(n)", "n.kind"],
    "Adaline": ["n.predict(np.zeros((1, 2)))", "n.train(np.zeros((1, 2)), np.zeros(1))", "n.outputs"],
    "SelfOrganizingMap": ["n.winners(np.zeros((1, 2)))", "n.weights", "n.u_matrix()", "n.rows"],
    "BAM": ["n.recall(np.zeros(2))", "n.learn(np.zeros(2), np.zeros(2))", "n.class_name"],
    "BAMSystem": ["n.recall(np.zeros(2))"],
    "PatternSet": ["len(n)", "n.inputs", "n.save('x.pat')",
                   "lumivex.Backprop([2, 1]).train(n)"],
    "TrainingResult": ["n.epochs", "repr(n)"],
}


def run_child(code, **kwargs):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=120, **kwargs)


@pytest.mark.parametrize("made_by", ["new", "pickle"])
def test_every_call_on_an_unbuilt_object_raises_instead_of_crashing(tmp_path, made_by):
    cases = [(cls, call) for cls, calls in UNBUILT_CALLS.items() for call in calls]
    child = run_child(f"""
        import pickle, numpy as np, lumivex
        def unbuilt(name):
            if {made_by!r} == "new":
                cls = getattr(lumivex, name)
                return cls.__new__(cls)
            # GLOBAL lumivex._lumivex NAME, EMPTY_TUPLE, NEWOBJ, STOP: no state, no BUILD.
            return pickle.loads(b"\\x80\\x02clumivex._lumivex\\n" + name.encode() + b"\\n)\\x81.")
        for name, call in {cases!r}:
            n = unbuilt(name)
            try:
                eval(call)
                print("no error", name, call)
            except RuntimeError as e:
                print("refused" if "was never built" in str(e) else "other " + str(e))
    """, cwd=tmp_path)
    assert child.returncode == 0, child.stderr
    assert child.stdout.split("\n")[:-1] == ["refused"] * len(cases), child.stdout


def test_a_damaged_pickle_state_is_refused_and_a_good_one_still_loads():
    net = lumivex.Backprop([2, 3, 1], seed=1)
    good = pickle.dumps(net)
    damaged = good.replace(net.__getstate__()[:20], b"\x00" * 20)
    with pytest.raises(lumivex.Error):
        pickle.loads(damaged)
    np.testing.assert_array_equal(pickle.loads(good).predict(XOR_X), net.predict(XOR_X))


INTERRUPTED = """
    import numpy as np, lumivex, pickle, sys
    from lumivex.sklearn import BackpropClassifier
    rng = np.random.default_rng(0)
    X = rng.random((500, 8)); y = rng.integers(0, 3, 500)
    Y = np.eye(3)[y]
    if sys.argv[1] == "map":
        from lumivex.sklearn import SelfOrganizingMap
        est = SelfOrganizingMap(rows=30, columns=30, epochs=10**6, random_state=0)
        print("ready", flush=True)
        try:
            est.fit(rng.random((2000, 8)))
        except KeyboardInterrupt:
            print("interrupted", est.predict(X[:3]).shape, est.transform(X[:3]).shape, flush=True)
    elif sys.argv[1] == "train":
        net = lumivex.Backprop([8, 12, 3], seed=1)
        print("ready", flush=True)
        try:
            net.train(X, Y, max_epochs=0)
        except KeyboardInterrupt:
            # Usable at once: not left marked as training.
            net.predict(X[:2]); net.tolerance = 0.3
            print("interrupted", flush=True)
    else:
        est = BackpropClassifier(hidden_layer_sizes=(12,), max_epochs=10**9, shuffle=False, random_state=1)
        print("ready", flush=True)
        try:
            est.fit(X, y)
        except KeyboardInterrupt:
            # The network the last finished epoch left: a fresh one trained that many epochs.
            again = lumivex.Backprop([9, 12, 3], seed=1)
            again.train(np.hstack([X, np.ones((500, 1))]), Y, max_epochs=est.n_iter_)
            same = all(np.array_equal(a, b) for a, b in zip(again.weights, est.network_.weights))
            print("interrupted", est.n_iter_ == len(est.loss_curve_) > 0, same, est.stop_reason_, flush=True)
"""


@pytest.mark.parametrize("mode, expected", [
    ("train", "interrupted"),
    ("fit", "interrupted True True stopped"),
    ("map", "interrupted (3,) (3, 900)"),
])
def test_ctrl_c_stops_training_within_an_epoch(mode, expected):
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(INTERRUPTED), mode],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    finally:
        child.kill()
    assert (out.strip(), child.returncode) == (expected, 0), err


@pytest.mark.parametrize("make, message", [
    (lambda: lumivex.Backprop([2, 1], learning_rate=-1), "learning_rate must be a finite number above 0, not -1.0"),
    (lambda: lumivex.Backprop([2, 1], learning_rate=0), "above 0"),
    (lambda: lumivex.Backprop([2, 1], learning_rate=1e309), "above 0, not inf"),
    (lambda: lumivex.Backprop([2, 1], momentum=-3), "momentum must be a finite number from 0 up to but not"),
    (lambda: lumivex.Backprop([2, 1], momentum=1), "not including 1, not 1.0"),
    (lambda: lumivex.Adaline(2, -0.1), "learning_rate must be a finite number above 0"),
    (lambda: lumivex.Adaline(10**9, 0.1), r"1,000,000,000 links needs about [\d,]+ bytes \(96 a link\), more than"),
    (lambda: lumivex.Backprop([2, 10**6, 10**6, 1]), r"a network of 1,000,003,000,000 links and"),
    (lambda: lumivex.Backprop([2, 10**5, 10**5, 1]), r"10,000,300,000 links and .* more than the library"),
    (lambda: lumivex.SelfOrganizingMap(10**4, 10**3, 10**3, 0.7, 0.01, 1, 1, 1), "more than the library"),
    (lambda: lumivex.BAM(10**5, 10**5), "10,000,000,000 links"),
])
def test_unsound_parameters_are_refused_before_anything_is_built(make, message):
    with pytest.raises(ValueError, match=message):
        make()


def test_sizes_beyond_memory_name_the_bytes():
    # 40,000 x 40,000 links: numbered, but 153 GB, more than any test machine holds.
    with pytest.raises(ValueError, match=r"1,600,120,000 links needs about [\d,]+ bytes .* of memory"):
        lumivex.Backprop([2, 40000, 40000, 1])


@pytest.mark.parametrize("params, message", [
    (dict(learning_rate=-0.5), "learning_rate must be above 0, not -0.5"),
    (dict(momentum=5), "momentum must be from 0 up to but not including 1, not 5.0"),
    (dict(momentum=-3), "momentum must be from 0"),
])
def test_the_estimators_refuse_unsound_rates(params, message):
    with pytest.raises(ValueError, match=message):
        BackpropClassifier(**params).fit(XOR_X, [0, 1, 1, 0])


def test_paths_may_be_pathlike_but_never_hold_nul(tmp_path):
    net = lumivex.Backprop([2, 3, 1], seed=1)
    path = tmp_path / "n.net"
    net.save(path)
    assert lumivex.load(path).weights[0].tolist() == net.weights[0].tolist()
    assert lumivex.info(path)["file"] == str(path)
    lumivex.PatternSet.from_arrays(XOR_X, XOR_Y).save(tmp_path / "s.pat")
    assert len(lumivex.PatternSet.load(tmp_path / "s.pat")) == 4
    # A NUL would open the file named before it.
    for call in (lambda: lumivex.load(str(path) + "\0.bak"), lambda: net.save(str(path) + "\0x"),
                 lambda: lumivex.PatternSet.load(str(tmp_path / "s.pat") + "\0")):
        with pytest.raises(ValueError, match="path holds a NUL character"):
            call()
    with pytest.raises(TypeError, match="path must be a str, bytes or os.PathLike object .* not int"):
        lumivex.load(3)


@pytest.mark.parametrize("call", [
    lambda n: n.predict(XOR_X + 1j),
    lambda n: n.train(XOR_X.astype(complex), XOR_Y),
    lambda n: n.train(XOR_X, XOR_Y + 0j),
    lambda n: lumivex.PatternSet.from_arrays([[1 + 2j, 0]], [[1]]),
])
def test_complex_input_is_refused_not_cut_to_its_real_part(call):
    with pytest.raises(TypeError, match="holds complex numbers"):
        call(lumivex.Backprop([2, 3, 1], seed=1))


@pytest.mark.parametrize("call, message", [
    (lambda: lumivex.Backprop("x"),
     "Backprop.__init__() takes (layers, learning_rate=0.1, momentum=0.6, init='scaled', seed=None), not (str)"),
    (lambda: lumivex.Backprop([2, 1]).predict(X=XOR_X, y=1), "Backprop.predict() takes (X), not (X=ndarray, y=int)"),
    (lambda: lumivex.Backprop([2, 1]).train(1, 2, 3, 4, 5),
     "Backprop.train() takes (patterns, max_epochs=1000, callback=None) or (X, Y, max_epochs=1000, callback=None)"),
    (lambda: lumivex.PatternSet.load(), "PatternSet.load() takes (path), not ()"),
])
def test_argument_mismatches_are_one_sentence(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value).startswith(message) and "\n" not in str(raised.value)


def pattern_bytes(rows):
    """A pattern file's bytes: the count, then each row's counts and values."""
    out = struct.pack("<i", len(rows))
    for inputs, outputs in rows:
        out += struct.pack("<ii", len(inputs), len(outputs)) + struct.pack(f"<{len(inputs) + len(outputs)}d",
                                                                         *inputs, *outputs)
    return out


GOOD_SET = pattern_bytes([([0.5, 1.0], [1.0]), ([0.0, 2.0], [0.0])])


@pytest.mark.parametrize("content, message", [
    (b"", "the file is empty"),
    (struct.pack("<i", -1) + GOOD_SET[4:], r"its pattern count is negative \(-1\)"),
    (GOOD_SET + b"\x00\x01", r"2 bytes follow a pattern set that ends at byte 68 \(two files run together"),
    (GOOD_SET[:-3], r"truncated at byte 65 \(the pattern set needs more bytes than the file holds\)"),
    (None, "it holds a backpropagation network, not a pattern set"),
])
def test_pattern_set_load_is_as_strict_as_the_network_loaders(tmp_path, content, message):
    path = tmp_path / "p.pat"
    if content is None:
        lumivex.Backprop([2, 3, 1], seed=1).save(path)
    else:
        path.write_bytes(content)
    with pytest.raises(lumivex.Error, match=f"Cannot load pattern file {path}: {message}"):
        lumivex.PatternSet.load(path)


def test_a_source_without_a_size_is_read_up_to_the_cap_and_no_further():
    child = run_child("""
        import resource, lumivex
        try:
            lumivex.load("/dev/zero")
        except lumivex.Error as e:
            print(e)
        print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)
    """)
    message, peak_mb = child.stdout.split("\n")[:2]
    assert message == "File /dev/zero is larger than 1073741824 bytes."
    assert int(peak_mb) < 1024 + 200  # the cap, not twice it


def test_a_pattern_file_past_the_cap_is_refused_by_its_size(tmp_path):
    path = tmp_path / "big.pat"
    with open(path, "wb") as f:  # sparse: no block of it is written, or read
        f.truncate((1 << 30) + 1)
    with pytest.raises(lumivex.Error) as raised:
        lumivex.PatternSet.load(path)
    assert str(raised.value) == f"File {path} is larger than 1073741824 bytes (1073741825 bytes)."


def test_a_pattern_file_loads_within_twice_its_size(tmp_path):
    # 40,000 patterns of 64 inputs: 21 MB, read as it goes, every pattern's
    # values held once.
    rng = np.random.default_rng(5)
    lumivex.PatternSet.from_arrays(rng.random((40000, 64)), rng.random((40000, 1))).save(tmp_path / "w.pat")
    # The peak from VmHWM: ru_maxrss keeps the peak of the process that forked the child.
    child = run_child(f"""
        import os, lumivex
        def kib(field):
            with open("/proc/self/status") as f:
                return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))
        before = kib("VmRSS")
        patterns = lumivex.PatternSet.load({str(tmp_path / "w.pat")!r})
        print(len(patterns), (kib("VmHWM") - before) * 1024 / os.path.getsize({str(tmp_path / "w.pat")!r}))
    """)
    count, ratio = child.stdout.split()
    assert count == "40000", child.stderr
    assert float(ratio) < 2.0


def test_predict_and_winners_in_chunks_answer_as_row_by_row():
    rng = np.random.default_rng(3)
    x = rng.normal(size=(40000, 5)) * 3  # more rows than one chunk
    net = lumivex.Backprop([5, 9, 4, 2], seed=2)
    whole = net.predict(x)
    rows = np.vstack([net.predict(x[i:i + 1]) for i in range(0, len(x), 997)])
    assert np.array_equal(whole[::997], rows)
    adaline = lumivex.Adaline(5, 0.1, seed=4)
    signs = adaline.predict(x)
    assert set(np.unique(signs)) == {-1.0, 1.0}
    assert np.array_equal(signs[::997], np.concatenate([adaline.predict(x[i:i + 1]) for i in range(0, len(x), 997)]))
    assert np.array_equal(signs[-3:], np.concatenate([adaline.predict(x[i:i + 1]) for i in (39997, 39998, 39999)]))
    som = lumivex.SelfOrganizingMap(5, 4, 3, 0.7, 0.01, 1, 10, 20, seed=1)
    winners = som.winners(x)
    assert np.array_equal(winners[::997], np.vstack([som.winners(x[i:i + 1]) for i in range(0, len(x), 997)]))


def test_transform_in_chunks_gives_the_distances_of_all_rows_at_once(monkeypatch):
    rng = np.random.default_rng(4)
    x = rng.random((300, 6))
    est = SelfOrganizingMap(rows=4, columns=5, epochs=5, random_state=0).fit(x)
    centers = est.cluster_centers_
    differences = x[:, np.newaxis, :] - centers[np.newaxis, :, :]
    at_once = np.sqrt((differences * differences).sum(axis=2))
    import lumivex.sklearn as module
    monkeypatch.setattr(module, "_TRANSFORM_CHUNK_VALUES", 7 * centers.size)  # 7 rows a chunk
    assert est.transform(x).tobytes() == at_once.tobytes()
