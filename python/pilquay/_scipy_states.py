"""The states that ``lfilter`` and ``sosfilt`` start from, as SciPy computes
them: ``lfilter_zi``, ``sosfilt_zi`` and ``lfiltic`` are SciPy's own
functions (a small linear solve or recursion per call, exact as they are),
imported when first called so that importing pilquay does not import
``scipy.signal``."""
from __future__ import annotations

from typing import Optional

import numpy as np
from numpy.typing import ArrayLike


def lfilter_zi(b: ArrayLike, a: ArrayLike) -> np.ndarray:
    """``scipy.signal.lfilter_zi``: the states of ``lfilter(b, a, ...)``
    that a unit step holds still, shape ``(max(len(a), len(b)) - 1,)``;
    times x[0] they start a filter in its steady state for x's first level.

    This is SciPy's own function.

    Examples
    --------
    >>> import pilquay
    >>> from scipy import signal
    >>> b, a = signal.butter(2, 0.25)
    >>> zi = pilquay.lfilter_zi(b, a)
    >>> pilquay.lfilter(b, a, [1.0, 1.0, 1.0], zi=zi)[0]
    array([1., 1., 1.])
    """
    from scipy import signal
    return signal.lfilter_zi(b, a)


def sosfilt_zi(sos: ArrayLike) -> np.ndarray:
    """``scipy.signal.sosfilt_zi``: every section's states that a unit step
    holds still, shape ``(sections, 2)``, each section from the level the
    sections before it pass on.

    This is SciPy's own function.

    Examples
    --------
    >>> import pilquay
    >>> from scipy import signal
    >>> sos = signal.butter(4, 0.25, output="sos")
    >>> y, zf = pilquay.sosfilt(sos, [2.0, 2.0], zi=2.0 * pilquay.sosfilt_zi(sos))
    >>> bool(abs(y - 2.0).max() < 1e-14), zf.shape
    (True, (2, 2))
    """
    from scipy import signal
    return signal.sosfilt_zi(sos)


def lfiltic(b: ArrayLike, a: ArrayLike, y: ArrayLike, x: Optional[ArrayLike] = None) -> np.ndarray:
    """``scipy.signal.lfiltic``: the ``lfilter`` states that past outputs y
    (newest first) and past inputs x (newest first, zeros when None) leave.

    This is SciPy's own function.

    Examples
    --------
    >>> import pilquay
    >>> pilquay.lfiltic([1.0], [1.0, -0.5], [2.0])
    array([1.])
    """
    from scipy import signal
    return signal.lfiltic(b, a, y, x)


__all__ = ["lfiltic", "lfilter_zi", "sosfilt_zi"]
