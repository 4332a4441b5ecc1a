"""Systems run one after another on one signal: the first takes X, each
next one the output of the one before, every one from its own states.

This is the one place that says how a cascade runs. Each system is one
module call over the whole signal, so the results are by definition the
bits of the systems run one by one through the module; a planner that
cuts the signal into tiles and runs every system on a tile before the next
tile (each system's final states the next tile's initial ones) gives the
same bits, and takes this over without a change to its callers."""
from __future__ import annotations

from ._conventions import final_states
from ._core import run_checked


def run_cascade(systems, x, states, threads=None):
    """Runs ``systems`` (each from system_operands) one after another on x
    (time first: samples, *channels; float64 or complex128), system s from
    ``states[s]`` (its n_s states first: n_s, *channels). Returns Y (x's
    shape) and the final states of every system, each shaped as its initial
    ones."""
    y = x
    finals = []
    for system, z in zip(systems, states):
        y, zf = run_checked(system, y, z, threads)
        finals.append(final_states(zf, x.shape[1:], 0, x.ndim))
    return y, finals
