"""The package's version: the project's one version number, set in the
top-level CMakeLists.txt.

The build writes it beside this file as ``_build_version.py`` (CMake into
``build/python/pilquay``, the pip build into the installed package); a
package imported straight from a checkout reads the CMakeLists.txt.
"""
import os
import re

# setup.py reads the number with the same pattern.
_PROJECT_VERSION = re.compile(r"^\s*project\(\s*pilquay\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)", re.M)


def _read_version():
    try:
        from ._build_version import version
        return version
    except ImportError:
        pass
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        with open(os.path.join(here, os.pardir, os.pardir, "CMakeLists.txt"),
                  encoding="utf-8") as f:
            match = _PROJECT_VERSION.search(f.read())
    except OSError:
        match = None
    return match.group(1) if match else "0+unknown"


__version__ = _read_version()
