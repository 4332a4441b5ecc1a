"""The pip build: CMake builds the module (and the reference module when the
project has one), the host's libraries libka and libvok and the front's
support library libpilquay_engine, and they are put into the package's _lib
folder, where pilquay._host finds them. The compiled call path
pilquay._binding, built when pybind11 is there for this interpreter, goes
into the package itself, and so does the table of the module's errors that
CMake writes.

The version is the one in the top-level CMakeLists.txt. PILQUAY_PIP_BUILD_DIR
chooses where the CMake build and setuptools' own folders go (build-pip/ in
the checkout by default, apart from CMake's build/).
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_BASE = os.environ.get("PILQUAY_PIP_BUILD_DIR") or os.path.join(HERE, "build-pip")
os.makedirs(BUILD_BASE, exist_ok=True)
RUNTIME_LIBRARIES = ["libka.so", "libvok.so", "libpilquay_engine.so", "pilquay.so",
                     "pilquay_reference.so"]
# The host's libraries are also needed under their sonames (libka.so.0.1, as
# the module and libvok name them); the plain names are what pilquay._host
# opens.
SONAME_LIBRARIES = ["libka.so", "libvok.so"]


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"^\s*project\(\s*pilquay\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)",
                          f.read(), re.M)
    if not match:
        raise RuntimeError("CMakeLists.txt holds no project(pilquay VERSION ...) line")
    return match.group(1)


def build_jobs():
    try:
        return int(subprocess.run(["nproc"], capture_output=True, text=True, check=True).stdout)
    except (OSError, ValueError, subprocess.CalledProcessError):
        return len(os.sched_getaffinity(0))


class BuildWithLibraries(build_py):
    """build_py, then the CMake build of the runtime libraries into the package."""

    def run(self):
        super().run()
        cmake_dir = os.path.join(BUILD_BASE, "cmake")
        configure = ["cmake", "-S", HERE, "-B", cmake_dir, "-DCMAKE_BUILD_TYPE=Release",
                     "-DBUILD_TESTING=OFF", "-DPILQUAY_BENCH=OFF", "-DPILQUAY_FUZZ=OFF",
                     "-DCMAKE_INSTALL_LIBDIR=lib", "-DPython3_EXECUTABLE=" + sys.executable]
        self.spawn(configure)
        # As many compilers at once as CMAKE_BUILD_PARALLEL_LEVEL says, else as
        # many as the README's commands run, nproc's count (the cores taskset
        # leaves, or OMP_NUM_THREADS where it is set): without a count the
        # Makefiles generator compiles one file at a time.
        build = ["cmake", "--build", cmake_dir, "--target", "pilquay_runtime", "pilquay_python"]
        if not os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL"):
            build += ["--parallel", str(build_jobs())]
        self.spawn(build)

        # Installing the runtime component gives the libraries their install
        # RPATH ($ORIGIN), so they find each other wherever the package lies.
        stage = tempfile.mkdtemp(prefix="stage-", dir=BUILD_BASE)
        try:
            for component in ("runtime", "python"):
                self.spawn(["cmake", "--install", cmake_dir, "--prefix", stage,
                            "--component", component])
            target = os.path.join(self.build_lib, "pilquay", "_lib")
            os.makedirs(target, exist_ok=True)
            soversion = ".".join(project_version().split(".")[:2])
            names = RUNTIME_LIBRARIES + [f"{name}.{soversion}" for name in SONAME_LIBRARIES]
            for name in names:
                built = os.path.join(stage, "lib", name)
                if os.path.exists(built):
                    shutil.copy2(built, os.path.join(target, name))
            if not os.path.exists(os.path.join(target, "pilquay.so")):
                raise RuntimeError("the CMake build installed no pilquay.so")
            for binding in glob.glob(os.path.join(stage, "lib", "_binding*.so")):
                shutil.copy2(binding, os.path.join(self.build_lib, "pilquay"))
        finally:
            shutil.rmtree(stage)

        # The module's errors with the front's hints, written by CMake's
        # configure step from the module's list of errors.
        shutil.copy2(os.path.join(cmake_dir, "python", "pilquay", "_error_table.py"),
                     os.path.join(self.build_lib, "pilquay", "_error_table.py"))

        with open(os.path.join(self.build_lib, "pilquay", "_build_version.py"), "w",
                  encoding="utf-8") as f:
            f.write("# Written by the build: the project's version.\n"
                    f"version = \"{project_version()}\"\n")


class BinaryDistribution(Distribution):
    """The package carries compiled libraries, so its wheel is platform-specific."""

    def has_ext_modules(self):
        return True


setup(
    version=project_version(),
    cmdclass={"build_py": BuildWithLibraries},
    distclass=BinaryDistribution,
    options={"build": {"build_base": BUILD_BASE},
             "egg_info": {"egg_base": BUILD_BASE}},
)
