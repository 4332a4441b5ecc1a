"""Filtering a signal block by block, with the final states of one block as
the initial states of the next."""
import numpy as np

from ._call import run
from ._core import as_double, channels_of, system_operands


class StreamFilter:
    """A filter over successive row blocks of one signal.

    ``process(block)`` filters the next block of samples (rows; every other
    index a channel, as for ``filter``) and returns its output. Each channel's
    recursion continues from the states that the previous block left, so any
    split of a signal, blocks of one row and empty blocks included, gives the
    outputs and final states of one ``filter`` call over the whole signal, bit
    for bit. ``zf`` holds the states after the last block.

    A signal whose blocks are complex from some block on is, as one call, a
    complex signal from its first row. The complex arithmetic on rows whose
    imaginary parts are +0 gives the same bits as the real arithmetic the
    earlier blocks ran through, as long as every value of those rows (inputs,
    outputs, states, system) is finite and the system has states: products by
    the +0 imaginary parts then give zeros that vanish in the +0-started sums.
    With an infinity or NaN (which +0 times turns into NaN), or without states
    (whose outputs are bare products and keep the sign of a zero), it does not,
    and the outputs already returned would differ from one call; ``process``
    then refuses the complex block. Pass ``complex=True`` to filter every block
    as complex from the start. Once complex, a stream filters later real
    blocks as complex too, as one call filters their rows."""

    def __init__(self, A, B, C, D, zi=None, complex=False):
        self._system = system_operands(A, B, C, D)
        self._states = self._system[0].shape[0]
        self._z = None if zi is None else as_double(zi, "zi")
        self._x_complex = bool(complex)
        self._rows = 0
        self._finite = all(np.isfinite(a).all() for a in self._system) and (
            self._z is None or bool(np.isfinite(self._z).all()))

    @property
    def zf(self):
        """States after the last block (the initial states before the first;
        None while neither zi nor a block has fixed the channel count)."""
        return None if self._z is None else self._z.copy()

    @property
    def rows(self):
        """Number of samples filtered so far."""
        return self._rows

    def process(self, block):
        x = as_double(block, "block")
        if self._x_complex:
            # Once complex, the signal stays complex: a real block takes the
            # complex-input arithmetic, as its rows would in one call.
            x = x.astype(np.complex128, copy=False)
        switching = x.dtype == np.complex128 and not self._x_complex
        if switching and self._rows > 0 and not (self._finite and self._states > 0):
            raise ValueError(
                "pilquay: a complex block after real ones would change the bits of "
                "outputs already returned (non-finite values, or a system without "
                "states); create the stream with complex=True")
        z = self._z
        if z is None:
            z = np.zeros((self._states, channels_of(x)))
        y, zf = run(self._system, x, z)
        if not self._x_complex and not switching and self._finite:
            self._finite = bool(np.isfinite(x).all() and np.isfinite(y).all()
                                and np.isfinite(zf).all())
        self._x_complex = self._x_complex or switching
        self._z = zf
        self._rows += x.shape[0] if x.ndim else 1
        return y
