"""The example scripts: the committed examples are what make_examples.py
writes, and neither script writes over them or over anything it refuses."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
MAKE, PLOT = EXAMPLES / "make_examples.py", EXAMPLES / "plot_example.py"
NAMES = [f"{folder}/{name}.npy" for folder in ("real", "complex")
         for name in ("A", "B", "C", "D", "X", "ZI")]


def run(script, *args, tmp):
    # TMPDIR takes a script's default folder into the test's own directory.
    env = dict(os.environ, TMPDIR=str(tmp))
    return subprocess.run([sys.executable, str(script), *map(str, args)],
                          capture_output=True, text=True, env=env, timeout=120)


def snapshot(folder):
    """Every entry under folder: its kind, bytes (regular files), mode and
    modification time, so that any write shows."""
    seen = {}
    for path in sorted(Path(folder).rglob("*")):
        st = path.lstat()
        data = path.read_bytes() if path.is_file() and not path.is_symlink() else None
        seen[str(path.relative_to(folder))] = (st.st_mode, st.st_mtime_ns, data)
    return seen


@pytest.fixture
def committed():
    before = snapshot(EXAMPLES)
    yield
    assert snapshot(EXAMPLES) == before


def test_committed_examples_are_what_the_script_writes(tmp_path, committed):
    r = run(MAKE, tmp_path / "new" / "dir", tmp=tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stdout == f"{tmp_path / 'new' / 'dir'}\n"
    written = snapshot(tmp_path / "new" / "dir")
    assert sorted(k for k in written if k.endswith(".npy")) == sorted(NAMES)
    for name in NAMES:
        assert written[name][2] == (EXAMPLES / name).read_bytes(), name
    assert set(written) == set(NAMES) | {"real", "complex"}  # no temporary left


@pytest.mark.parametrize("script", [MAKE, PLOT], ids=["make", "plot"])
def test_help_and_default_folder(tmp_path, committed, script):
    if script == PLOT:
        pytest.importorskip("matplotlib")
    r = run(script, "--help", tmp=tmp_path)
    assert r.returncode == 0 and r.stdout.startswith("usage:")
    assert list(tmp_path.iterdir()) == []

    r = run(script, tmp=tmp_path)
    assert r.returncode == 0, r.stderr
    made = list(tmp_path.iterdir())
    assert len(made) == 1 and r.stdout.startswith(str(made[0]))
    if script == PLOT:
        png = made[0] / "example.png"
        assert r.stdout == f"{png}\n" and png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def _fifo_in_set(folder):
    (folder / "real").mkdir(parents=True)
    os.mkfifo(folder / "real" / "X.npy")
    (folder / "real" / "A.npy").write_bytes(b"keep me")
    return folder


def _plain_file(folder):
    folder.write_bytes(b"a file, not a folder")
    return folder / "sub"


def _folder_with_fifo_png(folder):
    folder.mkdir()
    os.mkfifo(folder / "example.png")
    return folder


def _link_to_committed_png(folder):
    folder.mkdir()
    (folder / "example.png").symlink_to(EXAMPLES / "example.png")
    return folder


REFUSED = {
    # script, folder given (made from the test's directory), words of the message
    "make into the committed folder": (MAKE, lambda d: EXAMPLES, "committed file"),
    "make with a FIFO among the outputs": (MAKE, _fifo_in_set, "not a regular file"),
    "make under a plain file": (MAKE, _plain_file, "Not a directory"),
    "plot into the committed folder": (PLOT, lambda d: EXAMPLES, "committed file"),
    "plot through a link to the committed picture": (PLOT, _link_to_committed_png,
                                                     "committed file"),
    "plot over a FIFO": (PLOT, _folder_with_fifo_png, "not a regular file"),
    "plot into a missing folder": (PLOT, lambda d: d / "missing", "No such file"),
}


@pytest.mark.parametrize("case", REFUSED)
def test_refused_outputs_leave_every_file_as_it_was(tmp_path, committed, case):
    script, make_folder, words = REFUSED[case]
    if script == PLOT:
        pytest.importorskip("matplotlib")
    folder = make_folder(tmp_path / "out")
    before = snapshot(tmp_path)
    r = run(script, folder, tmp=tmp_path)
    assert r.returncode == 2
    assert r.stderr.startswith("error: ") and r.stderr.count("\n") == 1 and words in r.stderr
    assert snapshot(tmp_path) == before  # nothing written, no folder or temporary left
