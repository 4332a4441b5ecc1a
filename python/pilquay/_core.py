"""The user-facing front: operands from numpy and scipy, one filter call."""
import numpy as np

from ._call import run
from ._errors import PilquayError


def as_double(value, name):
    """The operand as a float64 or complex128 array: integers, booleans and
    narrower floats become float64 and narrower complex numbers complex128,
    up front, so the module sees only the class it filters."""
    a = np.asarray(value)
    if a.dtype.kind in "biuf":
        return a.astype(np.float64, copy=False)
    if a.dtype.kind == "c":
        return a.astype(np.complex128, copy=False)
    raise TypeError(f"pilquay: {name} must hold numbers, not {a.dtype}")


def system_operands(A, B, C, D):
    """A, B, C and D as host-ready arrays: a scalar is 1x1, a 1-d B a column,
    a 1-d C a row, any other 1-d operand a column."""
    out = []
    for name, value in (("A", A), ("B", B), ("C", C), ("D", D)):
        a = as_double(value, name)
        if a.ndim == 0:
            a = a.reshape(1, 1)
        elif a.ndim == 1:
            a = a.reshape(1, -1) if name == "C" else a.reshape(-1, 1)
        out.append(a)
    return tuple(out)


def channels_of(x):
    """Number of channels of a signal: every column of its samples x rest."""
    return int(np.prod(x.shape[1:], dtype=np.int64)) if x.ndim > 1 else 1


def filter(A, B, C, D, X, zi=None):
    """Runs the state-space filter y[k] = C*z + D*x[k], z <- A*z + B*x[k]
    over every channel of X and returns (Y, zf).

    X holds samples along its first axis; every other index is a channel
    (a 1-d X is one channel). zi holds one column of initial states per
    channel, (n x channels) with n = A.shape[0]; it defaults to zeros. Y has
    X's shape. zf holds the final states: with zi's shape when every operand
    is real, and (n x channels) complex when any is complex. Integer, boolean
    and float32 operands are filtered as float64, complex64 as complex128.
    An error report of the module raises PilquayError."""
    system = system_operands(A, B, C, D)
    x = as_double(X, "X")
    if zi is None:
        z = np.zeros((system[0].shape[0], channels_of(x)))
    else:
        z = as_double(zi, "zi")
    return run(system, x, z)
