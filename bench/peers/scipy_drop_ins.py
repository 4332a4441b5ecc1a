"""pilquay.lfilter and pilquay.sosfilt against scipy.signal's lfilter and
sosfilt on the same data in one run: milliseconds per call, best of
REPEATS, and scipy's time over ours, on one thread and the default
threads; every result checked bit for bit against scipy's first. Small
calls carrying zi: microseconds per call. Run from a build:

    PYTHONPATH=build/python /usr/bin/python3 bench/peers/scipy_drop_ins.py [--repeats N] [--quick]
    PYTHONPATH=build/python /usr/bin/python3 bench/peers/scipy_drop_ins.py --fir-grid

--fir-grid times the FIR case on few and many channels instead: 3, 15 and
127 taps on 1, 2, 5, 8 (2*10^5 samples each) and 64 channels (10^5),
real and complex, on one thread and the default threads.

Writes nothing but stdout. The machine may be shared: every figure is the
best of the repeats, each call timed against scipy's in the same run.
"""
import argparse
import os
import timeit

import numpy as np
from scipy import signal

import pilquay
from compare_peers import cpu_model
from python_vs_lfilter import best_seconds, with_threads


def _bits(v):
    v = np.ascontiguousarray(v)
    part = v.real.dtype if v.dtype.kind == "c" else v.dtype
    return v.view(part).view(f"u{part.itemsize}"), np.isnan(v.view(part))


def same_bits(p, q):
    (pb, pn), (qb, qn) = _bits(p), _bits(q)
    return p.shape == q.shape and p.dtype == q.dtype and bool(np.all((pb == qb) | (pn & qn)))


def rows(rng, quick):
    many = rng.standard_normal((64, 10**5))
    one = rng.standard_normal(10**6)
    orders = (1, 4) if quick else (1, 2, 4, 8)
    for order in orders:
        b, a = signal.butter(order, 0.2)
        yield f"lfilter butter({order})", signal.lfilter, pilquay.lfilter, (b, a, many)
    for taps in ((15, 127) if quick else (15, 63, 127)):
        b = signal.firwin(taps, 0.2)
        yield f"lfilter FIR {taps} taps", signal.lfilter, pilquay.lfilter, (b, [1.0], many)
    if not quick:
        b = signal.firwin(511, 0.2)
        yield "lfilter FIR 511 taps, 8 ch x 2*10^4", signal.lfilter, pilquay.lfilter, (
            b, [1.0], many[:8, :20000])
    for sections in ((2, 12) if quick else (2, 6, 12)):
        sos = signal.butter(sections, [0.1, 0.3], btype="band", output="sos")[:sections]
        yield f"sosfilt {sections} sections", signal.sosfilt, pilquay.sosfilt, (sos, many)
    sos6 = signal.butter(3, [0.1, 0.3], btype="band", output="sos")
    yield "sosfilt 6 sections, 1 ch x 10^6", signal.sosfilt, pilquay.sosfilt, (sos6, one)
    complex_many = (many + 1j * rng.standard_normal(many.shape))
    for order in (1, 4):
        b, a = signal.butter(order, 0.2)
        yield f"lfilter butter({order}), complex x", signal.lfilter, pilquay.lfilter, (
            b, a, complex_many)
    yield "sosfilt butter(8), 1 complex ch x 10^6", signal.sosfilt, pilquay.sosfilt, (
        signal.butter(8, 0.2, output="sos"), one + 1j * one[::-1])
    b, a = (v.astype(np.float32) for v in signal.butter(4, 0.2))
    yield "lfilter butter(4), float32", signal.lfilter, pilquay.lfilter, (
        b, a, many.astype(np.float32))


def fir_grid(rng):
    for taps in (3, 15, 127):
        b = signal.firwin(taps, 0.2)
        for channels in (1, 2, 5, 8, 64):
            for kind in ("real", "complex"):
                x = rng.standard_normal((channels, 10**5 if channels == 64 else 2 * 10**5))
                if kind == "complex":
                    x = x + 1j * rng.standard_normal(x.shape)
                yield (f"FIR {taps} taps, {channels} {kind} ch x {x.shape[1]}", signal.lfilter,
                       pilquay.lfilter, (b, [1.0], x))


def small_calls(repeats):
    b, a = signal.butter(4, 0.2)
    sos = signal.butter(4, 0.2, output="sos")
    zi, zs = signal.lfilter_zi(b, a), signal.sosfilt_zi(sos)
    for n in (64, 256):
        x = np.random.default_rng(n).standard_normal(n)
        for name, theirs, ours, args in [
                ("lfilter", signal.lfilter, pilquay.lfilter, (b, a, x)),
                ("sosfilt", signal.sosfilt, pilquay.sosfilt, (sos, x))]:
            z = zi if name == "lfilter" else zs
            t = {}
            for who, fn in (("scipy", theirs), ("pilquay", ours)):
                t[who] = min(timeit.repeat(lambda: fn(*args, zi=z), number=2000,
                                           repeat=repeats)) / 2000
            yield f"{name} butter(4), {n} samples with zi", t["pilquay"], t["scipy"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="a few rows only")
    parser.add_argument("--fir-grid", action="store_true",
                        help="the FIR case on few and many channels instead")
    args = parser.parse_args()
    print(f"machine: {cpu_model()}, {len(os.sched_getaffinity(0))} CPUs this process may use; "
          f"ms per call, best of {args.repeats}; x = scipy's time over pilquay's")
    print(f"{'case (64 ch x 10^5 float64 unless said)':44s} {'threads':>8s} {'pilquay':>9s} "
          f"{'scipy':>9s} {'x':>6s}")
    cases = fir_grid if args.fir_grid else lambda rng: rows(rng, args.quick)
    for label, theirs, ours, call in cases(np.random.default_rng(5)):
        expected = theirs(*call)
        assert same_bits(ours(*call), expected), f"{label}: not scipy's bits"
        t_theirs = best_seconds(lambda: theirs(*call), args.repeats)
        for threads in ("1", None):
            t_ours = with_threads(threads, lambda: best_seconds(lambda: ours(*call), args.repeats))
            print(f"{label:44s} {threads or 'default':>8s} {t_ours * 1e3:9.2f} "
                  f"{t_theirs * 1e3:9.2f} {t_theirs / t_ours:6.2f}", flush=True)
    if args.fir_grid:
        return
    print(f"{'small call':44s} {'':>8s} {'pilquay':>9s} {'scipy':>9s} {'p / s':>6s}  (us)")
    for label, t_ours, t_theirs in small_calls(args.repeats):
        print(f"{label:44s} {'':>8s} {t_ours * 1e6:9.2f} {t_theirs * 1e6:9.2f} "
              f"{t_ours / t_theirs:6.2f}", flush=True)


if __name__ == "__main__":
    main()
