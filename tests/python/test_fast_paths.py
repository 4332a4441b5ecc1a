"""The front's shortcuts for plain calls give what the general code gives."""
import numpy as np
import pytest

from pilquay import _core, _fast_call

S = (0.5, 1.0, 1.0, 2.0)
X = np.ones(3)

CALLS = [
    # (new form?, args, kwargs)
    (True, (S, X), {}),
    (True, (S, X), {"zi": 1.0}),
    (True, (S, X, 1.0, 0), {"threads": 2}),
    (True, (), {"system": S, "X": X, "kernels": "fast"}),
    (True, (S,), {"X": X, "axis": -1}),
    (False, (0.5, 1.0, 1.0, 2.0, X), {"zi": [1.0]}),
    (False, (0.5, 1.0, 1.0, 2.0), {"X": X}),
    (False, (), {"A": 0.5, "B": 1.0, "C": 1.0, "D": 2.0, "X": X, "axis": 0}),
]
REFUSED = [
    (True, (S,), {}),                          # X missing
    (True, (S, X), {"X": X}),                  # X twice
    (True, (S, X), {"speed": 3}),              # no such parameter
    (True, (S, X, None, 0, 5), {}),            # threads is keyword only
]


@pytest.mark.parametrize("new, args, kwargs", CALLS)
def test_the_plain_binder_binds_as_signature_bind(new, args, kwargs):
    signature = _core._NEW if new else _core._OLD
    bound = signature.bind(*args, **kwargs)
    bound.apply_defaults()
    assert _core._plain_binding(signature)(args, kwargs) == dict(bound.arguments)


@pytest.mark.parametrize("new, args, kwargs", REFUSED)
def test_the_plain_binder_leaves_what_signature_bind_refuses_to_it(new, args, kwargs):
    signature = _core._NEW if new else _core._OLD
    assert _core._plain_binding(signature)(args, kwargs) is None
    with pytest.raises(TypeError):
        signature.bind(*args, **kwargs)


def test_axis_moves_that_move_nothing_are_skipped():
    x = np.ones((4, 3))
    assert _core.time_first(x, 0) is x and _core.time_first(x, -2) is x
    assert _core.time_first(x, 1).shape == (3, 4)
    assert _core.time_back(x, 0, 2) is x
    assert _core.time_back(x, -1, 2).shape == (3, 4)


def test_the_environment_is_read_as_os_environ_reads_it(monkeypatch):
    for value in ("4", "", "é"):
        monkeypatch.setenv("PILQUAY_THREADS", value)
        assert _fast_call._getenv("PILQUAY_THREADS") == value
    monkeypatch.delenv("PILQUAY_THREADS")
    assert _fast_call._getenv("PILQUAY_THREADS") is None


def test_finiteness_is_judged_at_every_stride():
    a = np.zeros((6, 4))
    assert _fast_call.all_finite(a, a[::2, ::-1], a.T + 0j, np.zeros(0), np.float64(1.0) * a[0])
    for where in [(0, 0), (5, 3), (3, 1)]:
        b = a.copy()
        b[where] = np.nan
        assert not _fast_call.all_finite(a, b[::1, ::-1])
    c = np.zeros(3, dtype=complex)
    c[2] = complex(0, np.inf)
    assert not _fast_call.all_finite(c)
    assert _fast_call.all_finite(np.array(2.0))
    assert not _fast_call.all_finite(np.array(-np.inf))

