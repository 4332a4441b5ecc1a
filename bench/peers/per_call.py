"""The cost of one small call: pilquay.filter and StreamFilter.process
against scipy.signal.lfilter with zi on the same data, measured side by side
in one run, and a few large calls against lfilter. Run from a build:

    PYTHONPATH=build/python /usr/bin/python3 bench/peers/per_call.py

Every figure is the best over ROUNDS rounds; within a round the candidates
of a case take turns, so a busy machine slows them alike. Writes nothing but
stdout.
"""
import time

import numpy as np
from scipy import signal

import pilquay

ROUNDS = 30
CALLS = 2000


def best_us(candidates, calls=CALLS, rounds=ROUNDS):
    """Best time per call in microseconds of each candidate, taking turns."""
    best = [float("inf")] * len(candidates)
    for fn in candidates:
        fn()  # warm: libraries loaded, caches filled
    for _ in range(rounds):
        for i, fn in enumerate(candidates):
            t0 = time.perf_counter()
            for _ in range(calls):
                fn()
            best[i] = min(best[i], (time.perf_counter() - t0) / calls * 1e6)
    return best


def second_order():
    A = np.array([[0.5, -0.2], [1.0, 0.0]])
    B = np.array([[1.0], [0.0]])
    C = np.array([[0.3, 0.1]])
    D = np.array([[0.7]])
    b, a = signal.ss2tf(A, B, C, D)
    return (A, B, C, D), b[0], a


def main():
    rng = np.random.default_rng(7)
    system, b, a = second_order()
    print(f"{'case':52s} {'pilquay us':>11s} {'lfilter us':>11s} {'ratio':>6s} {'target':>7s}")

    x = rng.standard_normal(100)
    zi = np.array([0.25, -0.5])
    ours, theirs = best_us([
        lambda: pilquay.filter(system, x, zi=zi),
        lambda: signal.lfilter(b, a, x, zi=zi),
    ])
    print(f"{'filter, 100 samples, n = 2, zi':52s} {ours:11.2f} {theirs:11.2f} "
          f"{ours / theirs:6.2f} {'<= 2.5':>7s}")

    block = rng.standard_normal(64)
    stream = pilquay.StreamFilter(system, zi=zi)
    state = [zi]

    def lfilter_block():
        y, state[0] = signal.lfilter(b, a, block, zi=state[0])
        return y

    ours, theirs = best_us([lambda: stream.process(block), lfilter_block])
    print(f"{'StreamFilter.process, 64-sample blocks, 1 channel':52s} {ours:11.2f} "
          f"{theirs:11.2f} {ours / theirs:6.2f} {'<= 1.5':>7s}")

    blocks = rng.standard_normal((64, 64))   # 64 channels, samples along the last axis
    stream = pilquay.StreamFilter(system, zi=np.zeros((64, 2)))
    states = [np.zeros((64, 2))]

    def lfilter_blocks():
        y, states[0] = signal.lfilter(b, a, blocks, zi=states[0])
        return y

    ours, theirs = best_us([lambda: stream.process(blocks), lfilter_blocks], calls=CALLS // 4)
    print(f"{'StreamFilter.process, 64 channels x 64 samples':52s} {ours:11.2f} "
          f"{theirs:11.2f} {ours / theirs:6.2f} {'< 1':>7s}")

    print()
    print(f"{'large call (1 thread unless said)':52s} {'pilquay ms':>11s} {'lfilter ms':>11s} "
          f"{'ratio':>6s}")
    A, B, C, D = system
    large = {
        "1 ch x 10^6, F": (rng.standard_normal(10**6), {"threads": 1}),
        "64 ch x 4000, F": (np.asfortranarray(rng.standard_normal((4000, 64))), {"threads": 1}),
        "64 ch x 4000, C order": (rng.standard_normal((4000, 64)), {"threads": 1}),
        "64 ch x 4000, complex": (rng.standard_normal((4000, 64)) + 0j, {"threads": 1}),
        "64 ch x 10^5, F, default threads": (
            np.asfortranarray(rng.standard_normal((10**5, 64))), {}),
    }
    for label, (X, opts) in large.items():
        ours, theirs = best_us([
            lambda: pilquay.filter(A, B, C, D, X, axis=0, **opts),
            lambda: signal.lfilter(b, a, X, axis=0),
        ], calls=3, rounds=7)
        print(f"{label:52s} {ours / 1e3:11.3f} {theirs / 1e3:11.3f} {ours / theirs:6.2f}")


if __name__ == "__main__":
    main()
