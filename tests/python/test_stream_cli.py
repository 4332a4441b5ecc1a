"""python3 -m pilquay.stream: .npy files through the filter in row blocks."""
import os
import pty
import resource
import signal
import stat
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pytest
from numpy.lib import format as npformat

import pilquay
from conftest import assert_same_bits, random_system


def run_cli(*args, **kw):
    return subprocess.run([sys.executable, "-m", "pilquay.stream", *map(str, args)],
                          capture_output=True, text=True, **kw)


@pytest.fixture
def system(tmp_path, rng):
    A, B, C, D = random_system(rng, 3)
    path = tmp_path / "system.npz"
    np.savez(path, A=A, B=B, C=C, D=D)
    return path, (A, B, C, D)


FILES = {
    # name: (the signal, --axis or None for the default, the time axis)
    "C order": (lambda rng: rng.standard_normal((101, 4)), 0, 0),
    "Fortran order": (lambda rng: np.asfortranarray(rng.standard_normal((101, 4))), 0, 0),
    "N-d Fortran": (lambda rng: np.asfortranarray(rng.standard_normal((101, 2, 3))), 0, 0),
    "int32": (lambda rng: rng.integers(-9, 9, size=(101, 2)).astype(np.int32), 0, 0),
    "complex": (lambda rng: rng.standard_normal((101, 2)) + 1j * rng.standard_normal((101, 2)),
                0, 0),
    "one row": (lambda rng: rng.standard_normal((1, 3)), 0, 0),
    "no rows": (lambda rng: np.zeros((0, 3)), None, 0),
    "one channel, no --axis": (lambda rng: rng.standard_normal((101, 1)), None, 0),
    "channels x samples": (lambda rng: rng.standard_normal((4, 101)), -1, 1),
    "time in the middle": (lambda rng: rng.standard_normal((2, 101, 3)), 1, 1),
    "complex, time last": (lambda rng: rng.standard_normal((3, 101)) + 1j, 1, 1),
    "(1, samples), no --axis": (lambda rng: rng.standard_normal((1, 101)), None, 1),
    "Fortran, ones before the time axis": (
        lambda rng: np.asfortranarray(rng.standard_normal((1, 101, 2))), 1, 1),
    "no samples along a later axis": (lambda rng: np.zeros((3, 0, 2)), 1, 1),
}


@pytest.mark.parametrize("block_rows", [1, 7, 1000])
@pytest.mark.parametrize("name", FILES)
def test_file_streams_to_the_one_call_result(tmp_path, rng, system, name, block_rows):
    """Blocks of samples of one slab, or several whole slabs to a block
    (1000 rows), along any axis, give the bits of one call."""
    path, (A, B, C, D) = system
    make, axis_option, axis = FILES[name]
    X = make(rng)
    zi_shape = list(X.shape)
    zi_shape[axis] = 3
    zi = rng.standard_normal(zi_shape)
    np.save(tmp_path / "x.npy", X)
    np.save(tmp_path / "zi.npy", zi)
    axis_args = () if axis_option is None else ("--axis", axis_option)
    r = run_cli(path, tmp_path / "x.npy", tmp_path / "y.npy", "--zi", tmp_path / "zi.npy",
                "--zf", tmp_path / "zf.npy", "--block-rows", block_rows, *axis_args)
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""  # no progress bar when standard error is not a terminal
    Y, zf = pilquay.filter(A, B, C, D, X, zi=zi, axis=axis)
    assert_same_bits(np.load(tmp_path / "y.npy"), np.ascontiguousarray(Y))
    assert_same_bits(np.load(tmp_path / "zf.npy"), zf)


def test_errors_exit_with_status_and_leave_no_output(tmp_path, system):
    path, _ = system
    np.save(tmp_path / "x.npy", np.ones((5, 2)))
    np.save(tmp_path / "zi.npy", np.zeros((2, 2)))
    r = run_cli(path, tmp_path / "x.npy", tmp_path / "y.npy", "--zi", tmp_path / "zi.npy",
                "--axis", 0)
    assert r.returncode == 2
    assert r.stderr == ("error: pilquay: zi has shape (2, 2); with a block of shape (5, 2) and "
                        "axis=0, zi must have the block's 2 dimensions with the 3 states along "
                        "the time axis: (3, 2) for the states of every channel, or (3, 1) for "
                        "the same states in every channel\n")
    assert not (tmp_path / "y.npy").exists()
    with np.load(path) as arrays:
        np.savez(tmp_path / "bad_system.npz", **dict(arrays, B=np.ones((2, 1))))
    r = run_cli(tmp_path / "bad_system.npz", tmp_path / "x.npy", tmp_path / "y.npy", "--axis", 0)
    assert r.returncode == 1
    assert r.stderr == ("error (vantor:dorvane:VokErr): pilquay: A and B must have the same "
                        "number of rows. A has 3 rows, B has 2 rows.\n")
    assert not (tmp_path / "y.npy").exists()

    (tmp_path / "bad.npy").write_bytes(b"\x93NUMPY\x01\x00garbage")
    r = run_cli(path, tmp_path / "bad.npy", tmp_path / "y.npy")
    assert r.returncode == 2 and "bad.npy" in r.stderr
    np.save(tmp_path / "short.npy", np.ones((50, 2)))
    data = (tmp_path / "short.npy").read_bytes()
    (tmp_path / "short.npy").write_bytes(data[:-8])
    r = run_cli(path, tmp_path / "short.npy", tmp_path / "y.npy")
    assert r.returncode == 2 and "truncated" in r.stderr
    r = run_cli(tmp_path / "x.npy", tmp_path / "x.npy", tmp_path / "y.npy")
    assert r.returncode == 2 and "x.npy" in r.stderr
    assert not (tmp_path / "y.npy").exists()
    for bad in ("-1", "nan", "inf", "soon"):
        r = run_cli(path, tmp_path / "x.npy", tmp_path / "y.npy", "--lock-timeout", bad)
        assert r.returncode == 2 and "--lock-timeout" in r.stderr and bad in r.stderr, r.stderr
    r = run_cli("--recover")
    assert r.returncode == 2 and "--recover: expected at least one argument" in r.stderr
    assert not (tmp_path / "y.npy").exists()


def test_progress_bar_on_a_terminal(tmp_path, system):
    path, _ = system
    np.save(tmp_path / "x.npy", np.ones((40, 1)))
    leader, follower = pty.openpty()
    try:
        proc = subprocess.run([sys.executable, "-m", "pilquay.stream", str(path),
                               str(tmp_path / "x.npy"), str(tmp_path / "y.npy"),
                               "--block-rows", "10"], stderr=follower, stdout=subprocess.DEVNULL)
        os.close(follower)
        follower = None
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
    finally:
        if follower is not None:
            os.close(follower)
        os.close(leader)
    assert proc.returncode == 0
    assert b" 25.0% 10/40 rows" in shown and b"100.0% 40/40 rows" in shown


def test_file_larger_than_the_process_memory_streams_through(tmp_path, rng):
    """A 320 MB signal through a process whose address space is capped at
    200 MB: only one block is ever mapped or held."""
    rows, channels, limit = 10_000_000, 4, 200 << 20
    A, B, C, D = random_system(rng, 2)
    np.savez(tmp_path / "system.npz", A=A, B=B, C=C, D=D)
    x_path, y_path = tmp_path / "big.npy", tmp_path / "out.npy"
    big = np.lib.format.open_memmap(x_path, mode="w+", dtype=np.float64, shape=(rows, channels))
    step = 1_000_000
    for start in range(0, rows, step):
        big[start:start + step] = rng.standard_normal((step, channels))
    big.flush()
    del big
    assert os.path.getsize(x_path) > limit

    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    r = run_cli(tmp_path / "system.npz", x_path, y_path, "--zf", tmp_path / "zf.npy",
                "--axis", 0, preexec_fn=cap, env=env)
    assert r.returncode == 0, r.stderr

    # The same signal, streamed here in other blocks, gives the same bits;
    # the first rows equal one call over them.
    X = np.load(x_path, mmap_mode="r")
    Y = np.load(y_path, mmap_mode="r")
    stream = pilquay.StreamFilter(A, B, C, D, axis=0)
    step = 3_000_001
    for start in range(0, rows, step):
        assert_same_bits(Y[start:start + step], np.ascontiguousarray(stream.process(X[start:start + step])))
    assert_same_bits(np.load(tmp_path / "zf.npy"), stream.zf)
    assert_same_bits(Y[:1000], np.ascontiguousarray(pilquay.filter(A, B, C, D, X[:1000], axis=0)[0]))


# Every output goes to a temporary beside it and is renamed into place only
# when all are written; a run that fails or is interrupted leaves every file
# (old outputs, inputs, FIFOs, device nodes) as it was.

ROOT = os.geteuid() == 0


def snapshot(folder):
    """Every entry under folder, so that any write, replacement or removal
    shows: kind and mode, inode, device number, times, bytes."""
    seen = {}
    for path in sorted(Path(folder).rglob("*")):
        st = path.lstat()
        data = path.read_bytes() if stat.S_ISREG(st.st_mode) else None
        link = os.readlink(path) if path.is_symlink() else None
        seen[str(path.relative_to(folder))] = (st.st_mode, st.st_ino, st.st_rdev,
                                               st.st_mtime_ns, data, link)
    return seen


def temporaries(folder):
    return sorted(p.name for p in Path(folder).rglob(".vokhost-*"))


@pytest.fixture
def work(tmp_path, monkeypatch):
    """A folder with a one-state system, a faulty one (A is 2x3), a signal,
    initial states and two old outputs; the command runs inside it."""
    np.savez(tmp_path / "sys.npz", A=[[0.5]], B=[[1.0]], C=[[1.0]], D=[[2.0]])
    np.savez(tmp_path / "badsys.npz", A=np.ones((2, 3)), B=np.ones((2, 1)),
             C=np.ones((1, 2)), D=[[1.0]])
    np.save(tmp_path / "x.npy", np.random.default_rng(5).standard_normal((50, 2)))
    np.save(tmp_path / "zi.npy", np.ones((1, 2)))
    np.save(tmp_path / "empty.npy", np.zeros((0, 2)))
    np.save(tmp_path / "strings.npy", np.array([["a", "b"]]))
    (tmp_path / "old.npy").write_bytes(b"precious output")
    (tmp_path / "oldzf.npy").write_bytes(b"precious states")
    data = (tmp_path / "sys.npz").read_bytes()
    (tmp_path / "trunc.npz").write_bytes(data[:len(data) // 2])
    monkeypatch.chdir(tmp_path)
    return tmp_path


def _link(name, to):
    return lambda d: (d / name).symlink_to(to)


def _hard(name, to):
    return lambda d: os.link(d / to, d / name)


def _fifo(name):
    return lambda d: os.mkfifo(d / name)


def _device(name):
    """A character device node like the system's null device, made here."""
    return lambda d: os.mknod(d / name, stat.S_IFCHR | 0o666, os.makedev(1, 3))


def _folder(name):
    return lambda d: (d / name).mkdir()


def _fortran(name, shape):
    return lambda d: np.save(d / name, np.asfortranarray(np.ones(shape)))


def _longdouble(name, dtype=np.longdouble):
    """x.npy's signal, zi.npy's states or sys.npz's system (B, or zi kept
    in it) in a dtype wider than double."""
    def setup(d):
        if name == "x.npy":
            np.save(d / name, np.load(d / "x.npy").astype(dtype))
        elif name == "zi.npy":
            np.save(d / name, np.ones((1, 2), dtype=dtype))
        else:
            with np.load(d / "sys.npz") as arrays:
                wide = dict(arrays, zi=np.ones(1, dtype=dtype)) if name == "zi" else \
                    dict(arrays, B=np.ones((1, 1), dtype=dtype))
            np.savez(d / "wide.npz", **wide)
    return setup


# case: (setup, arguments, exit status, words of the one-line message)
REFUSED = {
    "module error, old outputs": (None, "badsys.npz x.npy old.npy --zf oldzf.npy --axis 0", 1,
                                  "error (vantor:dorvane:VokErr)"),
    "two axes longer than 1, no --axis": (None, "sys.npz x.npy y.npy", 2,
                                          "x.npy: its shape (50, 2) has more than one axis "
                                          "longer than 1: give the time axis with --axis (0 "
                                          "for samples down the first axis, -1 for the last)"),
    "--axis that the file lacks": (None, "sys.npz x.npy y.npy --axis 2", 2,
                                   "x.npy: --axis 2 is not an axis of its shape (50, 2)"),
    "Fortran file along its last axis": (_fortran("f.npy", (2, 50)), "sys.npz f.npy y.npy --axis 1",
                                         2, "f.npy: a Fortran-order file streams along an axis"),
    "module error, no rows": (None, "badsys.npz empty.npy old.npy", 1, "VokErr"),
    "output is the input": (None, "sys.npz x.npy x.npy", 2, "input x.npy"),
    "output links to the input": (_link("l.npy", "x.npy"), "sys.npz x.npy l.npy", 2,
                                  "input x.npy"),
    "output is a hard link of the input": (_hard("h.npy", "x.npy"), "sys.npz x.npy h.npy",
                                           2, "input x.npy"),
    "output is the system": (None, "sys.npz x.npy sys.npz", 2, "input sys.npz"),
    "output is zi": (None, "sys.npz x.npy zi.npy --zi zi.npy", 2, "input zi.npy"),
    "zf is the output": (None, "sys.npz x.npy old.npy --zf old.npy", 2,
                          "result file 'old.npy'"),
    "zf is the output, new": (None, "sys.npz x.npy y.npy --zf ./y.npy", 2,
                               "result file 'y.npy'"),
    "zf is the input": (None, "sys.npz x.npy y.npy --zf x.npy", 2, "input x.npy"),
    "output is a FIFO": (_fifo("f"), "sys.npz x.npy f", 2, "f: is a FIFO, not a regular"),
    "output is a device": (_device("null"), "sys.npz x.npy null", 2, "null: is a character device"),
    "output is a folder": (_folder("dir"), "sys.npz x.npy dir", 2, "dir: is a directory"),
    "output in a missing folder": (None, "sys.npz x.npy no/y.npy", 2, "no/y.npy"),
    "zf in a missing folder": (None, "sys.npz x.npy old.npy --zf no/zf.npy", 2, "no/zf.npy"),
    "input missing": (None, "sys.npz none.npy y.npy", 2, "none.npy: No such file"),
    "input is a folder": (_folder("dir"), "sys.npz dir y.npy", 2, "dir: not a regular file"),
    "input is a FIFO": (_fifo("f"), "sys.npz f y.npy", 2, "f: not a regular file"),
    "input is a device": (_device("null"), "sys.npz null y.npy", 2, "null: not a regular"),
    "input holds strings": (None, "sys.npz strings.npy y.npy", 2, "strings.npy"),
    "system truncated": (None, "trunc.npz x.npy y.npy", 2, "trunc.npz"),
    "system is a .npy": (None, "x.npy x.npy y.npy", 2, "x.npy: not an .npz"),
    "system is a FIFO": (_fifo("f"), "f x.npy y.npy", 2, "f: not a regular file"),
    "zi missing": (None, "sys.npz x.npy y.npy --zi none.npy", 2, "none.npy"),
    "input of longdouble": (_longdouble("x.npy"), "sys.npz x.npy y.npy", 2, "x.npy: pilquay: X is"),
    "input of clongdouble": (_longdouble("x.npy", np.clongdouble), "sys.npz x.npy y.npy", 2,
                             "x.npy: pilquay: X is complex256"),
    "zi of longdouble": (_longdouble("zi.npy"), "sys.npz x.npy y.npy --zi zi.npy", 2,
                         "zi.npy: pilquay: zi is"),
    "system of longdouble": (_longdouble("B"), "wide.npz x.npy y.npy", 2,
                             "wide.npz: pilquay: B is"),
    "zi in the system of clongdouble": (_longdouble("zi", np.clongdouble), "wide.npz x.npy y.npy",
                                        2, "wide.npz: pilquay: zi is"),
}


@pytest.mark.parametrize("case", REFUSED)
def test_failures_leave_every_file_as_it_was(work, case):
    setup, args, status, words = REFUSED[case]
    if setup is not None:
        if "device" in case and not ROOT:
            pytest.skip("making a device node needs root")
        setup(work)
    before = snapshot(work)
    r = run_cli(*args.split(), timeout=60)  # a FIFO that blocked would time out
    assert r.returncode == status
    assert r.stderr.startswith("error") and r.stderr.count("\n") == 1, r.stderr
    assert words in r.stderr
    assert snapshot(work) == before


def test_outputs_keep_links_and_modes_and_zf_gets_the_exact_name(work):
    X = np.load("x.npy")
    os.chmod("old.npy", 0o640)
    Path("to-old.npy").symlink_to("old.npy")
    r = run_cli("sys.npz", "x.npy", "to-old.npy", "--zf", "zf.out", "--axis", "0")
    assert r.returncode == 0, r.stderr
    Y, zf = pilquay.filter(0.5, 1.0, 1.0, 2.0, X, axis=0)
    assert os.readlink("to-old.npy") == "old.npy"
    assert stat.S_IMODE(os.stat("old.npy").st_mode) == 0o640
    assert_same_bits(np.load("old.npy"), Y)
    assert_same_bits(np.load("zf.out"), zf)
    assert not Path("zf.out.npy").exists()
    mask = os.umask(0)
    os.umask(mask)
    assert stat.S_IMODE(os.stat("zf.out").st_mode) == 0o666 & ~mask
    assert temporaries(work) == []


def _header_shape(path):
    with open(path, "rb") as f:
        npformat.read_magic(f)
        return npformat.read_array_header_1_0(f)[0]


# shape of the input, system; the output is what filter gives
NOTHING_TO_FILTER = {
    "2^62 rows, no channels": ((1 << 62, 0), "sys.npz"),
    "no rows": ((0, 3), "sys.npz"),
    "no rows, 1-d": ((0,), "sys.npz"),
    "0-d": ((), "sys.npz"),
}


@pytest.mark.parametrize("case", NOTHING_TO_FILTER)
def test_inputs_without_rows_or_channels_finish_at_once(work, case):
    """No loop over rows without channels: the 2^62-row file, which holds
    only its header, finishes as fast as an empty one."""
    shape, system_file = NOTHING_TO_FILTER[case]
    with open("in.npy", "wb") as f:
        npformat.write_array_header_1_0(f, {"descr": "<f8", "fortran_order": False,
                                            "shape": shape})
        f.write(np.full(shape, 3.0).tobytes() if shape == () else b"")
    r = run_cli(system_file, "in.npy", "y.npy", "--zf", "zf.npy", timeout=60)
    assert r.returncode == 0, r.stderr
    with np.load(system_file) as s:
        system = [s[k] for k in "ABCD"]
    # Rows do not matter when there are no channels; a numpy array cannot
    # have 2^62 of them.
    small = (min(shape[0], 5),) + shape[1:] if shape else ()
    Y, zf = pilquay.filter(*system, np.full(small, 3.0), axis=0)
    assert_same_bits(np.load("zf.npy"), zf)
    assert _header_shape("y.npy") == shape
    if shape[:1] != (1 << 62,):
        assert_same_bits(np.load("y.npy"), Y)


def test_a_faulty_system_is_refused_even_without_channels(work):
    """The stream checks its system when it starts, before it knows the
    input has no channels: the module's own report, exit 1, nothing
    written."""
    with open("in.npy", "wb") as f:
        npformat.write_array_header_1_0(f, {"descr": "<f8", "fortran_order": False,
                                            "shape": (1 << 62, 0)})
    r = run_cli("badsys.npz", "in.npy", "y.npy", "--zf", "zf.npy", timeout=60)
    assert r.returncode == 1
    assert r.stderr.strip().startswith("error (vantor:dorvane:VokErr): pilquay: A must be square.")
    assert not os.path.exists("y.npy") and not os.path.exists("zf.npy")
    assert temporaries(work) == []


def _wait_for_data(folder, proc):
    """Waits until the command's temporary output holds data."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and proc.poll() is None:
        names = temporaries(folder)
        if names and os.path.getsize(folder / names[0]) > 4096:
            return
        time.sleep(0.01)
    raise AssertionError("the command wrote no temporary output")


@pytest.mark.parametrize("signum, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143)],
                         ids=["SIGINT", "SIGTERM"])
def test_a_signal_removes_the_temporaries_and_keeps_the_old_outputs(work, signum, status):
    # One row per block: a million blocks run long enough to be signalled
    # part-way, however fast the machine.
    np.save("long.npy", np.ones((1_000_000, 1)))
    before = snapshot(work)
    proc = subprocess.Popen(
        [sys.executable, "-m", "pilquay.stream", "sys.npz", "long.npy", "old.npy",
         "--zf", "oldzf.npy", "--block-rows", "1"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        _wait_for_data(work, proc)
        proc.send_signal(signum)
        out, err = proc.communicate(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == status
    assert err == (f"error: interrupted by {signal.Signals(signum).name}; "
                   "temporary files removed, the output files untouched\n")
    assert temporaries(work) == []
    assert snapshot(work) == before


# A user's program that imports pilquay, run as a package with -m, keeps its
# own Ctrl-C: its except and finally run, and it ends as it chooses.
USER_TOOL = """
import os, signal, sys
try:
    os.kill(os.getpid(), signal.SIGINT)
    for _ in range(10**7):
        pass   # the KeyboardInterrupt lands here
    sys.exit("no KeyboardInterrupt")
except KeyboardInterrupt:
    print("interrupted")
finally:
    print("cleaned up")
"""


@pytest.mark.parametrize("how", [["-m", "mypkg.tool"], ["-m", "mypkg.tool", "-m", "pilquay.stream"],
                                 ["-X", "dev", "-mmypkg.tool", "pilquay.stream"]],
                         ids=" ".join)
def test_a_program_run_with_m_that_imports_pilquay_keeps_its_own_ctrl_c(tmp_path, how):
    package = tmp_path / "mypkg"
    package.mkdir()
    (package / "__init__.py").write_text("import pilquay\n")
    (package / "tool.py").write_text(USER_TOOL)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(tmp_path), os.environ["PYTHONPATH"]]))
    r = subprocess.run([sys.executable, *how], capture_output=True, text=True, env=env,
                       timeout=60)
    assert (r.returncode, r.stdout, r.stderr) == (0, "interrupted\ncleaned up\n", "")


def test_the_library_loads_none_of_the_commands_modules_but_its_signals():
    r = subprocess.run([sys.executable, "-c", "import sys, pilquay; print(*sorted(m for m in "
                        "sys.modules if m.startswith('pilquay.stream')))"],
                       capture_output=True, text=True, timeout=60, check=True)
    assert r.stdout.split() == ["pilquay.stream", "pilquay.stream._signals"]


COMMAND_LINES = [
    # sys.argv while -m locates its module, the interpreter's command line,
    # and whether that starts the command
    (["-m", "a.npz"], ["python3", "-m", "pilquay.stream", "a.npz"], True),
    (["-m"], ["python3", "-mpilquay.stream"], True),
    (["-m", "-h"], ["python3", "-X", "dev", "-Im", "pilquay.stream", "-h"], True),
    (["-m", "x"], ["python3", "-Wdefault", "-Impilquay.stream", "x"], True),
    (["-m"], ["python3", "-m", "mypkg.tool"], False),
    (["-m", "pilquay.stream"], ["python3", "-m", "mypkg.tool", "pilquay.stream"], False),
    (["-m", "x"], ["python3", "-Xmpilquay.stream", "-m", "mypkg", "x"], False),
    (["-c", "x"], ["python3", "-c", "import pilquay", "x"], False),
    (["tool.py"], ["python3", "tool.py"], False),
    (["-m"], None, False),
]


@pytest.mark.parametrize("argv, command_line, starts", COMMAND_LINES,
                         ids=[" ".join(c[1] or ["unknown"]) for c in COMMAND_LINES])
def test_the_commands_early_handlers_follow_its_own_command_line(argv, command_line, starts):
    from pilquay.stream import _signals
    assert _signals.runs_the_command(argv, command_line) is starts


# A failed rename that puts back the outputs already renamed is a row of the
# table that tests/outputs/test_output_contract.py runs against both tools.


def test_blocks_read_ahead_come_in_order_and_a_read_error_where_its_block_would():
    from pilquay.stream._command import _read_ahead

    class Reader:
        def block(self, start, stop):
            if start == 20:
                raise OSError("cannot read rows 20..30")
            return np.arange(start, stop)

    spans = [(0, 10), (10, 20), (20, 30), (30, 40)]
    threads = threading.active_count()
    got = []
    with pytest.raises(OSError, match="rows 20..30"):
        for block in _read_ahead(Reader(), spans):
            got.append(block)
    assert [b.tolist() for b in got] == [list(range(0, 10)), list(range(10, 20))]
    assert threading.active_count() == threads   # no read left running
