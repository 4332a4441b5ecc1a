"""The front's shortcuts for plain calls give what the general code gives."""
import numpy as np

from pilquay import _call


def test_finiteness_is_judged_at_every_stride():
    a = np.zeros((6, 4))
    assert _call.all_finite(a, a[::2, ::-1], a.T + 0j, np.zeros(0), np.float64(1.0) * a[0])
    for where in [(0, 0), (5, 3), (3, 1)]:
        b = a.copy()
        b[where] = np.nan
        assert not _call.all_finite(a, b[::1, ::-1])
        assert not _call.all_finite(b) and not _call.all_finite(b.T)
    long = np.zeros((3, 700))
    long[2, 699] = -np.inf   # past the first run that one pass reads
    assert not _call.all_finite(long) and not _call.all_finite(long[:, ::3])
    c = np.zeros(3, dtype=complex)
    c[2] = complex(0, np.inf)
    assert not _call.all_finite(c)
    assert _call.all_finite(np.array(2.0))
    assert not _call.all_finite(np.array(-np.inf))

