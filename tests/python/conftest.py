"""Shared helpers of the Python front's tests."""
import numpy as np
import pytest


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
