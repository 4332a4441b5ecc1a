"""The environment variables that choose a call's options when the call
leaves them to it: a value that cannot be used is refused in words that
name the variable, before any work."""
from __future__ import annotations

import os

#: The variables and what each takes.
VARIABLES = {
    "PILQUAY_THREADS": "a positive whole number",
    "PILQUAY_KERNELS": "'fast' or 'reference'",
}


def check_environment(threads, kernels):
    """Refuses PILQUAY_THREADS (when threads is None) or PILQUAY_KERNELS
    (when kernels is None) set to a value that the call could not use."""
    if threads is None:
        text = os.environ.get("PILQUAY_THREADS")
        if text:
            try:
                ok = int(text) >= 1
            except ValueError:
                ok = False
            if not ok:
                raise ValueError(f"pilquay: the environment variable PILQUAY_THREADS must be "
                                 f"{VARIABLES['PILQUAY_THREADS']}, not {text!r}")
    if kernels is None:
        text = os.environ.get("PILQUAY_KERNELS")
        if text and text not in ("fast", "reference"):
            raise ValueError(f"pilquay: the environment variable PILQUAY_KERNELS must be "
                             f"{VARIABLES['PILQUAY_KERNELS']}, not {text!r}")
