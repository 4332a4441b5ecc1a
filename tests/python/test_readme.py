"""The README's commands and Python examples run as written and print what
they show.

Every command block preceded by the marker ``<!-- readme: run -->`` is run
from the source tree with the build directory of this test run in place of
``build/``, and its standard output must equal the block that follows the
next ``<!-- readme: prints -->`` marker, to the character. The ``>>>``
examples run as doctests, with numpy, pilquay and scipy.signal imported as
the README says."""
import doctest
import os
import pathlib
import re
import subprocess

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
README = SOURCE / "README.md"


def build_dir():
    # The Python tests import the package from <build>/python.
    for entry in os.environ.get("PYTHONPATH", "").split(os.pathsep):
        path = pathlib.Path(entry)
        if path.name == "python" and (path / "pilquay").is_dir():
            return path.parent
    pytest.skip("PYTHONPATH does not name a build's python directory")


def indented_block(lines, start):
    """The indented code block that begins at or after line start."""
    i = start
    while i < len(lines) and not lines[i].startswith("    "):
        i += 1
    block = []
    while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
        block.append(lines[i][4:])
        i += 1
    while block and not block[-1].strip():
        block.pop()
    return "\n".join(block) + "\n", i


def examples():
    lines = README.read_text().splitlines()
    found = []
    for i, line in enumerate(lines):
        if line.strip() == "<!-- readme: run -->":
            command, end = indented_block(lines, i + 1)
            j = next(k for k in range(end, len(lines)) if lines[k].strip() == "<!-- readme: prints -->")
            output, _ = indented_block(lines, j + 1)
            found.append((command.strip(), output))
    return found


CASES = examples()


def test_the_readme_has_runnable_examples():
    assert len(CASES) >= 2


@pytest.mark.parametrize("command,expected", CASES, ids=[c[:40] for c, _ in CASES])
def test_readme_example_prints_what_it_shows(command, expected):
    build = build_dir()
    command = re.sub(r"(?<![\w/.-])build/", str(build) + "/", command)
    env = dict(os.environ)
    done = subprocess.run(["bash", "-c", command], cwd=SOURCE, env=env, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == expected


def test_readme_python_examples_run_as_shown():
    import numpy as np
    from scipy import signal

    import pilquay
    text = README.read_text()
    test = doctest.DocTestParser().get_doctest(
        text, {"np": np, "pilquay": pilquay, "signal": signal}, "README.md", str(README), 0)
    assert len(test.examples) >= 10
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE
                                   | doctest.IGNORE_EXCEPTION_DETAIL)
    runner.run(test)
    assert runner.failures == 0
