"""The project's own host (libka, libvok) and the modules, loaded once per
process: the compiled binding calls them through the engine; the
module's loading and its version query go through ctypes here.

The libraries are found in the directory named by the environment variable
PILQUAY_LIB_DIR, or else in the build directory that CMake recorded in
``_build_paths.py`` when it copied this package into ``build/python/``.
"""
import ctypes
import os
import threading

_lock = threading.RLock()
_loaded = None

# The module file for each kernel choice; both live beside libka.so.
MODULE_FILES = {"fast": "pilquay.so", "reference": "pilquay_reference.so"}


def library_dir():
    """The directory holding libka.so, libvok.so, libpilquay_engine.so and
    pilquay.so: PILQUAY_LIB_DIR when it is set, else the copies that an
    installed package carries in its ``_lib`` folder, else the build
    directory recorded in ``_build_paths.py``."""
    override = os.environ.get("PILQUAY_LIB_DIR")
    if override:
        return override
    bundled = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_lib")
    if os.path.isfile(os.path.join(bundled, "pilquay.so")):
        return bundled
    try:
        from . import _build_paths
    except ImportError:
        raise ImportError(
            "pilquay: cannot find the built libraries; set PILQUAY_LIB_DIR to the "
            "directory that holds libka.so, libvok.so and pilquay.so, install the "
            "package (pip install .), or import it from the build "
            "(PYTHONPATH=build/python)") from None
    return _build_paths.LIB_DIR


def _versioned(lib_dir, name):
    """The file that programs linked with the library load, by its soname
    (libka.so.0.4), where lib_dir has one: the module, libvok, the front's
    library and the compiled binding name the host's libraries so, and a
    copy opened under another name would be a second host with arrays of its
    own. Else the plain name. Where an earlier version's files are left
    beside it (a build directory), the soname is the one that the plain
    name leads to."""
    try:
        versioned = [f for f in os.listdir(lib_dir) if f.startswith(name + ".")]
    except OSError:
        versioned = []
    plain = os.path.realpath(os.path.join(lib_dir, name))
    current = [f for f in versioned if os.path.realpath(os.path.join(lib_dir, f)) == plain]
    versioned = current or versioned
    return os.path.join(lib_dir, min(versioned, key=len) if versioned else name)


class _Host:
    """The host's libraries (ka, vok), with the few functions the package
    calls through ctypes declared: loading a module and its version."""

    def __init__(self, lib_dir):
        # libka first and global, so that the module and libvok bind to this
        # very instance of the array library (one set of arrays and requests).
        mode = getattr(os, "RTLD_GLOBAL", ctypes.RTLD_GLOBAL)
        self.ka = ctypes.CDLL(_versioned(lib_dir, "libka.so"), mode=mode)
        self.vok = vok = ctypes.CDLL(_versioned(lib_dir, "libvok.so"), mode=mode)
        p = ctypes.c_void_p

        def declare(lib, name, restype, *argtypes):
            fn = getattr(lib, name)
            fn.restype, fn.argtypes = restype, list(argtypes)
            setattr(self, name, fn)

        declare(vok, "vhModuleLoad", p, ctypes.c_char_p)
        declare(vok, "vhModuleLoadError", ctypes.c_char_p)
        declare(vok, "vhModuleVersion", None, p, ctypes.POINTER(ctypes.c_uint32),
                ctypes.POINTER(ctypes.c_uint32))

        self.lib_dir = lib_dir
        self._modules = {}
        self.module = self.load(MODULE_FILES["fast"])

    def load(self, file_name):
        """The module in file_name, loaded once per process."""
        with _lock:
            module = self._modules.get(file_name)
            if module is None:
                path = os.path.join(self.lib_dir, file_name)
                module = self.vhModuleLoad(path.encode())
                if not module:
                    raise ImportError(self.vhModuleLoadError().decode(errors="replace"))
                self._modules[file_name] = module
            return module

    def module_for(self, kernels):
        """The module with the named kernels: "fast" (pilquay.so) or
        "reference" (pilquay_reference.so, the literal kernels)."""
        return self.module if kernels == "fast" else self.load(MODULE_FILES[kernels])

    def version(self):
        first, second = ctypes.c_uint32(), ctypes.c_uint32()
        self.vhModuleVersion(self.module, ctypes.byref(first), ctypes.byref(second))
        return first.value, second.value


def host():
    """The process's one loaded host and module (loaded on first use)."""
    global _loaded
    if _loaded is None:
        with _lock:
            if _loaded is None:
                _loaded = _Host(library_dir())
    return _loaded
