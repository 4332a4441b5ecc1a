"""Output files through the host's one implementation of them
(minihost/vokhost_outputs.h in libvok), by ctypes.

Each output appears whole under its name or not at all; the set appears all
new or all old (a set cut by kill -9 between its renames is completed by
recover(), or by the next set written there); a refused output is left as
it is and named in one line.
Standard library only: examples/make_examples.py loads this file by path
and names the library folder itself."""
import ctypes
import os

_libraries = {}


class FileError(Exception):
    """A file that cannot be read or written as asked; the message names it."""


def library(lib_dir):
    """libvok in lib_dir with the output functions declared (loaded once; the
    same instance as the host's, so one set of signal handlers serves)."""
    lib = _libraries.get(lib_dir)
    if lib is not None:
        return lib
    mode = getattr(os, "RTLD_GLOBAL", ctypes.RTLD_GLOBAL)
    ctypes.CDLL(os.path.join(lib_dir, "libka.so"), mode=mode)
    lib = ctypes.CDLL(os.path.join(lib_dir, "libvok.so"), mode=mode)
    p, i32, names = ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_char_p)
    for name, restype, argtypes in (
            ("vhOutputsOpen", p, [i32, names, i32, names, names]),
            ("vhOutputsWrite", ctypes.c_int, [p, i32, p, ctypes.c_size_t]),
            ("vhOutputsFinish", ctypes.c_int, [p, i32]),
            ("vhOutputsCommit", ctypes.c_int, [p]),
            ("vhOutputsAbandon", None, [p]),
            ("vhOutputsTemporary", ctypes.c_char_p, [p, i32]),
            ("vhOutputsLastError", ctypes.c_char_p, []),
            ("vhOutputsHandleSignals", None, [ctypes.c_char_p, ctypes.c_char_p]),
            ("vhOutputsRecover", ctypes.c_int, [i32, names]),
            ("vhOutputsSetNotices", None, [ctypes.c_char_p]),
            ("vhOutputsSetLockTimeout", ctypes.c_int, [ctypes.c_double])):
        fn = getattr(lib, name)
        fn.restype, fn.argtypes = restype, argtypes
    _libraries[lib_dir] = lib
    return lib


def handle_signals(lib_dir, before, after=""):
    """SIGINT, SIGTERM and SIGHUP remove every temporary file in the making,
    write the line before + signal name + after and exit with 128 + the
    signal's number, at once, whatever Python is doing."""
    library(lib_dir).vhOutputsHandleSignals(before.encode(), after.encode())


def set_notices(lib_dir, prefix, lock_timeout=None):
    """Notices (a lock waited for, a cut commit completed) start with
    prefix; a folder lock is waited for at most lock_timeout seconds (None:
    as long as it takes)."""
    lib = library(lib_dir)
    lib.vhOutputsSetNotices(prefix.encode())
    if lib.vhOutputsSetLockTimeout(-1.0 if lock_timeout is None else float(lock_timeout)) != 0:
        raise ValueError(lib.vhOutputsLastError().decode(errors="replace"))


def recover(lib_dir, paths):
    """Completes or discards the commits that kill -9, a crash or a power
    loss cut in the folder of each path (a file or a folder), one notice per
    folder; FileError for a path refused."""
    lib = library(lib_dir)
    if lib.vhOutputsRecover(len(paths), _names(paths)) != 0:
        raise FileError(lib.vhOutputsLastError().decode(errors="replace"))


def _names(texts):
    return (ctypes.c_char_p * max(1, len(texts)))(*[os.fsencode(t) for t in texts])


class Outputs:
    """The outputs of one run, all written or none.

    ``Outputs(lib_dir, paths, inputs)`` checks every output (``inputs`` is a
    list of (path, name) pairs that no output may be, the name used in the
    message) and raises FileError for one refused. ``write(i, data)`` appends
    a bytes object or a C-contiguous numpy array to output i in one call;
    ``commit()`` renames every output into place; leaving the ``with`` block
    abandons the set, which removes its temporaries (never a target)."""

    def __init__(self, lib_dir, paths, inputs=()):
        self._lib = lib = library(lib_dir)
        inputs = [(path, name) for path, name in inputs if path is not None]
        self._set = lib.vhOutputsOpen(len(paths), _names(paths), len(inputs),
                                      _names([p for p, _ in inputs]),
                                      _names([n for _, n in inputs]))
        if not self._set:
            self._fail()

    def _fail(self):
        raise FileError(self._lib.vhOutputsLastError().decode(errors="replace"))

    def write(self, index, data):
        if isinstance(data, (bytes, bytearray, memoryview)):
            keep = bytes(data)  # alive until the call returns
            address, size = ctypes.cast(ctypes.c_char_p(keep), ctypes.c_void_p), len(keep)
        else:
            if not data.flags.c_contiguous:
                raise ValueError("a block written to a file must be C-contiguous")
            address, size = data.ctypes.data, data.nbytes
        if self._lib.vhOutputsWrite(self._set, index, address, size) != 0:
            self._fail()

    def finish(self, index):
        if self._lib.vhOutputsFinish(self._set, index) != 0:
            self._fail()

    def temporary(self, index):
        return os.fsdecode(self._lib.vhOutputsTemporary(self._set, index))

    def commit(self):
        if self._lib.vhOutputsCommit(self._set) != 0:
            self._fail()

    def abandon(self):
        if self._set:
            self._lib.vhOutputsAbandon(self._set)
            self._set = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.abandon()
        return False
