"""StreamFilter for lfilter's (b, a) and sosfilt's sections: blocks carried
by _carried_calls, with lfilter's and sosfilt's zi, zf and dtypes."""
from __future__ import annotations

from typing import Optional

import numpy as np
from numpy.typing import ArrayLike

from ._carried_calls import carried_kind
from ._conventions import time_axis
from ._errors import counted
from ._stream_filter import StreamFilter


class CarriedStream(StreamFilter):
    """A StreamFilter of ``(b, a)`` or ``sos``: every block is an ``lfilter``
    or ``sosfilt`` call from what the blocks before it left (see
    StreamFilter)."""

    def __init__(self, system, *, zi: Optional[ArrayLike] = None, axis: int = -1,
                 complex: Optional[bool] = None) -> None:
        self._kind = carried_kind(system)
        if isinstance(axis, bool) or not isinstance(axis, (int, np.integer)):
            time_axis(axis, 1)  # raises its TypeError
        self._axis = int(axis)
        self._complex = bool(complex)   # None: the first block fixes the dtype
        self.reset(zi)

    def reset(self, zi: Optional[ArrayLike] = None) -> None:
        self._zi = None if zi is None else np.array(zi)
        self._carry = None
        self._dtype = None
        self._block_axis = None
        self._rows = 0

    @property
    def zf(self) -> Optional[np.ndarray]:
        if self._carry is None:
            return None if self._zi is None else self._zi.copy()
        return np.array(self._kind.final(self._carry, self._block_axis))

    def __repr__(self) -> str:
        done = ("no block yet" if self._carry is None else
                f"{counted(self._rows, 'sample')} in {self._dtype} so far")
        return f"<StreamFilter of {self._kind!r}, axis {self._axis}: {done}>"

    def process(self, block: ArrayLike) -> np.ndarray:
        x = np.asarray(block)
        axis = time_axis(self._axis, x.ndim) if self._block_axis is None else self._block_axis
        carry, dtype = self._carry, self._dtype
        if carry is None:
            dtype = self._kind.dtype(x, self._zi)
            if self._complex:
                dtype = np.result_type(dtype, np.complex64)
            carry = self._kind.start(self._zi, x.shape, axis, dtype)
        elif np.result_type(dtype, x) != dtype:
            raise ValueError(
                f"pilquay: the stream filters in {dtype}, fixed by its first block; one call "
                f"over a signal with this {x.dtype} block would have filtered every sample in "
                f"{np.result_type(dtype, x)}: cast the block, or create the stream with "
                "complex=True for a signal that turns complex")
        if x.shape[axis] == 0:
            y = np.zeros(x.shape, dtype)
        else:
            y, carry = self._kind.step(carry, x, axis)
        self._carry, self._dtype, self._block_axis = carry, dtype, axis
        self._rows += x.shape[axis]
        return y
