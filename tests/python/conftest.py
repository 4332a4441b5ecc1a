"""Shared helpers of the Python front's tests."""
import numpy as np
import pytest
from scipy import signal


def same_bits(a, b):
    """True when a and b have the same shape and dtype and equal 64-bit
    patterns (so -0 and +0 differ); a NaN matches any NaN."""
    a, b = np.asarray(a), np.asarray(b)
    if a.shape != b.shape or a.dtype != b.dtype:
        return False
    fa = np.ascontiguousarray(a).view(np.float64) if a.dtype.kind == "c" else np.ascontiguousarray(a)
    fb = np.ascontiguousarray(b).view(np.float64) if b.dtype.kind == "c" else np.ascontiguousarray(b)
    both_nan = np.isnan(fa) & np.isnan(fb)
    return bool(np.all((fa.view(np.uint64) == fb.view(np.uint64)) | both_nan))


def assert_same_bits(a, b):
    assert same_bits(a, b), f"differ:\n{a!r}\n{b!r}"


def random_system(rng, n, complex_system=False):
    """A random stable system of order n: A scaled to spectral radius 0.9."""
    def draw(*shape):
        m = rng.standard_normal(shape)
        return m + 1j * rng.standard_normal(shape) if complex_system else m
    A = draw(n, n)
    if n:
        A *= 0.9 / max(np.abs(np.linalg.eigvals(A)).max(), 1e-3)
    return A, draw(n, 1), draw(1, n), draw(1, 1)


def as_real_system(A, B, C, D):
    """A complex SISO system as the real two-input, two-output system that
    acts on (real part, imaginary part) pairs."""
    def pair(M):
        M = np.asarray(M, dtype=complex)
        return np.block([[M.real, -M.imag], [M.imag, M.real]])
    return pair(A), pair(B), pair(C), pair(D)


def dlsim_reference(A, B, C, D, X, zi):
    """Y and the final states per channel from scipy.signal.dlsim, through
    the real embedding, so that complex systems and data are covered too."""
    A2, B2, C2, D2 = as_real_system(A, B, C, D)
    n = A.shape[0]
    Y = np.empty(X.shape, dtype=complex)
    ZF = np.empty(zi.shape, dtype=complex)
    for c in range(X.shape[1]):
        u = np.column_stack([X[:, c].real, np.imag(X[:, c])])
        x0 = np.concatenate([zi[:, c].real, np.imag(zi[:, c])])
        _, y, states = signal.dlsim((A2, B2, C2, D2, 1), u, x0=x0)
        last = A2 @ states[-1] + B2 @ u[-1]
        Y[:, c] = y[:, 0] + 1j * y[:, 1]
        ZF[:, c] = last[:n] + 1j * last[n:]
    return Y, ZF


# The five arithmetic paths, by which operands are complex.
KINDS = {
    # name: (system complex, X complex, zi complex)
    "real": (False, False, False),
    "complex state": (False, False, True),
    "complex input": (False, True, False),
    "complex system": (True, False, False),
    "all complex": (True, True, True),
}


@pytest.fixture
def rng():
    return np.random.default_rng(20261231)


def live():
    """Host arrays alive now."""
    from pilquay._host import host
    return host().vhLiveArrayCount()


@pytest.fixture
def ctypes_path(monkeypatch):
    """Runs what follows through ctypes, as a build without the binding."""
    from pilquay import _fast_call

    def use_ctypes():
        monkeypatch.setattr(_fast_call, "available", lambda: False)
    return use_ctypes


def interrupt_during(call, delays, pause):
    """Sends SIGINT to this thread after each delay while call() runs, with
    pause seconds after it for a signal that comes once the call is over;
    asserts that no host array is left alive after each, and returns how
    many interrupts landed."""
    import gc
    import signal
    import threading
    import time
    before = live()
    interrupted = 0
    main = threading.get_ident()
    for delay in delays:
        timer = threading.Timer(delay, signal.pthread_kill, (main, signal.SIGINT))
        try:
            timer.start()
            call()
            time.sleep(pause)  # the signal lands here when the call was quicker
        except KeyboardInterrupt:
            interrupted += 1
        finally:
            timer.join()
        gc.collect()
        assert live() == before, f"left alive after an interrupt {delay} s in"
    return interrupted


def assert_error_as_through_ctypes(ctypes_path, system, x, zi):
    """The call's error report through the binding, leaving no host array
    alive, equals the one through the ctypes path (ctypes_path: the fixture
    that switches to it)."""
    import pilquay
    from pilquay import _call
    before = live()
    with pytest.raises(pilquay.PilquayError) as ours:
        _call.run(system, x, zi, threads=1)
    assert live() == before
    ctypes_path()
    with pytest.raises(pilquay.PilquayError) as theirs:
        _call.run(system, x, zi, threads=1)
    assert type(ours.value) is type(theirs.value)
    assert (ours.value.identifier, ours.value.message, str(ours.value)) == (
        theirs.value.identifier, theirs.value.message, str(theirs.value))
