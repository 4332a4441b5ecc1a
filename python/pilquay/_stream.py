"""Filtering a signal block by block, with the final states of one block as
the initial states of the next."""
from __future__ import annotations

import inspect
from typing import Optional

import numpy as np
from numpy.typing import ArrayLike

from ._call import run
from ._core import (System, as_double, bind_forms, channels_of, initial_states,
                    run_checked, state_count, system_operands)
from ._errors import PilquayError, counted, hint_for, is_error, rows_cols


def _new_form(system: System, zi: Optional[ArrayLike] = None, complex: bool = False):
    pass


def _old_form(A, B, C, D, zi=None, complex=False):
    pass


_NEW = inspect.signature(_new_form)
_OLD = inspect.signature(_old_form)


class StreamFilter:
    """A filter over successive row blocks of one signal.

    ``StreamFilter(system, zi=None, complex=False)``, or with the four
    matrices spelled out, ``StreamFilter(A, B, C, D, zi=None, complex=False)``.
    ``process(block)`` filters the next block of samples (rows; every other
    index a channel, as for ``filter``) and returns its output. Each channel's
    recursion continues from the states that the previous block left, so any
    split of a signal, blocks of one row and empty blocks included, gives the
    outputs and final states of one ``filter`` call over the whole signal, bit
    for bit. ``zf`` holds the states after the last block.

    Parameters
    ----------
    system : tuple (A, B, C, D) or scipy.signal system
        As for ``filter``.
    zi : array_like, optional
        Initial states, as for ``filter``: None for zeros, a scalar or an
        n-vector for every channel, or a full zi of one column per channel.
        The first block fixes the channel count.
    complex : bool, optional
        Filter every block as complex from the first on (see below).

    Raises
    ------
    PilquayError
        At construction, when the module refuses the system's shapes or
        zi's number of states; the checks are the module's own, run on a
        signal without samples.
    TypeError
        For an operand that holds no numbers, or a system of another kind.

    Notes
    -----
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
    blocks as complex too, as one call filters their rows.

    Examples
    --------
    >>> import numpy as np, pilquay
    >>> stream = pilquay.StreamFilter((0.5, 1.0, 1.0, 2.0), zi=1.0)
    >>> stream.process([1.0])
    array([3.])
    >>> stream.process([0.0, 0.0])
    array([1.5 , 0.75])
    >>> stream.zf, stream.rows
    (array(0.375), 3)
    """

    def __init__(self, *args, **kwargs):
        system, a = bind_forms(_NEW, _OLD, args, kwargs)
        self._system = system_operands(*system)
        self._states = state_count(self._system)
        self._zi = None if a["zi"] is None else as_double(a["zi"], "zi")
        self._z = None
        self._channels = None
        self._x_complex = bool(a["complex"])
        self._rows = 0
        self._finite = all(np.isfinite(m).all() for m in self._system) and (
            self._zi is None or bool(np.isfinite(self._zi).all()))
        # The module's shape checks, now: one channel without samples, with
        # as many states as zi gives every channel.
        rows = self._states if self._zi is None or self._zi.ndim == 0 else self._zi.shape[0]
        run_checked(self._system, np.zeros((0, 1)), np.zeros((rows, 1)))

    @property
    def zf(self) -> Optional[np.ndarray]:
        """States after the last block (zi as given before the first block;
        None while neither zi nor a block has given any)."""
        if self._z is None:
            return None if self._zi is None else self._zi.copy()
        return self._z.copy()

    @property
    def rows(self) -> int:
        """Number of samples filtered so far."""
        return self._rows

    def process(self, block: ArrayLike) -> np.ndarray:
        """Filters the next block of the signal and returns its output.

        Parameters
        ----------
        block : array_like
            The next samples: rows are samples, every index of the further
            axes a channel, with the same channels as every earlier block
            (a 1-d block is one channel). An empty block is allowed.

        Returns
        -------
        y : ndarray
            The block's output, with the block's shape: complex128 once the
            stream is complex, else float64.

        Raises
        ------
        PilquayError
            When the block's channel count differs from the stream's (or, on
            the first block, from zi's); the stream is left as it was.
        ValueError
            For a complex block after real ones, when the outputs already
            returned would differ from one call (see the class notes); the
            stream is left as it was.
        """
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
        channels = channels_of(x)
        z = self._z
        if z is None:
            z = initial_states(self._system, self._zi, channels)
        try:
            y, zf = run(self._system, x, z)
        except PilquayError as e:
            raise e.with_hint(self._hint(e, x, z)) from None
        if not self._x_complex and not switching and self._finite:
            self._finite = bool(np.isfinite(x).all() and np.isfinite(y).all()
                                and np.isfinite(zf).all())
        self._x_complex = self._x_complex or switching
        self._z = zf
        self._channels = channels
        self._rows += x.shape[0] if x.ndim else 1
        return y

    def _hint(self, error, x, z):
        if is_error(error, "kColumnsOfXAndZI"):
            channels = channels_of(x)
            if self._channels is not None:
                return (f"The stream has {counted(self._channels, 'channel')}, "
                        f"this block has {channels}.")
            return (f"The stream's zi has {counted(rows_cols(z)[1], 'column')}, "
                    f"this block has {counted(channels, 'channel')}.")
        return hint_for(error.identifier, error.message, self._system + (x, z))


StreamFilter.__init__.__signature__ = inspect.Signature(
    [inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
    + list(_NEW.parameters.values()))
