"""The commands and Python examples of the README and of every page in docs/
run as written and print what they show.

Every command block preceded by the marker ``<!-- readme: run -->`` is run
from the source tree with the build directory of this test run in place of
``build/``, and its standard output must equal the block that follows the
next ``<!-- readme: prints -->`` marker, to the character; its build steps
(cmake and ctest, which this test run has done) are checked as below
instead. The ``>>>``
examples run as doctests, with numpy, pilquay and scipy.signal imported as
the pages say. Every other command (a line of an indented block that starts
with cmake, ctest, a script of the tree, a built program or the
interpreter) is too long to run here (a build, a benchmark, an install), so
each of its steps is checked against the tree: the presets it names exist
for its kind of step, the targets it builds are targets of the project, and
the scripts, programs, modules and files it names exist."""
import doctest
import json
import os
import pathlib
import re
import shlex
import subprocess

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
PAGES = [SOURCE / "README.md"] + sorted((SOURCE / "docs").glob("*.md"))


def page_name(page):
    return str(page.relative_to(SOURCE))


def build_dir():
    # The Python tests import the package from <build>/python.
    for entry in os.environ.get("PYTHONPATH", "").split(os.pathsep):
        path = pathlib.Path(entry)
        if path.name == "python" and (path / "pilquay").is_dir():
            return path.parent
    pytest.skip("PYTHONPATH does not name a build's python directory")


def indented_block(lines, start):
    """The indented code block that begins at or after line start, and the
    line after it."""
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


def blocks(page):
    """Every indented code block of a page (those in list items too), as
    (first line number, text)."""
    lines = page.read_text().splitlines()
    found, i = [], 0
    while i < len(lines):
        stripped = lines[i].lstrip(" ")
        indent = len(lines[i]) - len(stripped)
        if stripped and indent >= 4 and (i == 0 or not lines[i - 1].strip()):
            block = []
            while i < len(lines) and (not lines[i].strip() or lines[i].startswith(" " * indent)):
                block.append(lines[i][indent:])
                i += 1
            found.append((i - len(block) + 1, "\n".join(block).strip("\n")))
        else:
            i += 1
    return found


def runnable(page):
    lines = page.read_text().splitlines()
    found = []
    for i, line in enumerate(lines):
        if line.strip() == "<!-- readme: run -->":
            command, end = indented_block(lines, i + 1)
            j = next(k for k in range(end, len(lines)) if lines[k].strip() == "<!-- readme: prints -->")
            output, _ = indented_block(lines, j + 1)
            found.append((page_name(page), command.strip(), output))
    return found


CASES = [case for page in PAGES for case in runnable(page)]


def test_the_pages_have_runnable_examples():
    assert len(CASES) >= 2
    assert (SOURCE / "docs" / "architecture.md") in PAGES


@pytest.mark.parametrize("page,command,expected", CASES,
                         ids=[f"{p}:{c[:40]}" for p, c, _ in CASES])
def test_example_prints_what_it_shows(page, command, expected):
    build = build_dir()
    ran = []
    for step in split_steps(command):
        if step[0] in ("cmake", "ctest"):
            check_step(step)
        else:
            ran.append(" ".join(shlex.quote(word) for word in step))
    command = re.sub(r"(?<![\w/.-])build/", str(build) + "/", " && ".join(ran))
    done = subprocess.run(["bash", "-c", command], cwd=SOURCE, env=dict(os.environ),
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == expected


def test_python_examples_run_as_shown():
    import numpy as np
    from scipy import signal

    import pilquay
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE
                                   | doctest.IGNORE_EXCEPTION_DETAIL)
    examples = 0
    for page in PAGES:
        test = doctest.DocTestParser().get_doctest(
            page.read_text(), {"np": np, "pilquay": pilquay, "signal": signal},
            page_name(page), str(page), 0)
        examples += len(test.examples)
        runner.run(test)
    assert examples >= 10
    assert runner.failures == 0


# The commands that are checked, not run: a line of a code block whose first
# word is one of these, after any VAR=value assignments.
PROGRAMS = ("cmake", "ctest", "/usr/bin/python3", ".venv/bin/python", ".ci/", "bench/",
            "examples/", "build", "taskset")


def steps():
    """Every (page, line, step) of the commands that are not run: a step is
    one command of a line, split at && and ;."""
    found = []
    for page in PAGES:
        run = {command for p, command, _ in CASES if p == page_name(page)}
        for line_no, block in blocks(page):
            if block in run or block.startswith(">>>"):
                continue
            for line in block.splitlines():
                words = line.split()
                while words and re.fullmatch(r"[A-Z_]+=\S*", words[0]):
                    words.pop(0)
                if not words or not words[0].startswith(PROGRAMS):
                    continue
                for step in split_steps(line):
                    found.append((page_name(page), line_no, step))
    return found


def split_steps(line):
    """The commands of a shell line, each a list of words, split at && and ;
    outside quotes."""
    lexer = shlex.shlex(line, posix=True, punctuation_chars="&;|")
    lexer.whitespace_split = True
    found = [[]]
    for word in lexer:
        if word in ("&&", ";"):
            found.append([])
        else:
            found[-1].append(word)
    return [words for words in found if words]


STEPS = steps()


def presets():
    data = json.loads((SOURCE / "CMakePresets.json").read_text())
    return {kind: {p["name"] for p in data.get(kind, [])}
            for kind in ("configurePresets", "buildPresets", "testPresets", "workflowPresets")}


def project_targets():
    names = set()
    for cmake in list(SOURCE.glob("**/CMakeLists.txt")) + list(SOURCE.glob("cmake/*.cmake")):
        if "build" in cmake.relative_to(SOURCE).parts[0]:
            continue
        names.update(re.findall(r"(?:add_executable|add_library|add_custom_target|"
                                r"pybind11_add_module)\(\s*([\w-]+)", cmake.read_text()))
    return names


def check_path(word):
    """A word that names a file of the tree or of a build: the file, or for
    a build the target that makes it."""
    first = word.split("/")[0]
    if first.startswith("build"):
        name = pathlib.Path(word).name
        stem = re.sub(r"^lib|\.so$", "", name)
        if word.endswith(("/", "python")) or "/python/" in word + "/":
            return None
        assert stem in project_targets() or name in ("pilquay.so", "pilquay_reference.so"), \
            f"{word}: no target builds it"
        return None
    path = SOURCE / word
    assert path.exists(), f"{word} is not in the tree"
    return path


@pytest.mark.parametrize("page,line,step", STEPS,
                         ids=[f"{p}:{n}:{' '.join(s)[:40]}" for p, n, s in STEPS])
def test_every_other_command_names_what_the_tree_has(page, line, step):
    check_step(step)


def check_step(step):
    words = list(step)
    while words and re.fullmatch(r"[A-Z_]+=\S*", words[0]):
        words.pop(0)
    if words[0] == "taskset":
        words = words[2:]
    program, args = words[0], words[1:]
    known = presets()
    if program in ("cmake", "ctest") and "--preset" in args:
        name = args[args.index("--preset") + 1]
        kind = ("testPresets" if program == "ctest" else
                "buildPresets" if "--build" in args else
                "workflowPresets" if "--workflow" in args else "configurePresets")
        assert name in known[kind], f"no {kind} entry named {name}"
    if program == "cmake" and "--target" in args:
        for target in args[args.index("--target") + 1:]:
            if target.startswith("-"):
                break
            assert target in project_targets(), f"no target {target}"
    if program == "cmake" and "-S" in args:
        assert (SOURCE / args[args.index("-S") + 1] / "CMakeLists.txt").exists()
    if "/" in program and not program.startswith("/usr/bin/") and not program.startswith(".venv"):
        path = check_path(program)
        if path is not None:
            assert os.access(path, os.X_OK), f"{program} is not executable"
    if program.endswith(("python3", "python")):
        if "-m" in args:
            module = args[args.index("-m") + 1]
            if module.startswith("pilquay"):
                where = SOURCE / "python" / module.replace(".", "/")
                assert where.with_suffix(".py").exists() or (where / "__main__.py").exists()
        elif args and args[0].endswith(".py"):
            check_path(args[0])
    for word in args:
        if re.fullmatch(r"(examples|bench|fuzz|tests|\.ci)/[\w./-]+", word):
            check_path(word)
