"""Filtering a signal block by block, with the final states of one block as
the initial states of the next."""
from __future__ import annotations

import math
from typing import Optional, overload

import numpy as np
from numpy.typing import ArrayLike

from ._call import all_finite, hold, run
from ._conventions import (StatesShapeError, as_double, channels_of, final_states, fits_states,
                           initial_states, states_shape, time_axis, time_back, time_first)
from ._core import check_system
from ._errors import PilquayError, counted, hint_for, is_error
from ._forms import takes_four_matrices
from ._systems import (System, is_transfer_function, state_count, states_refusal, system_from,
                       system_operands)


class StreamFilter:
    """A filter over successive blocks of one signal, its samples along
    ``axis`` (the last by default, as in ``scipy.signal.lfilter``).

    ``StreamFilter(system, *, zi=None, axis=-1, complex=None)``, or with
    the four matrices spelled out, ``StreamFilter(A, B, C, D, zi=None, ...)``,
    every argument after the system by name.
    ``process(block)`` filters the next block of samples (along ``axis``;
    every index of the other axes a channel, as for ``filter``) and returns
    its output. Each channel's recursion continues from the states that the
    previous block left, so any split of a signal, blocks of one sample and
    empty blocks included, gives the outputs and final states of one
    ``filter`` call over the whole signal, bit for bit. ``zf`` holds the
    states after the last block, laid out as ``filter``'s zf.

    Parameters
    ----------
    system : tuple or scipy.signal system
        As for ``filter``; or lfilter's ``(b, a)`` (a tuple of two) or
        sosfilt's sections (an ndarray of shape (sections, 6)), whose
        blocks are ``lfilter`` or ``sosfilt`` calls with their zi, zf and
        dtypes, one call's bits however the signal is cut (an FIR filter
        carries its last len(b) - 1 samples; see docs/python.md).
    zi : array_like, optional, keyword only
        Initial states, as for ``filter``: the first block's number of
        dimensions, n along the time axis, every other extent the block's
        or 1 (``(n, 1)`` for every channel of ``(samples, channels)``
        blocks along ``axis=0``); None for zeros. The first block fixes
        the channels. None for a transfer function or zeros/poles/gain, as
        for ``filter``.
    axis : int, optional, keyword only
        The blocks' time axis; the last (-1) by default.
    complex : bool or None, optional, keyword only
        The blocks' kind, where the caller knows it: True filters every
        block as complex from the first on, False takes real blocks only
        (a complex one is refused). None (the default): the blocks may turn
        complex part-way (see below).

    Raises
    ------
    PilquayError
        At construction, when the module refuses the system's shapes; the
        checks are the module's own, run on a signal without samples.
    ValueError
        At construction, for a zi without n states along a negative
        ``axis`` or a zi with a transfer function or zeros/poles/gain
        system, or for ``PILQUAY_THREADS`` or ``PILQUAY_KERNELS``
        set to a value that cannot be used (the message names the variable;
        every block's call reads them, as ``filter``'s does).
    TypeError
        For an argument after the system given by position, an operand that
        holds no numbers, a system of another kind, or an ``axis`` that is
        not an integer.

    See Also
    --------
    filter : the whole signal in one call.
    scipy.signal.lfilter : ``zi`` and ``zf`` carry a stream the same way.
    scipy.signal.sosfilt, scipy.signal.dlsim : the recursions of other
        system forms.

    Notes
    -----
    The recursion and its operation order are ``filter``'s, so the blocks'
    outputs are the bits of one call.

    A signal whose blocks are complex from some block on is, as one call, a
    complex signal from its first sample. The complex arithmetic on samples
    whose imaginary parts are +0 gives the same bits as the real arithmetic
    the earlier blocks ran through, as long as every value of those samples
    (inputs, outputs, states, system) is finite and the system has states:
    products by the +0 imaginary parts then give zeros that vanish in the
    +0-started sums. With an infinity or NaN (which +0 times turns into
    NaN), or without states (whose outputs are bare products and keep the
    sign of a zero), it does not, and the outputs already returned would
    differ from one call; ``process`` then refuses the complex block. Pass
    ``complex=True`` to filter every block as complex from the start, or
    ``complex=False`` for real blocks only, which spares the stream the
    finiteness it otherwise reads in every real block. Once
    complex, a stream filters later real blocks as complex too, as one call
    filters their samples.

    Examples
    --------
    >>> import numpy as np, pilquay
    >>> stream = pilquay.StreamFilter((0.5, 1.0, 1.0, 2.0), zi=[1.0])
    >>> stream.process([1.0])
    array([3.])
    >>> stream.process([0.0, 0.0])
    array([1.5 , 0.75])
    >>> stream.zf, stream.rows
    (array([0.375]), 3)
    >>> stream
    <StreamFilter of 1 state, axis -1, real: 3 samples of 1 channel so far>
    >>> stream.reset()
    >>> stream.process([1.0])
    array([2.])
    """

    def __new__(cls, *args, **kwargs):
        # lfilter's (b, a) and sosfilt's sections stream as those calls.
        if cls is StreamFilter and len(args) == 1 and not {"A", "B", "C", "D"} & set(kwargs):
            from ._carried_calls import is_carried
            if is_carried(args[0]):
                from ._carried_stream import CarriedStream
                return object.__new__(CarriedStream)
        return object.__new__(cls)

    @overload
    def __init__(self, system: System, *, zi: Optional[ArrayLike] = None, axis: int = -1,
                 complex: Optional[bool] = None) -> None: ...

    @overload
    def __init__(self, A: ArrayLike, B: ArrayLike, C: ArrayLike, D: ArrayLike, *,
                 zi: Optional[ArrayLike] = None, axis: int = -1,
                 complex: Optional[bool] = None) -> None: ...

    @takes_four_matrices
    def __init__(self, system: System, *, zi: Optional[ArrayLike] = None, axis: int = -1,
                 complex: Optional[bool] = None) -> None:
        self._transfer_function = is_transfer_function(system)
        # A copy: the stream checks the system once, and its blocks see the
        # system it checked whatever later happens to the caller's arrays.
        self._system = tuple(m.copy() for m in system_operands(*system_from(system)))
        self._states = state_count(self._system)
        if isinstance(axis, bool) or not isinstance(axis, (int, np.integer)):
            time_axis(axis, 1)  # raises its TypeError
        self._axis = int(axis)
        self._complex = None if complex is None else bool(complex)
        # The module's shape checks, now: one channel without samples.
        check_system(self._system)
        self._held = hold(self._system)  # host arrays for every block
        self.reset(zi)

    def reset(self, zi: Optional[ArrayLike] = None) -> None:
        """Starts the stream over from the states zi (None: zeros), with the
        same system, axis and ``complex`` setting; the next block fixes the
        channels again.

        Raises
        ------
        ValueError
            For a zi without n states along a negative ``axis``, or any zi
            for a transfer function or zeros/poles/gain; the stream is then
            left as it was.
        """
        if zi is not None and self._transfer_function:
            raise states_refusal("a zi")
        z = None if zi is None else as_double(zi, "zi")
        if z is not None and self._axis < 0 and not (
                -self._axis <= z.ndim and z.shape[self._axis] == self._states):
            # No block could take it: zi has the blocks' dimensions, with
            # the states along the stream's axis, which a negative axis
            # finds in zi before the first block.
            raise StatesShapeError(
                f"pilquay: zi has shape {z.shape}; with axis={self._axis}, zi must have the "
                f"signal's number of dimensions with the {self._states} states along that "
                f"axis: the signal's shape with the time axis replaced by {self._states}, "
                f"with extents of 1 for the same states in every channel")
        self._zi = z
        self._z = None
        self._layout = None   # the first block's channel extents, time axis and dimensions
        self._channels = None
        self._first_samples = None   # the first block's extent along the time axis
        self._x_complex = self._complex is True
        self._rows = 0
        # Whether every value so far is finite, tracked only while a complex
        # block may still come after real ones (see process).
        self._finite = self._complex is None and all_finite(*self._system) and (
            z is None or all_finite(z))

    @property
    def zf(self) -> Optional[np.ndarray]:
        """States after the last block, laid out as ``filter``'s zf for the
        first block's shape (zi as given before the first block; None while
        neither zi nor a block has given any)."""
        if self._z is None:
            return None if self._zi is None else self._zi.copy()
        return final_states(self._z, *self._layout).copy()

    @property
    def rows(self) -> int:
        """Number of samples filtered so far (per channel)."""
        return self._rows

    def __repr__(self) -> str:
        done = ("no block yet" if self._channels is None else
                f"{counted(self._rows, 'sample')} of {counted(self._channels, 'channel')} so far")
        return (f"<StreamFilter of {counted(self._states, 'state')}, axis {self._axis}, "
                f"{'complex' if self._x_complex else 'real'}: {done}>")

    def process(self, block: ArrayLike) -> np.ndarray:
        """Filters the next block of the signal and returns its output.

        Parameters
        ----------
        block : array_like
            The next samples along the stream's ``axis``, every index of the
            other axes a channel, with the same channels as every earlier
            block (a 1-d block is one channel). An empty block is allowed.

        Returns
        -------
        y : ndarray
            The block's output, with the block's shape: complex128 once the
            stream is complex, else float64.

        Raises
        ------
        PilquayError
            When the block's channel count differs from the stream's (with
            the same samples as the first block, the hint names the other
            axis the block may hold its samples along); the stream is left
            as it was.
        ValueError
            On the first block, for a zi of another shape (the message names
            both, and the other axis where zi fits the block along it); for
            a complex block after real ones, when the outputs already
            returned would differ from one call (see the class notes), or
            in a stream made with ``complex=False``. The stream is left as
            it was.
        numpy.AxisError
            For a block that lacks the stream's axis.
        """
        x = as_double(block, "block")
        if self._x_complex:
            # Once complex, the signal stays complex: a real block takes the
            # complex-input arithmetic, as its samples would in one call.
            x = x.astype(np.complex128, copy=False)
        switching = not self._x_complex and x.dtype.kind == "c"
        if switching and self._complex is False:
            raise ValueError("pilquay: a complex block in a stream made with complex=False "
                             "(real blocks only); make it with complex=True, or without "
                             "complex for a signal that may turn complex")
        if switching and self._rows > 0 and not (self._finite and self._states > 0):
            raise ValueError(
                "pilquay: a complex block after real ones would change the bits of "
                "outputs already returned (non-finite values, or a system without "
                "states); create the stream with complex=True")
        layout = self._layout
        axis = layout[1] if layout is not None and layout[2] == x.ndim else \
            time_axis(self._axis, x.ndim)
        xt = time_first(x, axis)
        z = self._z
        if z is None:
            try:
                z = initial_states(self._zi, x.shape, axis, self._states, self._axis, "block")
            except StatesShapeError as e:
                raise StatesShapeError(f"{e}{self._zi_on_other_axis(x.shape, axis)}") from None
        # A non-finite x[k] makes y[k] = s + D·x[k] non-finite (D·x[k] is an
        # infinity or NaN, 0·inf included, and so is a sum with one), so Y
        # and zf show every value that a later complex block would judge by.
        try:
            y, zf = run(self._system, xt, z, held=self._held)
        except PilquayError as e:
            raise e.with_hint(self._hint(e, xt, z, x.shape, axis)) from None
        if self._finite and not self._x_complex and not switching:
            self._finite = all_finite(y, zf)
        self._x_complex = self._x_complex or switching
        if self._layout is None:
            self._layout = (xt.shape[1:], axis, x.ndim)
        self._z = zf if zf.shape == z.shape else zf.reshape(z.shape, order="F")
        if self._channels is None:
            self._channels = channels_of(xt)   # the module refuses any other count
            self._first_samples = xt.shape[0] if x.ndim else 1
        self._rows += xt.shape[0] if x.ndim else 1
        return time_back(y, axis, x.ndim)

    def _hint(self, error, x, z, shape, axis):
        if is_error(error, "kColumnsOfXAndZI"):
            # A later block: the first one fixed the channels. As many
            # samples as the first one with other channels is what blocks
            # cut along the other axis give.
            other = self._other_axis(shape, axis) if x.shape[0] == self._first_samples else ""
            return (f"The stream has {counted(self._channels, 'channel')}, this block has "
                    f"{channels_of(x)}.{other}")
        return hint_for(error.identifier, error.message, self._system + (x, z))

    def _zi_on_other_axis(self, shape, axis):
        """For a first block that zi does not fit but would with the samples
        along its other axis: the sentence that says so."""
        if len(shape) < 2:
            return ""
        other = len(shape) - 1 if axis == 0 else 0
        fits = fits_states(self._zi.shape, states_shape(shape, other, self._states), other)
        return f".{self._other_axis(shape, axis)}" if fits else ""

    def _other_axis(self, shape, axis):
        """A sentence for a block that the stream's axis may read wrongly:
        how it reads the block, and the stream for its samples along the
        first (or, for a time axis first, the last) of its other axes."""
        if len(shape) < 2:
            return ""
        other = len(shape) - 1 if axis == 0 else 0
        channels = math.prod(shape[:axis] + shape[axis + 1:])
        return (f" Along axis={self._axis} this block of shape {tuple(shape)} holds "
                f"{counted(channels, 'channel')} of {counted(shape[axis], 'sample')}; "
                f"for samples along axis {other}, make the stream with axis={other}.")
