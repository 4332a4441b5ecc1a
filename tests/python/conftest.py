"""Shared helpers of the Python front's tests."""
import numpy as np
import pytest
from scipy import signal


def same_bits(a, b):
    """True when a and b have the same shape and dtype and equal bit
    patterns, 64 or 32 bits a part (so -0 and +0 differ); a NaN matches any
    NaN."""
    a, b = np.asarray(a), np.asarray(b)
    if a.shape != b.shape or a.dtype != b.dtype:
        return False
    def parts(v):
        v = np.atleast_1d(np.ascontiguousarray(v))
        return v.view(v.real.dtype) if v.dtype.kind == "c" else v
    fa, fb = parts(a), parts(b)
    if fa.dtype.kind != "f" or fa.dtype.itemsize not in (4, 8):
        return bool(np.array_equal(fa, fb))
    both_nan = np.isnan(fa) & np.isnan(fb)
    word = f"u{fa.dtype.itemsize}"
    return bool(np.all((fa.view(word) == fb.view(word)) | both_nan))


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


def _unaligned(a):
    """a's copy with its elements off their 8-byte boundaries."""
    b = np.empty(a.nbytes + 1, np.uint8)[1:].view(a.dtype).reshape(a.shape)
    b[...] = a
    return b, 0


def _three_d(axis):
    """(samples, channels) as C-ordered samples x 2 x channels/2, the time
    axis moved to axis."""
    def lay(a):
        b = a.reshape((a.shape[0], 2, a.shape[1] // 2), order="F")
        return np.ascontiguousarray(np.moveaxis(b, 0, axis)), axis
    return lay


def _reversed_axes(a):
    every = (slice(None, None, -1),) * a.ndim
    return np.ascontiguousarray(a[every])[every], 0


# The one table of memory layouts that every call must give the bits of one
# module call in: each lays out a time-first operand (samples, then the
# channels' extents) as filter may be given it, and says where its time
# axis went.
LAYOUTS = {
    "F": lambda a: (np.asfortranarray(a), 0),
    "C": lambda a: (np.ascontiguousarray(a), 0),
    "C, unaligned": _unaligned,
    "strided": lambda a: (np.asfortranarray(np.repeat(a, 2, axis=0))[::2], 0),
    "reversed": lambda a: (np.ascontiguousarray(a[::-1])[::-1], 0),
    "every axis reversed": _reversed_axes,
    "3-d, axis 0": _three_d(0),
    "3-d, axis 1": _three_d(1),
    "3-d, axis 2": _three_d(2),
}


def layout_fits(layout, shape):
    """Whether LAYOUTS[layout] lays out an operand of this shape: the 3-d
    layouts take (samples, an even number of channels), the strided and
    reversed ones at least one axis."""
    if layout.startswith("3-d"):
        return len(shape) == 2 and shape[1] % 2 == 0
    return len(shape) > 0 or layout in ("F", "C", "C, unaligned")


def laid_out(a, layout):
    """a (time first) in a layout of LAYOUTS, and where its time axis is."""
    return LAYOUTS[layout](a)


@pytest.fixture
def rng():
    return np.random.default_rng(20261231)


class HostC:
    """The host's C interface that the tests call directly, beside the front
    engine, with argument and result types declared on the package's
    loaded libraries (host().ka, host().vok): one set of arrays and
    requests with the package's."""

    def __init__(self):
        import ctypes
        from pilquay._host import host
        h = host()
        p, i32, i64p = ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_int64)
        pp = ctypes.POINTER(p)

        def declare(lib, name, restype, *argtypes):
            fn = getattr(lib, name)
            fn.restype, fn.argtypes = restype, list(argtypes)
            setattr(self, name, fn)

        declare(h.ka, "vhArrayCopyOut", ctypes.c_int, p, p, p, ctypes.c_int)
        declare(h.ka, "vhArrayCopyOutInterleaved", ctypes.c_int, p, p, ctypes.c_int)
        declare(h.ka, "vhLastError", ctypes.c_char_p)
        declare(h.ka, "vhArrayIsComplex", ctypes.c_int, p)
        declare(h.ka, "vhArrayNumberOfDimensions", i32, p)
        declare(h.ka, "vhArrayDimensions", i64p, p)
        # The ...Into and ...At forms take the address of a caller's slot.
        declare(h.ka, "vhArrayCreateInto", ctypes.c_int, i32, i32, i32, i64p, p)
        declare(h.ka, "vhArrayDestroyAll", None, pp, i32)
        declare(h.ka, "vhArrayCopyInStrided", ctypes.c_int, p, p, p, i64p)
        declare(h.ka, "vhLiveArrayCount", ctypes.c_int64)
        declare(h.vok, "vhCallErrorId", ctypes.c_char_p, p)
        declare(h.vok, "vhCallErrorMessage", ctypes.c_char_p, p)
        declare(h.vok, "vhCallInto", ctypes.c_int, p, i32, i32, pp, p)
        declare(h.vok, "vhCallResultArray", p, p, i32)
        declare(h.vok, "vhCallReleaseAt", None, p)
        self.module_for = h.module_for


_host_c = None


def host_c():
    """The process's HostC, declared on first use."""
    global _host_c
    if _host_c is None:
        _host_c = HostC()
    return _host_c


def live():
    """Host arrays alive now."""
    return host_c().vhLiveArrayCount()


def host_strides(a):
    """a's byte strides, one per host extent (0 for an added extent)."""
    from pilquay._shapes import host_extents
    return (tuple(a.strides) + (0, 0))[:len(host_extents(a))]


def one_call(system, x, zi, kernels="reference"):
    """One whole module call through the host's C interface, on host copies
    of the operands, without the engine: the reference that every
    cut of a call must equal. Returns (Y, ZF) in Fortran order with the
    host's extents; raises PilquayError or MemoryError as the host reports."""
    import ctypes
    from pilquay._errors import PilquayError
    from pilquay._shapes import host_extents
    h = host_c()
    arrays = (ctypes.c_void_p * 6)()
    call = ctypes.c_void_p()
    slot = ctypes.sizeof(ctypes.c_void_p)
    try:
        for i, a in enumerate(tuple(system) + (x, zi)):
            a = np.asarray(a)
            c = a.dtype.kind == "c"
            a = a.astype(np.complex128 if c else np.float64)
            shape = host_extents(a)
            dims = (ctypes.c_int64 * len(shape))(*shape)
            if h.vhArrayCreateInto(6, int(c), len(shape), dims, ctypes.addressof(arrays) + i * slot):
                raise MemoryError(h.vhLastError().decode())
            strides = (ctypes.c_int64 * len(shape))(*host_strides(a))
            h.vhArrayCopyInStrided(arrays[i], a.ctypes.data, a.ctypes.data + 8 if c else None,
                                   strides)
        module = h.module_for(kernels)
        if h.vhCallInto(module, 2, 6, arrays, ctypes.addressof(call)):
            identifier = h.vhCallErrorId(call).decode()
            message = h.vhCallErrorMessage(call).decode()
            if identifier == "vokhost:outOfMemory":
                raise MemoryError(f"pilquay: {message} ({identifier})")
            raise PilquayError(identifier, message)
        out = []
        for i in range(2):
            r = h.vhCallResultArray(call, i)
            dims = h.vhArrayDimensions(r)
            shape = tuple(dims[k] for k in range(h.vhArrayNumberOfDimensions(r)))
            if h.vhArrayIsComplex(r):
                o = np.empty(shape, dtype=complex, order="F")
                h.vhArrayCopyOutInterleaved(r, o.ctypes.data, 0)
            else:
                o = np.empty(shape, order="F")
                h.vhArrayCopyOut(r, o.ctypes.data, None, 0)
            out.append(o)
        return tuple(out)
    finally:
        h.vhArrayDestroyAll(arrays, 6)
        if call.value:
            h.vhCallReleaseAt(ctypes.addressof(call))


def assert_one_call_bits(got, expected):
    """Results of the front (any shape and memory order) against one_call's
    (the host's extents, Fortran order): the same elements in the module's
    order, bit for bit."""
    for a, b in zip(got, expected):
        assert a.dtype == b.dtype, (a.dtype, b.dtype)
        assert_same_bits(np.asarray(a).reshape(-1, order="F"), b.reshape(-1, order="F"))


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


def assert_error_as_one_call(system, x, zi, threads=1):
    """The call's error report through the front, leaving no host array
    alive, equals the one of one whole module call."""
    import pilquay
    from pilquay import _call
    before = live()
    with pytest.raises(pilquay.PilquayError) as ours:
        _call.run(system, x, zi, threads=threads)
    assert live() == before
    with pytest.raises(pilquay.PilquayError) as theirs:
        one_call(system, x, zi, kernels="fast")
    assert (ours.value.identifier, ours.value.message) == (
        theirs.value.identifier, theirs.value.message)
