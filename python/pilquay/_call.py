"""The call path's front door: a call's options (threads, kernels), then one
crossing into the engine through the compiled binding, which plans the
call's blocks, tiles and threads and writes Y and zf in X's memory order."""
import numpy as np

from ._host import MODULE_FILES, host

_binding = None
_fast_module = None   # host().module, once the binding is imported

# The most threads a call crosses into C with (the engine takes an int32).
# Any count beyond the cores means every core, which the engine caps it at,
# so a larger one is that count too.
_MOST_THREADS = 2**31 - 1


def binding():
    """The compiled binding, imported after the host's libraries are loaded
    (so that it binds to the same libka and libvok, one set of arrays and
    requests, and calls the module handles loaded there)."""
    global _binding, _fast_module
    if _binding is None:
        _fast_module = host().module
        try:
            from . import _binding as loaded
        except ImportError as e:
            raise ImportError("pilquay: the compiled binding pilquay._binding is missing; "
                              "build the package with pybind11 (pybind11-dev) installed") from e
        _binding = loaded
    return _binding


def _environment():
    """(PILQUAY_KERNELS, PILQUAY_THREADS, OMP_NUM_THREADS) as os.environ
    holds them, None where unset: read by the binding with getenv in one
    crossing, several times cheaper than three os.environ lookups."""
    return (_binding or binding()).call_environment()


def _kernels(kernels, environment=None):
    if kernels is None:
        text = (environment or _environment())[0]
        if text and text not in MODULE_FILES:
            raise ValueError(f"pilquay: the environment variable PILQUAY_KERNELS must be "
                             f"'fast' or 'reference', not {text!r}")
        kernels = text or "fast"
    if kernels not in MODULE_FILES:
        raise ValueError(f"pilquay: kernels must be 'fast' or 'reference', not {kernels!r}")
    return kernels


def _threads(threads, environment=None):
    """The thread count a call crosses into C with: 0 for every CPU this
    process may run on (the engine counts them), else the most threads,
    capped at what the crossing holds (the engine caps it at the cores)."""
    if threads is None:
        _, text, omp = environment or _environment()
        if text:
            try:
                threads = int(text)
            except ValueError:
                threads = 0
            if threads < 1:
                raise ValueError(f"pilquay: the environment variable PILQUAY_THREADS must be "
                                 f"a positive whole number, not {text!r}")
        else:
            if not omp:
                return 0
            # A list such as "4,2" gives the outer level first.
            first = omp.split(",")[0].strip()
            threads = int(first) if first.isdigit() and int(first) > 0 else 0
            if threads == 0:
                return 0
    if isinstance(threads, (int, np.integer)) and threads == -1:
        return 0   # every core, as -1 workers means in scipy.fft
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
        raise ValueError(f"pilquay: threads must be a positive whole number or -1 (every "
                         f"core), not {threads!r}")
    return min(int(threads), _MOST_THREADS)


def run(system, x, zi, *, threads=None, kernels=None, held=None):
    """Filters prepared operands: system from system_operands, x and zi as
    float64 or complex128 arrays, the time axis first (x: samples, then the
    channels' extents; zi: states, then the same). Returns (Y, zf): Y with
    x's shape, zf with zi's, both in x's memory order.

    threads: -1 for the CPUs this process may run on, None for
    PILQUAY_THREADS, else OMP_NUM_THREADS, else those CPUs. kernels: None for PILQUAY_KERNELS, "fast"
    (the default) or "reference". held: the system's _binding.System, for
    the blocks of a stream. Every thread count gives the same bits."""
    # Each setting, and each environment variable it falls back on, is
    # read once per call, and the environment not at all when both are given.
    b = _binding or binding()
    environment = b.call_environment() if kernels is None or threads is None else None
    kernels = _kernels(kernels, environment)
    count = _threads(threads, environment)
    module = _fast_module if kernels == "fast" else host().module_for(kernels)
    # The reference module filters every channel alone.
    width = 0 if kernels == "fast" else 1
    return b.filter(module, system if held is None else held, x, zi, count, width)


def hold(system):
    """The system's matrices as host arrays made once (copies), for the
    calls of many blocks."""
    return binding().System(tuple(system))


def all_finite(*arrays):
    """True when every element of the float64 or complex128 arrays is finite."""
    return (_binding or binding()).all_finite(*arrays)
