"""How the functions that take a system first are called: the four-matrix
form ``f(A, B, C, D, ...)`` for ``f(system, ...)``, and everything after the
signal by keyword only, so that no argument is read in another function's
order."""
from __future__ import annotations

import functools
import inspect

from ._systems import NAMES, Matrices

_POSITIONAL = inspect.Parameter.POSITIONAL_OR_KEYWORD
_KEYWORD = inspect.Parameter.KEYWORD_ONLY
_NAMED = frozenset(NAMES)


def _listed(names):
    return names[0] if len(names) == 1 else ", ".join(names[:-1]) + " and " + names[-1]


def positional_refusal(name, positional, keywords, given, three_like_lfilter=False):
    """The TypeError for a call that gives more arguments by position than
    name(positional..., *, keywords...) takes: lfilter's order puts the
    axis right after the signal, so an argument there by position means
    different things to a SciPy user and to us. three_like_lfilter: the
    call may be lfilter's own name(b, a, x), which it points to."""
    example = ", ".join(list(positional) + [f"{k}=..." for k in keywords])
    lfilter = (f". A transfer function's {name}(b, a, x) is pilquay.lfilter(b, a, x), or "
               f"{name}(scipy.signal.dlti(b, a, dt=1), x)") if three_like_lfilter else ""
    return TypeError(
        f"pilquay: {name} takes {_listed(keywords)} by keyword only, as in {name}({example}); "
        f"it was given {given} arguments by position. scipy.signal.lfilter's order, "
        f"lfilter(b, a, x, axis=-1, zi=None), takes the axis right after the signal and "
        f"zi after it: name them{lfilter}")


def _shape_of(func):
    """func's name as a caller writes it, whether it is a method, and the
    names of its positional and of its keyword-only parameters (self
    left out)."""
    params = list(inspect.signature(func).parameters.values())
    method = params[0].name == "self"
    ours = params[1:] if method else params
    name = func.__qualname__.split(".")[0] if method else func.__name__
    return (name, method, [p.name for p in ours if p.kind is _POSITIONAL],
            [p.name for p in ours if p.kind is _KEYWORD])


def keyword_only_after_positionals(func):
    """Refuses a call to func that gives a keyword-only argument by
    position, with positional_refusal's message rather than Python's."""
    name, method, positional, keywords = _shape_of(func)
    lead = 1 if method else 0

    @functools.wraps(func)
    def wrapper(*args, **kwargs):
        if len(args) - lead > len(positional):
            raise positional_refusal(name, positional, keywords, len(args) - lead)
        return func(*args, **kwargs)

    return wrapper


def takes_four_matrices(func):
    """Lets func(system, ...) (or a method's self, system, ...) be called as
    func(A, B, C, D, ...) too, with A, B, C and D by position or by name;
    in both forms a keyword-only argument given by position is refused
    (positional_refusal).

    The four-matrix form is told by its four matrices and X (where func
    takes X) given by position, by four positional arguments and a named X,
    or by a named A, B, C or D. The wrapper keeps func's signature and
    annotations, which ``inspect.signature`` and ``typing.get_type_hints``
    read."""
    signature = inspect.signature(func)
    name, method, positional, keywords = _shape_of(func)
    params = list(signature.parameters.values())
    after = params[2:] if method else params[1:]   # what follows the system
    old = signature.replace(
        parameters=[inspect.Parameter(k, _POSITIONAL) for k in NAMES] + after,
        return_annotation=inspect.Signature.empty)
    takes_x = "X" in signature.parameters
    first = len(NAMES) + len(positional) - 1   # A, B, C, D and what follows by position
    spelled = list(NAMES) + positional[1:]
    lead = 1 if method else 0

    @functools.wraps(func)
    def wrapper(*args, **kwargs):
        given = len(args) - lead
        four = (given >= first or (kwargs and not _NAMED.isdisjoint(kwargs))
                or (takes_x and given == first - 1 and "X" in kwargs))
        if given > (first if four else len(positional)):
            raise positional_refusal(name, spelled if four else positional, keywords, given,
                                     takes_x and not four and given == 3)
        if four:
            bound = old.bind(*args[lead:], **kwargs)
            named = bound.arguments
            system = Matrices(named.pop(k) for k in NAMES)
            return func(*args[:lead], system, **named)
        return func(*args, **kwargs)

    return wrapper
