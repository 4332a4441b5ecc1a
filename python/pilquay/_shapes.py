"""The extents the module sees of a numpy operand, and the row and column
counts it takes from them, as the call path and the error hints count them."""
from __future__ import annotations

import numpy as np


def host_extents(a: np.ndarray) -> tuple:
    """The extents the module sees: a scalar is 1x1, a 1-d array a column
    (the host takes at least two extents; the package's one statement of
    that rule, which system_operands and the error hints follow)."""
    if a.ndim == 0:
        return (1, 1)
    if a.ndim == 1:
        return (a.shape[0], 1)
    return a.shape


def rows_cols(a: np.ndarray) -> tuple:
    """The module's row count and column count (the product of all further
    extents), as exact integers."""
    e = host_extents(a)
    cols = 1
    for extent in e[1:]:
        cols *= extent
    return e[0], cols
