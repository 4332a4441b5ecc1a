"""The error that the Python front raises for an error report of the module,
and the sentences that name the sizes behind each report."""
from __future__ import annotations

import math
from typing import Optional, Sequence

import numpy as np

from ._shapes import host_extents, rows_cols


class PilquayError(ValueError):
    """An error report of the module.

    Attributes
    ----------
    identifier : str
        The module's error identifier, as the module gave it.
    message : str
        The module's message, as the module gave it.
    hint : str or None
        A sentence from the Python front that names the sizes involved, or
        None where it has nothing to add.

    ``str(error)`` is the message followed by the hint.

    Examples
    --------
    >>> import numpy as np, pilquay
    >>> try:
    ...     pilquay.filter((np.ones((2, 3)), np.ones(2), np.ones(3), 1.0), np.ones(4))
    ... except pilquay.PilquayError as e:
    ...     print(e.identifier)
    ...     print(e.message)
    ...     print(e.hint)
    vantor:dorvane:VokErr
    pilquay: A must be square.
    A is 2×3.
    """

    def __init__(self, identifier: str, message: str, hint: Optional[str] = None):
        super().__init__(message if hint is None else f"{message} {hint}")
        self.identifier = identifier
        self.message = message
        self.hint = hint

    def with_hint(self, hint: Optional[str]) -> "PilquayError":
        """The same report with ``hint`` in place of this one's."""
        return PilquayError(self.identifier, self.message, hint)

    def __reduce__(self):
        # Workers of a cluster send errors back pickled: rebuild from all three.
        return (PilquayError, (self.identifier, self.message, self.hint))

    def __repr__(self):
        return f"PilquayError({self.identifier!r}, {self.message!r}, {self.hint!r})"


def _size(a: np.ndarray) -> str:
    return "×".join(str(e) for e in host_extents(a))


def counted(k: int, one: str, many: Optional[str] = None) -> str:
    """'1 channel', '3 channels'."""
    return f"{k} {one if k == 1 else (many or one + 's')}"


def hint_for(message: str, operands: Sequence[np.ndarray]) -> Optional[str]:
    """The sentence that names the sizes behind one of the module's messages,
    computed from the operands as the front passed them (A, B, C, D, X, ZI);
    None for a message it does not know."""
    if message == "Incorrect number of inputs.":
        return f"The module takes 6 operands, got {len(operands)}."
    if message == "Too many outputs.":
        return "The module returns at most 2 results."
    if len(operands) < 6:
        return None
    A, B, C, D, X, Z = operands[:6]
    ra, ca = rows_cols(A)
    if message == "Dimensions of X and ZI must match.":
        return (f"X has {counted(rows_cols(X)[1], 'channel')}, "
                f"zi has {counted(rows_cols(Z)[1], 'column')}.")
    if message == "pilquay: length(zi) must be equal to the number of columns of A.":
        return (f"zi has {counted(rows_cols(Z)[0], 'state')} per channel, "
                f"A has {counted(ca, 'column')}.")
    if message == "pilquay: A must be square.":
        return f"A is {_size(A)}."
    if message == "pilquay: D must be one-dimensional.":
        return f"D is {_size(D)}, it must be 1×1."
    if message == "pilquay: A and B must have the same number of rows.":
        return f"A has {counted(ra, 'row')}, B has {counted(rows_cols(B)[0], 'row')}."
    if message in ("pilquay: B must be a column vector.",
                   "pilquay: B must have one column when the system has states."):
        return f"B is {_size(B)}, it must have one column."
    if message in ("pilquay: C must be a row vector.",
                   "pilquay: C must have one row when the system has states."):
        return f"C is {_size(C)}, it must have one row."
    if message == "pilquay: C must have the same number of columns as A.":
        return f"C has {counted(rows_cols(C)[1], 'column')}, A has {counted(ca, 'column')}."
    return None
