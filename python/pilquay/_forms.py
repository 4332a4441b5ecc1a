"""The four-matrix call form: ``f(A, B, C, D, ...)`` for ``f(system, ...)``,
on the functions and constructors that take a system first."""
from __future__ import annotations

import functools
import inspect

from ._systems import NAMES


def takes_four_matrices(func):
    """Lets func(system, ...) (or a method's self, system, ...) be called as
    func(A, B, C, D, ...) too, with A, B, C and D by position or by name.

    The four-matrix form is told by its four matrices and X (where func
    takes X) given by position, by four positional arguments and a named X,
    or by a named A, B, C or D. The wrapper keeps func's signature and
    annotations, which ``inspect.signature`` and ``typing.get_type_hints``
    read."""
    signature = inspect.signature(func)
    params = list(signature.parameters.values())
    method = params[0].name == "self"
    after = params[2:] if method else params[1:]   # what follows the system
    old = signature.replace(
        parameters=[inspect.Parameter(k, inspect.Parameter.POSITIONAL_OR_KEYWORD) for k in NAMES]
        + after, return_annotation=inspect.Signature.empty)
    takes_x = "X" in signature.parameters
    first = 5 if takes_x else 4
    lead = 1 if method else 0

    @functools.wraps(func)
    def wrapper(*args, **kwargs):
        given = len(args) - lead
        if (given >= first or any(k in kwargs for k in NAMES)
                or (takes_x and given == first - 1 and "X" in kwargs)):
            bound = old.bind(*args[lead:], **kwargs)
            named = bound.arguments
            system = tuple(named.pop(k) for k in NAMES)
            return func(*args[:lead], system, **named)
        return func(*args, **kwargs)

    return wrapper
