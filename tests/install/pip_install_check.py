"""pip-installs the package from the checkout into a new virtual environment
that sees the system's site packages (numpy), then imports it from another
folder and filters a small signal with the libraries it carries.

    pip_install_check.py --source CHECKOUT --work-root DIR --version X.Y.Z [--binding]

With --binding the installed package must carry the compiled call path.

The work folder is new for every run; it is removed when everything passed
and left for a look otherwise.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

CHECK = r"""
import os, struct, sys
import numpy as np
import pilquay
from pilquay import _host

print(pilquay.__version__)
assert pilquay.__version__ == sys.argv[1], pilquay.__version__
package = os.path.dirname(os.path.abspath(pilquay.__file__))
assert package.startswith(sys.prefix), (package, sys.prefix)
assert _host.library_dir() == os.path.join(package, "_lib"), _host.library_dir()
# The package's type hints are for type checkers too.
assert os.path.isfile(os.path.join(package, "py.typed"))
if sys.argv[2] == "binding":
    from pilquay import _call
    binding = _call.binding()
    assert os.path.dirname(binding.__file__) == package, binding.__file__

# z <- 0.5 z + x, y = z + 2 x from z = 1: every value exact in binary.
y, zf = pilquay.filter(0.5, 1.0, 1.0, 2.0, np.array([1.0, 0, 0, 2, -1]), zi=[1.0])
bits = lambda a: [struct.pack("<d", v) for v in np.ravel(a)]
assert bits(y) == bits([3.0, 1.5, 0.75, 4.375, 0.1875]), y
assert bits(zf) == bits([0.09375]), zf
print("filtered", y.tolist(), zf.tolist())

# The hints come from the table of the module's errors that the build wrote.
from pilquay import _error_table
try:
    pilquay.filter((np.ones((2, 3)), np.ones(2), np.ones(3), 1.0), np.ones(4))
    raise AssertionError("a 2x3 A was accepted")
except pilquay.PilquayError as e:
    assert (e.message, e.hint) == ("pilquay: A must be square.", "A is 2\u00d73."), repr(e)
print("hinted", len(_error_table.ERRORS), "errors")

# The stream command is installed as its own subpackage.
import subprocess
r = subprocess.run([sys.executable, "-m", "pilquay.stream", "--help"], capture_output=True,
                   text=True)
assert r.returncode == 0 and r.stdout.startswith("usage: python3 -m pilquay.stream"), r
print("the stream command runs")
"""


def run(command, **kwargs):
    print("+", " ".join(command), flush=True)
    subprocess.run(command, check=True, **kwargs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work-root", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--binding", action="store_true")
    args = parser.parse_args()

    os.makedirs(args.work_root, exist_ok=True)
    work = tempfile.mkdtemp(prefix="pip-", dir=args.work_root)
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "PILQUAY_LIB_DIR", "PYTHONHOME")}
    # The pip build's CMake and setuptools folders go here, not into the checkout.
    env["PILQUAY_PIP_BUILD_DIR"] = os.path.join(work, "pip-build")
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    env["PYTHONDONTWRITEBYTECODE"] = "1"

    venv = os.path.join(work, "venv")
    run([sys.executable, "-m", "venv", "--system-site-packages", venv], env=env)
    python = os.path.join(venv, "bin", "python")
    # Offline: numpy comes from the system's site packages, the build tools
    # (setuptools, wheel) likewise, with no isolated build environment.
    run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation",
         "--disable-pip-version-check", "--no-cache-dir", args.source], env=env)

    elsewhere = os.path.join(work, "elsewhere")
    os.mkdir(elsewhere)
    run([python, "-c", CHECK, args.version, "binding" if args.binding else "ctypes"],
        cwd=elsewhere, env=env)

    shutil.rmtree(work)


if __name__ == "__main__":
    main()
