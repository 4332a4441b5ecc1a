"""The error that the Python front raises for an error report of the module,
and the sentences that name the sizes behind each report."""
from __future__ import annotations

import re
import string
from typing import Optional, Sequence

import numpy as np

from ._shapes import host_extents, rows_cols

try:
    # Written by the build from the module's list of errors.
    from ._error_table import ERRORS
except ImportError:
    # A package imported straight from a checkout that was never built: the
    # module's reports still raise PilquayError, without hints.
    ERRORS = {}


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


# Messages that name an operand are printf formats: %s stands for a name.
def _format_pattern(message: str) -> "re.Pattern":
    return re.compile("".join("(.+?)" if part == "%s" else re.escape(part)
                              for part in re.split("(%s)", message)))


_BY_KEY = {(identifier, message): name for name, (identifier, message, _) in ERRORS.items()
           if "%s" not in message}
_BY_FORMAT = {name: (identifier, _format_pattern(message))
              for name, (identifier, message, _) in ERRORS.items() if "%s" in message}


def _size(a: np.ndarray) -> str:
    return "×".join(str(e) for e in host_extents(a))


def counted(k: int, one: str, many: Optional[str] = None) -> str:
    """'1 channel', '3 channels'."""
    return f"{k} {one if k == 1 else (many or one + 's')}"


def error_name(identifier: str, message: str) -> Optional[str]:
    """The stable name of one of the module's error reports in the module's
    table of errors (``"kSquareA"``), found by identifier and message; None
    for a report that the table does not hold."""
    name = _BY_KEY.get((identifier, message))
    if name is not None:
        return name
    for name, (known, pattern) in _BY_FORMAT.items():
        if known == identifier and pattern.fullmatch(message):
            return name
    return None


def is_error(error: PilquayError, name: str) -> bool:
    """True when ``error`` is the report named ``name`` in the table."""
    return error_name(error.identifier, error.message) == name


# The sizes a hint template may name, for an operand M of A, B, C, D, X, ZI:
# {M_size} "2×3", {M_rows} "2 rows", {M_columns} "3 columns",
# {M_channels} "3 channels", {M_states} "2 states"; and {operand_count}.
_OPERANDS = ("A", "B", "C", "D", "X", "ZI")
_SIZE_FIELDS = {
    "size": _size,
    "rows": lambda a: counted(rows_cols(a)[0], "row"),
    "columns": lambda a: counted(rows_cols(a)[1], "column"),
    "channels": lambda a: counted(rows_cols(a)[1], "channel"),
    "states": lambda a: counted(rows_cols(a)[0], "state"),
}


def _field(field: str, operands: Sequence[np.ndarray]) -> Optional[str]:
    if field == "operand_count":
        return str(len(operands))
    operand, _, size = field.partition("_")
    if operand not in _OPERANDS or size not in _SIZE_FIELDS:
        raise KeyError(f"pilquay: the hint field {{{field}}} names no size")
    if len(operands) < len(_OPERANDS):
        # Sizes are named only for a full operand list: with fewer, the
        # positions do not say which operand is which.
        return None
    return _SIZE_FIELDS[size](operands[_OPERANDS.index(operand)])


def hint_for(identifier: str, message: str, operands: Sequence[np.ndarray]) -> Optional[str]:
    """The sentence that names the sizes behind one of the module's error
    reports, from the table's template and the operands as the front passed
    them (A, B, C, D, X, ZI); None for a report without a template, or when
    the template names an operand's size and fewer than six were passed."""
    name = error_name(identifier, message)
    template = ERRORS[name][2] if name is not None else ""
    if not template:
        return None
    values = {}
    for _, field, _, _ in string.Formatter().parse(template):
        if field:
            values[field] = _field(field, operands)
            if values[field] is None:
                return None
    return template.format(**values)
