"""Systems run one after another on one signal: the first takes X, each
next one the output of the one before, every one from its own states.

This is the one place that says how a cascade runs. The bits are by
definition those of the systems run one by one through the module, each
over the whole signal. Two or more real two-state sections on a real
signal go through the front's section pipeline instead: it steps all the
sections of a channel side by side, each with the module's own operations,
and gives exactly those bits (its suite proves it); the front runs blocks
of channels on its threads, by the rule of its other calls. One section
alone keeps a register's lanes mostly idle there, where the module fills
them with channels. Everything else is one module call per system over the
whole signal. A planner that cuts the signal into tiles and runs every
system on a tile before the next tile (each system's final states the next
tile's initial ones) gives the same bits too, and takes this over without
a change to its callers."""
from __future__ import annotations

import numpy as np

from ._call import _threads, binding
from ._conventions import channels_of, final_states
from ._core import run_checked

_SECTION_SHAPES = ((2, 2), (2, 1), (1, 2), (1, 1))


def _real_sections(systems, x, states):
    """True when there are two or more systems, every one a real two-state
    section, and x and the states are real: the section pipeline's case."""
    return len(systems) > 1 and x.dtype == np.float64 and all(z.dtype == np.float64 for z in states) and all(
        tuple(m.shape for m in system) == _SECTION_SHAPES and
        all(m.dtype == np.float64 for m in system) for system in systems)


def _run_pipeline(systems, x, states, threads):
    """The sections on every channel of x, in one call into the front,
    which splits the channels over its threads."""
    samples, rest = x.shape[0], x.shape[1:]
    count = channels_of(x) if x.ndim > 1 else 1
    # The channels' samples in rows: no copy for a signal whose channels are
    # contiguous already (scipy's layout along the last axis, or columns).
    rows = np.ascontiguousarray(x.reshape(samples, count).T)
    coefficients = np.concatenate([np.concatenate([m.ravel(order="F") for m in system])
                                   for system in systems])
    # Channel c's states, section after section: z[c] is (sections, 2).
    z = np.empty((count, len(systems), 2))
    for s, zs in enumerate(states):
        z[:, s, :] = zs.reshape(2, count).T
    y = binding().run_sections(coefficients, rows, z, _threads(threads))
    finals = [np.ascontiguousarray(z[:, s, :].T).reshape((2,) + rest) for s in range(len(systems))]
    return y.T.reshape(x.shape), finals


def run_cascade(systems, x, states, threads=None):
    """Runs ``systems`` (each from system_operands) one after another on x
    (time first: samples, *channels; float64 or complex128), system s from
    ``states[s]`` (its n_s states first: n_s, *channels). Returns Y (x's
    shape) and the final states of every system, each shaped as its initial
    ones. threads as the module calls take it; the results are the same
    for every count."""
    if _real_sections(systems, x, states):
        return _run_pipeline(systems, x, states, threads)
    y = x
    finals = []
    for system, z in zip(systems, states):
        y, zf = run_checked(system, y, z, threads)
        finals.append(final_states(zf, x.shape[1:], 0, x.ndim))
    return y, finals
