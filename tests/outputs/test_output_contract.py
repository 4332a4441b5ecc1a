"""One table of output cases, run against both tools: what a hostile user
can do to the outputs and inputs before and during a run, and what each
tool must then leave behind."""
import fcntl
import os
import select
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time
from pathlib import Path

import numpy as np
import pytest

import tools

ROOT = os.geteuid() == 0
NOBODY = 65534


def snapshot(folder):
    """Every entry under folder but the tools' temporaries: kind, mode,
    owner, inode and bytes, so any write, replacement or removal shows."""
    seen = {}
    for path in sorted(Path(folder).rglob("*")):
        if path.name.startswith(tools.TEMPORARY) or "mnt" in path.parts[len(Path(folder).parts):][:1]:
            continue
        st = path.lstat()
        data = path.read_bytes() if stat.S_ISREG(st.st_mode) else None
        link = os.readlink(path) if path.is_symlink() else None
        seen[str(path.relative_to(folder))] = (st.st_mode, st.st_uid, st.st_ino, data, link)
    return seen


def temporaries(folder):
    return sorted(str(p) for p in Path(folder).rglob(tools.TEMPORARY + "*"))


def npy_with_header(path, text, version=1, length=None, body=b""):
    """A .npy file with the header text given (unpadded) and a header length
    that may lie."""
    raw = text.encode("latin1")
    size = len(raw) if length is None else length
    prefix = b"\x93NUMPY" + bytes([version, 0]) + struct.pack("<H" if version == 1 else "<I", size)
    Path(path).write_bytes(prefix + raw + body)


@pytest.fixture
def work():
    """A folder every user may enter and write, holding the inputs."""
    folder = tempfile.mkdtemp(prefix="outputs-")
    os.chmod(folder, 0o777)
    tools.make_inputs(folder)
    yield Path(folder)
    mnt = Path(folder) / "mnt"
    if mnt.is_mount():
        subprocess.run(["umount", str(mnt)], check=False)
    shutil.rmtree(folder, ignore_errors=True)


def mount(*args):
    if not ROOT or subprocess.run(["mount", *args], capture_output=True).returncode != 0:
        pytest.skip("needs root and mount")


# --- what each case does -------------------------------------------------
# prepare(folder) -> {"y": name, "zf": name or None, "x": input name}; the
# optional act(folder) runs while the tool is stopped at the case's stop
# point, or act(folder, proc) while it runs with the case's slow renames.

def plain(y="Y.npy", zf="ZF.npy", x="X.npy"):
    return lambda d: {"y": y, "zf": zf, "x": x}


def with_old(y="Y.npy", zf="ZF.npy"):
    def prepare(d):
        (d / y).write_bytes(b"old Y")
        if zf:
            (d / zf).write_bytes(b"old ZF")
        return {"y": y, "zf": zf, "x": "X.npy"}
    return prepare


def only_zf(d):
    (d / "ZF.npy").write_bytes(b"old ZF")
    return {"y": "Y.npy", "zf": "ZF.npy", "x": "X.npy"}


def appear(d):
    (d / "Y.npy").write_text("user data\n")


def swap(d):
    os.rename(d / "Y.npy", d / "hold")
    (d / "Y.npy").write_text("x\n")


def recreate_same_size(d):
    # Deleted and made again with the same size: a new file, whatever inode
    # number it gets.
    os.unlink(d / "Y.npy")
    (d / "Y.npy").write_bytes(b"new Y")


def write_in_place(d):
    with open(d / "Y.npy", "r+b") as f:
        f.write(b"NEW")


def linked(d):
    (d / "real.npy").write_bytes(b"old Y")
    (d / "other.npy").write_bytes(b"other file")
    (d / "link.npy").symlink_to("real.npy")
    return {"y": "link.npy", "zf": None, "x": "X.npy"}


def relink(d):
    os.unlink(d / "link.npy")
    (d / "link.npy").symlink_to("other.npy")


def in_sub(d):
    (d / "sub").mkdir()
    (d / "sub" / "Y.npy").write_bytes(b"old Y")
    return {"y": "sub/Y.npy", "zf": None, "x": "X.npy"}


def replace_folder(d):
    os.rename(d / "sub", d / "sub.old")
    (d / "sub").mkdir()


def zf_becomes_folder(d):
    os.unlink(d / "ZF.npy")
    os.mkdir(d / "ZF.npy")


def bind_mount(d):
    (d / "out").mkdir()
    (d / "mnt").mkdir()
    mount("--bind", str(d / "out"), str(d / "mnt"))
    return {"y": "out/new.npy", "zf": "mnt/new.npy", "x": "X.npy"}


def dangling(d):
    (d / "link.npy").symlink_to(d / "nowhere.npy")
    return {"y": "link.npy", "zf": None, "x": "X.npy"}


def bad_header(text, **kw):
    def prepare(d):
        npy_with_header(d / "bad.npy", text, **kw)
        return {"y": "Y.npy", "zf": None, "x": "bad.npy"}
    return prepare


def big_header(d):
    # A version 2.0 header of 12 kB (spaces before the newline) over 3 rows.
    text = "{'descr': '<f8', 'fortran_order': False, 'shape': (3, 1), }"
    text += " " * (12288 - 12 - len(text) - 1) + "\n"
    npy_with_header(d / "wide.npy", text, version=2, body=np.ones(3).tobytes())
    return {"y": "Y.npy", "zf": None, "x": "wide.npy"}


MANY_DIMS = (4,) + (1,) * 31 + (2, 3)


def many_dims(d):
    # 34 dimensions, more than numpy makes; the values as a (4, 2, 3) array.
    x = np.arange(24, dtype=np.float64).reshape(4, 2, 3) - 7.5
    text = "{'descr': '<f8', 'fortran_order': False, 'shape': %r, }" % (MANY_DIMS,)
    text += " " * (-(10 + len(text) + 1) % 64) + "\n"
    npy_with_header(d / "many.npy", text, body=x.tobytes())
    return {"y": "Y.npy", "zf": None, "x": "many.npy", "channels": 6}


def holds_many_dims_result(d):
    from pilquay.stream._npy import read_header
    import pilquay
    fd = os.open(d / "Y.npy", os.O_RDONLY)
    try:
        dtype, fortran, shape, offset = read_header(fd, "Y.npy")
    finally:
        os.close(fd)
    y = np.frombuffer((d / "Y.npy").read_bytes()[offset:], dtype=dtype)
    y = y.reshape((4, 2, 3), order="F" if fortran else "C")
    x = np.arange(24, dtype=np.float64).reshape(4, 2, 3) - 7.5
    want = pilquay.filter(0.5, 1.0, 1.0, 2.0, x, axis=0)[0]
    return tuple(shape) == MANY_DIMS and np.array_equal(y.view(np.uint64), want.view(np.uint64))


def truncated(d):
    data = (d / "X.npy").read_bytes()
    (d / "short.npy").write_bytes(data[:-8])
    return {"y": "Y.npy", "zf": None, "x": "short.npy"}


def disk_full(d):
    (d / "mnt").mkdir()
    mount("-t", "tmpfs", "-o", "size=64k", "tmpfs", str(d / "mnt"))
    np.save(d / "big.npy", np.ones((40000, 1)))
    return {"y": "mnt/Y.npy", "zf": None, "x": "big.npy"}


def unwritable(owner, mode):
    def prepare(d):
        (d / "Y.npy").write_bytes(b"not yours")
        os.chown(d / "Y.npy", owner, owner)
        os.chmod(d / "Y.npy", mode)
        return {"y": "Y.npy", "zf": None, "x": "X.npy"}
    return prepare


def setid_file(d):
    (d / "Y.npy").write_bytes(b"old Y")
    os.chown(d / "Y.npy", NOBODY, NOBODY)
    os.chmod(d / "Y.npy", 0o6755)
    return {"y": "Y.npy", "zf": None, "x": "X.npy"}


CHANNELS = 8


def channels_with_old(d):
    """Old Y and ZF, and an X of several channels, so that the stream's
    filtering has worker threads."""
    (d / "Y.npy").write_bytes(b"old Y")
    (d / "ZF.npy").write_bytes(b"old ZF")
    x = np.random.default_rng(3).standard_normal((40000, CHANNELS))
    np.save(d / "XC.npy", x)
    return {"y": "Y.npy", "zf": "ZF.npy", "x": "XC.npy", "channels": CHANNELS}


def interrupt_once_y_is_replaced(signum=signal.SIGINT):
    # Y is renamed into place; ZF's rename is slow. A signal to the process
    # reaches any thread that does not hold it back: the preloaded library's
    # idle one if there is one (as a caller's worker would), else the
    # committing thread, which holds it until its commit is done.
    def act(d, proc):
        old = (d / "Y.npy").stat().st_ino
        deadline = time.monotonic() + 60
        while (d / "Y.npy").stat().st_ino == old and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.002)
        proc.send_signal(signum)
    return act


def results_of(d, x="X.npy"):
    """Y and ZF of the tools' system on the input x, C order."""
    import pilquay
    y, zf = pilquay.filter(0.5, 1.0, 1.0, 2.0, np.load(d / x), axis=0)
    return np.ascontiguousarray(y), np.ascontiguousarray(zf)


def holds(path, want):
    return path.exists() and np.array_equal(np.load(path).view(np.uint64), want.view(np.uint64))


def whole_new_set(x):
    def check(d):
        y, zf = results_of(d, x)
        return holds(d / "Y.npy", y) and holds(d / "ZF.npy", zf)
    return check


def longdouble_input(d):
    np.save(d / "XL.npy", np.ones((3, 1), dtype=np.longdouble))
    return {"y": "Y.npy", "zf": None, "x": "XL.npy"}


def long_name(d):
    # A 255-character name under a folder path of more than 4,096
    # characters, reached step by step from the work folder.
    deep = d
    fd = os.open(d, os.O_RDONLY)
    for _ in range(22):
        os.mkdir("d" * 200, dir_fd=fd)
        inner = os.open("d" * 200, os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = inner
        deep = deep / ("d" * 200)
    os.close(fd)
    return {"y": "y" * 251 + ".npy", "zf": None, "x": str(d / "X.npy"), "cwd": deep}


STOP, BEFORE = tools.STOP_AFTER_WRITE, tools.STOP_BEFORE_RENAME
SLOW_ZF_ALONE = tools.slow_renames(300, onto="ZF.npy")
SLOW_ZF = dict(SLOW_ZF_ALONE, IDLE_THREAD="1")
IN_PLACE = "SIGINT once the result files were written; the new results are in place"

# case: (prepare, hook, act, user, exit status, words of the one-line
# message, what the folder must hold afterwards: "same" as before the act
# ended, or a check(folder))
CASES = {
    # 1: a file that appears at, or is swapped into, the output path
    "a file appears at the new output": (plain(zf=None), STOP, appear, None, 2,
                                         "changed while the module ran", "same"),
    "a file is swapped into the output": (with_old(zf=None), STOP, swap, None, 2,
                                          "changed while the module ran", "same"),
    # 8a: the same inode number may come back; size and times show it anyway
    "the output is deleted and made again": (with_old(zf=None), STOP, recreate_same_size, None,
                                             2, "changed while the module ran", "same"),
    "the output is written in place": (with_old(zf=None), STOP, write_in_place, None, 2,
                                       "changed while the module ran", "same"),
    "the symlink is pointed elsewhere": (linked, STOP, relink, None, 2,
                                         "changed while the module ran", "same"),
    "the output's folder is replaced": (in_sub, STOP, replace_folder, None, 2,
                                        "its folder was replaced", "same"),
    # 2: two names for one new file
    "one new file through a bind mount": (bind_mount, None, None, None, 2,
                                          "is the same file as the result file", "same"),
    "one new file as Y.npy and ./Y.npy": (plain(zf="./Y.npy"), None, None, None, 2,
                                          "is the same file as the result file", "same"),
    # 3
    "a dangling symlink": (dangling, None, None, None, 2, "symbolic link to nothing", "same"),
    # 5: malformed headers
    "a header with an unclosed dict": (bad_header("{'descr': '<f8', 'fortran_order': False"),
                                       None, None, None, 2, "bad.npy", "same"),
    "a header with an unclosed shape": (bad_header(
        "{'descr': '<f8', 'fortran_order': False, 'shape': (3, }"), None, None, None, 2,
        "bad.npy", "same"),
    "a header length too short": (bad_header(
        "{'descr': '<f8', 'fortran_order': False, 'shape': (3,), }\n", length=20), None, None,
        None, 2, "bad.npy", "same"),
    "a truncated input": (truncated, None, None, None, 2, "short.npy", "same"),
    # 6
    "a name ending in '/'": (plain(y="out.npy/", zf=None), None, None, None, 2, "ends with '/'",
                             "same"),
    "the disk fills": (disk_full, None, None, None, 2, "No space left on device", "same"),
    "a version 2.0 header over 10 kB": (big_header, None, None, None, 0, "",
                                        lambda d: np.load(d / "Y.npy").shape == (3, 1)),
    "more than 32 dimensions": (many_dims, None, None, None, 0, "", holds_many_dims_result),
    "a 255-character name under a 4,096-character folder": (
        long_name, None, None, None, 0, "", lambda d: True),
    # 8b, 8c: run as an unprivileged user
    "set-id bits kept for an unprivileged user": (
        setid_file, None, None, NOBODY, 0, "",
        lambda d: stat.S_IMODE(os.stat(d / "Y.npy").st_mode) == 0o6755),
    "an unprivileged user's read-only file": (unwritable(NOBODY, 0o444), None, None, NOBODY, 2,
                                              "may not write it", "same"),
    "root's file for an unprivileged user": (unwritable(0, 0o644), None, None, NOBODY, 2,
                                             "may not write it", "same"),
    # all or none: ZF's rename fails after the checks; Y's old file is back
    "a failed rename puts Y back": (with_old(), BEFORE, zf_becomes_folder, None, 2,
                                    "ZF.npy: cannot replace the file", "same"),
    "a failed rename removes the new Y": (only_zf, BEFORE,
                                          zf_becomes_folder, None, 2,
                                          "ZF.npy: cannot replace the file", "same"),
    # a signal while ZF's rename is slow, on another thread or on the
    # committing one: the commit ends first, then the signal, with the set
    # whole and new, and the line says so
    "SIGINT between the renames, on another thread": (
        channels_with_old, SLOW_ZF, interrupt_once_y_is_replaced(), None, 130,
        IN_PLACE, whole_new_set("XC.npy")),
    "SIGINT between the renames, on the committing thread": (
        with_old(), SLOW_ZF_ALONE, interrupt_once_y_is_replaced(), None, 130,
        IN_PLACE, whole_new_set("X.npy")),
    "SIGTERM between the renames, on the committing thread": (
        with_old(), SLOW_ZF_ALONE, interrupt_once_y_is_replaced(signal.SIGTERM), None, 143,
        IN_PLACE.replace("SIGINT", "SIGTERM"), whole_new_set("X.npy")),
    # an input wider than double: one line, like every refusal
    "a longdouble input": (longdouble_input, None, None, None, 2, "XL.npy", "same"),
}


@pytest.mark.parametrize("tool", tools.TOOLS)
@pytest.mark.parametrize("case", CASES)
def test_output_case(work, tool, case):
    prepare, hook, act, user, status, words, after = CASES[case]
    if user is not None and not ROOT:
        pytest.skip("needs root to run as another user")
    names = prepare(work)
    cwd = names.get("cwd", work)
    system, x = str(work / "sys.npz"), names["x"]
    if "cwd" in names:
        # The folder is too deep for one chdir: the child walks down to it.
        steps = cwd.relative_to(work).parts
        cwd = work

        def walk():
            for step in steps:
                os.chdir(step)
        y = names["y"]
        args = tools.argv(tool, system, x, y)
        proc = subprocess.Popen(args, cwd=work, preexec_fn=walk, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        code, err = proc.wait(timeout=120), proc.stderr.read().decode()
        assert code == 0, err
        fd = os.open(work, os.O_RDONLY)
        try:
            for step in steps:
                nfd = os.open(step, os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = nfd
            assert y in os.listdir(fd)
            assert not [n for n in os.listdir(fd) if n.startswith(tools.TEMPORARY)]
        finally:
            os.close(fd)
        return
    before = snapshot(work)
    zf = names["zf"]
    proc = tools.start(tools.argv(tool, system, x, names["y"], zf, channels=names.get("channels", 1)),
                       hook=hook, cwd=cwd,
                       user=user)
    if hook is not None and "STOP_POINTS" in hook:
        assert tools.wait_stopped(proc), proc.stderr.read().decode()
        act(work)
        before = snapshot(work)
    elif act is not None:
        act(work, proc)
    code, err = tools.finish(proc)
    assert code == status, err
    if status:
        assert err.startswith(("error", "vokhost: ")) and err.count("\n") == 1, err
        assert words in err, err
        assert "Traceback" not in err
    if after == "same":
        assert snapshot(work) == before
    else:
        assert after(work), err
    assert temporaries(work) == []


@pytest.mark.parametrize("tool", tools.TOOLS)
def test_an_input_that_shrinks_while_read(work, tool):
    """Truncated while the run reads it: one line and exit 2, no temporary
    left (the runner reads every input whole before it writes, so it may
    also finish with what it read)."""
    rows = 400_000 if tool == "stream" else 4_000_000
    np.save(work / "long.npy", np.ones((rows, 1)))
    proc = tools.start(tools.argv(tool, str(work / "sys.npz"), str(work / "long.npy"),
                                  str(work / "Y.npy"), block_rows=1000))
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and proc.poll() is None:
        if tool == "vokhost" or any(os.path.getsize(t) > 4096 for t in temporaries(work)):
            break
        time.sleep(0.005)
    os.truncate(work / "long.npy", 4096)
    code, err = proc.wait(timeout=120), proc.stderr.read().decode()
    if tool == "stream" or code != 0:
        assert code == 2, err
        assert err.count("\n") == 1 and "long.npy" in err and "Traceback" not in err, err
        assert not (work / "Y.npy").exists()
    assert temporaries(work) == []


WRITERS = 8


@pytest.mark.parametrize("tool", tools.TOOLS)
def test_concurrent_writers_of_one_set(work, tool):
    """Several runs write Y and ZF in one folder, each its own X: every set
    is written before any commits, then all commit at once with slow
    renames. One run wins and its set is in place whole; every other says
    that the files changed and exits 2."""
    import pilquay
    runs = []
    for i in range(WRITERS):
        x = np.arange(20, dtype=np.float64).reshape(20, 1) + 100 * i
        np.save(work / f"X{i}.npy", x)
        hook = dict(tools.STOP_AFTER_WRITE, **tools.slow_renames(150))
        runs.append(tools.start(tools.argv(tool, str(work / "sys.npz"), f"X{i}.npy", "Y.npy", "ZF.npy"),
                                hook=hook, cwd=work))
    for proc in runs:  # stopped once Y's temporary is written, then once ZF's
        assert tools.wait_stopped(proc), proc.stderr.read().decode()
        os.kill(proc.pid, signal.SIGCONT)
        assert tools.wait_stopped(proc), proc.stderr.read().decode()
    for proc in runs:
        os.kill(proc.pid, signal.SIGCONT)
    ended = [(code, tools.without_lock_waits(err)) for code, err in map(tools.finish, runs)]
    winners = [i for i, (code, _) in enumerate(ended) if code == 0]
    assert len(winners) == 1, ended
    for code, err in ended:
        assert code == 0 or (code == 2 and "changed while the module ran" in err and err.count("\n") == 1), err
    y, zf = pilquay.filter(0.5, 1.0, 1.0, 2.0, np.load(work / f"X{winners[0]}.npy"), axis=0)
    assert np.array_equal(np.load(work / "Y.npy").view(np.uint64), y.view(np.uint64))
    assert np.array_equal(np.load(work / "ZF.npy").view(np.uint64), zf.view(np.uint64))
    assert temporaries(work) == []


def test_a_signal_in_the_stream_commands_shutdown(work):
    """A SIGHUP once the stream command has committed and is ending: it
    still ends with its status or finishes, never silently by the default
    action (the preloaded library stops the command if its handlers are
    ever put back to the default, as the interpreter's shutdown does)."""
    proc = tools.start(tools.argv("stream", str(work / "sys.npz"), "X.npy", "Y.npy", "ZF.npy"),
                       hook={"STOP_POINTS": "default-action"}, cwd=work)
    if tools.wait_stopped(proc):
        # The interpreter puts SIGHUP's back first (in signal order).
        os.kill(proc.pid, signal.SIGHUP)
    code, err = tools.finish(proc)
    assert code == 0 or (code == 129 and err.count("\n") == 1), (code, err)
    assert (work / "Y.npy").exists() and temporaries(work) == []


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP],
                         ids=["SIGINT", "SIGTERM", "SIGHUP"])
def test_a_signal_at_the_stream_commands_start_up(work, signum):
    """A signal while the package imports its first module (the preloaded
    library stops the command there): the package's first statement has
    installed its handlers, so the command ends with 128 + the signal's
    number and one line, not a traceback or the default action."""
    proc = tools.start(tools.argv("stream", str(work / "sys.npz"), "X.npy", "Y.npy"),
                       hook={"STOP_POINTS": "first-import"}, cwd=work)
    assert tools.wait_stopped(proc), proc.stderr.read().decode()
    os.kill(proc.pid, signum)
    code, err = tools.finish(proc)
    assert code == 128 + signum, (code, err)
    assert err == f"error: interrupted by {signal.Signals(signum).name}\n"
    assert temporaries(work) == []


# --- a commit cut by kill -9 ----------------------------------------------

def entries(folder):
    """Every name in folder with its inode and bytes: the temporaries, the
    kept links and the record included."""
    return {p.name: (p.lstat().st_ino, p.read_bytes() if p.is_file() and not p.is_symlink() else None)
            for p in Path(folder).iterdir()}


def ours(folder):
    """The names the tools make beside their targets (temporaries, kept
    links, the record)."""
    return sorted(n for n in os.listdir(folder) if n.startswith(tools.TEMPORARY))


def one_line(err, *words):
    assert err.count("\n") == 1 and all(w in err for w in words), err


COMPLETED = "completed a commit that was cut between its renames"
LATER_RUNS = ("vokhost --recover", "stream --recover", "a later vokhost run", "a later stream run")


@pytest.mark.parametrize("how", LATER_RUNS)
@pytest.mark.parametrize("tool", tools.TOOLS)
def test_a_set_cut_between_its_renames_is_completed(work, tool, how):
    """kill -9 once Y is renamed and before ZF is: Y new, ZF old, the
    record, a kept link and ZF's temporary. --recover of either tool, or a
    later run of either tool that writes Y, completes the set (all new) and
    says so in one line, and nothing of the commit is left."""
    with_old()(work)
    y, zf = results_of(work)
    tools.killed_in_commit(tools.argv(tool, str(work / "sys.npz"), "X.npy", "Y.npy", "ZF.npy"),
                           tools.STOP_BETWEEN_RENAMES, cwd=work)
    assert holds(work / "Y.npy", y) and (work / "ZF.npy").read_bytes() == b"old ZF"
    left = ours(work)
    assert tools.RECORD in left and len(left) == 3, left   # the record, ZF's temporary, Y's kept link
    recovering, later = how.split(" ", 1)[0] if "recover" in how else how.split()[2], "later" in how
    if later:
        np.save(work / "X2.npy", np.arange(7, dtype=np.float64).reshape(7, 1))
        r = subprocess.run(tools.argv(recovering, str(work / "sys.npz"), "X2.npy", "Y.npy"), cwd=work,
                           capture_output=True, text=True)
        y = results_of(work, "X2.npy")[0]
    else:
        r = subprocess.run(tools.recover_argv(recovering, work / "ZF.npy"), capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    one_line(r.stderr, COMPLETED, "Y.npy' and '", "ZF.npy' hold its new results")
    assert holds(work / "Y.npy", y) and holds(work / "ZF.npy", zf)
    assert ours(work) == []
    # Once done there is nothing left to do.
    r = subprocess.run(tools.recover_argv(tool, work), capture_output=True, text=True)
    assert r.returncode == 0 and r.stderr.endswith("nothing to recover in '%s': no commit was cut there\n" % work)


@pytest.mark.parametrize("recover_from", ["a", "b"])
def test_a_set_across_two_folders_is_completed_from_either(work, recover_from):
    """Y in a/ and ZF in b/: each folder holds the record; recovery from
    either completes both and removes both records."""
    for sub in "ab":
        (work / sub).mkdir()
    (work / "a" / "Y.npy").write_bytes(b"old Y")
    y, zf = results_of(work)
    tools.killed_in_commit(tools.argv("vokhost", None, "X.npy", "a/Y.npy", "b/ZF.npy"),
                           tools.STOP_BETWEEN_RENAMES, cwd=work)
    assert tools.RECORD in ours(work / "a") and tools.RECORD in ours(work / "b")
    r = subprocess.run(tools.recover_argv("vokhost", work / recover_from), capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    one_line(r.stderr, COMPLETED)
    assert holds(work / "a" / "Y.npy", y) and holds(work / "b" / "ZF.npy", zf)
    assert ours(work / "a") == [] and ours(work / "b") == []


def fnv(data):
    h = 14695981039346656037
    for byte in data:
        h = ((h ^ byte) * 1099511628211) & (2 ** 64 - 1)
    return h


def rehashed(lines):
    """A record of these lines (without their hashes), each hashed as the
    tools hash theirs: what a hostile writer who knows the format makes."""
    out = b""
    for content in lines:
        if content.startswith(b"end"):
            content = b"end %016x" % fnv(out)
        out += content + b" %016x\n" % fnv(content)
    return out


def record_lines(record):
    return [line.rsplit(b" ", 1)[0] for line in record.splitlines()]


def with_field(record, kind, index, value):
    """The record's lines with field `index` of its first `kind` line set."""
    lines = record_lines(record)
    for i, line in enumerate(lines):
        if line.startswith(kind + b" "):
            fields = line.split(b" ")
            fields[index] = value
            lines[i] = b" ".join(fields)
            break
    return rehashed(lines)


def cut_before_renames(work, tool):
    """Old Y and ZF, a run killed after writing its record and before its
    first link or rename; returns the record's bytes."""
    with_old()(work)
    tools.killed_in_commit(tools.argv(tool, str(work / "sys.npz"), "X.npy", "Y.npy", "ZF.npy"),
                           tools.STOP_BEFORE_RENAME, cwd=work)
    assert len(ours(work)) == 3, ours(work)   # the record and two temporaries
    return (work / tools.RECORD).read_bytes()


def pair_line(record, k):
    """The offset of the k-th pair line and of the line after it."""
    starts = [i + 1 for i, c in enumerate(record) if c == ord("\n")]
    lines = [0] + starts
    first = next(i for i, at in enumerate(lines) if record[at:].startswith(b"pair"))
    return lines[first + k], lines[first + k + 1]


# cut(record) -> (the torn record, temporaries whose pair line is whole)
TORN = {
    "empty": lambda r: (b"", 0),
    "inside the first line": lambda r: (r[:12], 0),
    "inside the second pair": lambda r: (r[:pair_line(r, 1)[0] + 20], 1),
    "before the end line": lambda r: (r[:pair_line(r, 1)[1]], 2),
    "the end line cut short": lambda r: (r[:-5], 2),
    "zeros after whole lines (a power loss)": lambda r: (r[:pair_line(r, 1)[0]] + b"\0" * 100, 1),
}


@pytest.mark.parametrize("tool", tools.TOOLS)
@pytest.mark.parametrize("cut", TORN)
def test_a_torn_record_is_discarded_with_its_temporaries(work, tool, cut):
    """A record cut while it was written (kill -9, or zeros after a power
    loss): no rename had begun, so the old files stay, the record and the
    temporaries its whole lines name go, and the line says so; temporaries
    it cannot name are shown, not removed."""
    record = cut_before_renames(work, tool)
    torn, named = TORN[cut](record)
    (work / tools.RECORD).write_bytes(torn)
    temporaries_before = [n for n in ours(work) if n != tools.RECORD]
    r = subprocess.run(tools.recover_argv(tool, work / "Y.npy"), capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert "discarded a commit in" in r.stderr and "cut before its renames began" in r.stderr, r.stderr
    assert (work / "Y.npy").read_bytes() == b"old Y" and (work / "ZF.npy").read_bytes() == b"old ZF"
    assert tools.RECORD not in ours(work)
    assert len(ours(work)) == len(temporaries_before) - named
    assert ("also holds" in r.stderr) == (named < 2), r.stderr


# hostile(record, work) -> the bytes put where the record was
HOSTILE = {
    "a hash that does not match": lambda r, d: r.replace(b"pair 0", b"pair 1", 1),
    "a target name with a slash": lambda r, d: with_field(r, b"pair", 2, b"../X.npy".hex().encode()),
    "an input as the temporary": lambda r, d: with_field(r, b"pair", 3, b"X.npy"),
    "an input as the kept link": lambda r, d: with_field(r, b"pair", 6, b"X.npy"),
    "another folder's record": lambda r, d: with_field(r, b"folder", 2, b"1"),
    "a relative folder path": lambda r, d: with_field(r, b"folder", 3, b"tmp".hex().encode()),
    "more after the end": lambda r, d: r + b"pair 0 00 .vokhost-aaaaaa 1 1 - 0 0 0 0 0\n",
    "not a record at all": lambda r, d: b"user data\n",
}


@pytest.mark.parametrize("case", HOSTILE)
def test_a_record_that_is_not_ours_is_refused(work, case):
    """A file at the record's name that is not a whole or torn record of
    the tools, however well hashed, is refused in one line and nothing in
    the folder changes: no rename, no removal, whichever run meets it."""
    record = cut_before_renames(work, "vokhost")
    (work / tools.RECORD).write_bytes(HOSTILE[case](record, work))
    before = entries(work)
    for args in (tools.recover_argv("vokhost", work), tools.recover_argv("stream", work / "Y.npy"),
                 tools.argv("vokhost", None, "X.npy", "Y.npy", "ZF.npy")):
        r = subprocess.run(args, cwd=work, capture_output=True, text=True)
        assert r.returncode == 2, r.stderr
        one_line(r.stderr, tools.RECORD, "it is left as it is")
        assert entries(work) == before


def test_a_record_that_is_a_symbolic_link_is_refused(work):
    record = cut_before_renames(work, "vokhost")
    (work / "elsewhere").write_bytes(record)
    os.unlink(work / tools.RECORD)
    os.symlink("elsewhere", work / tools.RECORD)
    before = entries(work)
    r = subprocess.run(tools.recover_argv("vokhost", work), capture_output=True, text=True)
    assert r.returncode == 2
    one_line(r.stderr, "symbolic link", "left as it is")
    assert entries(work) == before


@pytest.mark.parametrize("tool", tools.TOOLS)
def test_a_target_changed_after_the_cut_is_left_as_it_is(work, tool):
    """Between the cut and the recovery the user writes ZF: it is not
    replaced; the line says where its new result is, and the rest of the
    set is completed."""
    with_old()(work)
    tools.killed_in_commit(tools.argv(tool, str(work / "sys.npz"), "X.npy", "Y.npy", "ZF.npy"),
                           tools.STOP_BETWEEN_RENAMES, cwd=work)
    os.unlink(work / "ZF.npy")
    (work / "ZF.npy").write_bytes(b"the user's ZF")
    r = subprocess.run(tools.recover_argv(tool, work), capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    # The second line names the temporary left, as --recover names any.
    done, left = r.stderr.splitlines()
    assert COMPLETED in done and "Y.npy' holds its new results" in done, done
    assert "ZF.npy' changed after the interruption and is left as it is" in done, done
    assert "also holds 1 temporary file" in left
    assert (work / "ZF.npy").read_bytes() == b"the user's ZF"
    assert [n for n in ours(work) if not n.endswith("~")] and tools.RECORD not in ours(work)


# --- a folder whose lock another process holds ----------------------------

def read_line(stream, seconds):
    """One line of the stream, or "" if none comes within the time."""
    ready, _, _ = select.select([stream], [], [], seconds)
    return stream.readline().decode() if ready else ""


@pytest.fixture
def held_folder(work):
    """A user's `flock FOLDER sleep` holding the work folder's lock."""
    holder = subprocess.Popen(["flock", str(work), "sleep", "60"])
    deadline = time.monotonic() + 10
    fd = os.open(work, os.O_RDONLY)
    try:
        while time.monotonic() < deadline:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                fcntl.flock(fd, fcntl.LOCK_UN)
                time.sleep(0.01)
            except BlockingIOError:
                break
    finally:
        os.close(fd)
    yield work
    holder.kill()
    holder.wait()


WAITING = "waiting for the folder"


@pytest.mark.parametrize("tool", tools.TOOLS)
def test_a_held_lock_is_shown_and_its_timeout_changes_nothing(held_folder, tool):
    work = held_folder
    with_old()(work)
    before = snapshot(work)
    started = time.monotonic()
    proc = tools.start(tools.argv(tool, str(work / "sys.npz"), "X.npy", "Y.npy", "ZF.npy") +
                       ["--lock-timeout", "2.5"], cwd=work)
    code, err = proc.wait(timeout=60), proc.stderr.read().decode()
    assert code == 2 and time.monotonic() - started >= 2.5, err
    wait, end = err.splitlines()
    # The folder as the outputs name it (relative to the run's folder).
    assert f"{WAITING} '.'" in wait and "holds its lock" in wait, err
    assert end.endswith("for 2.5 s (--lock-timeout); no result file was written"), err
    assert snapshot(work) == before and temporaries(work) == []


@pytest.mark.parametrize("tool", tools.TOOLS)
def test_a_lock_wait_stays_interruptible(held_folder, tool):
    work = held_folder
    with_old()(work)
    before = snapshot(work)
    proc = tools.start(tools.argv(tool, str(work / "sys.npz"), "X.npy", "Y.npy", "ZF.npy"), cwd=work)
    line = read_line(proc.stderr, 30)
    assert WAITING in line and "Ctrl-C stops this run" in line, line
    proc.send_signal(signal.SIGINT)
    code, err = tools.finish(proc)
    assert code == 130 and err.count("\n") == 1 and "SIGINT" in err and "untouched" in err, err
    assert snapshot(work) == before and temporaries(work) == []


@pytest.mark.parametrize("tool", tools.TOOLS)
def test_a_run_stopped_in_its_commit_is_waited_for_and_named(work, tool):
    """One run stopped (as by Ctrl-Z) after writing its record holds the
    lock; a second run says that another run is renaming there, then, once
    the first is resumed and done, writes its own set."""
    with_old()(work)
    first = tools.start(tools.argv(tool, str(work / "sys.npz"), "X.npy", "Y.npy", "ZF.npy"),
                        hook=tools.STOP_BEFORE_RENAME, cwd=work)
    assert tools.wait_stopped(first)
    np.save(work / "X2.npy", np.arange(9, dtype=np.float64).reshape(9, 1))
    second = tools.start(tools.argv(tool, str(work / "sys.npz"), "X2.npy", "Y.npy", "ZF.npy"), cwd=work)
    line = read_line(second.stderr, 30)
    assert WAITING in line and "another run is renaming its results there" in line, line
    assert tools.finish(first)[0] == 0
    code, err = tools.finish(second)
    assert code == 0 and err == "", err
    y, zf = results_of(work, "X2.npy")
    assert holds(work / "Y.npy", y) and holds(work / "ZF.npy", zf) and ours(work) == []
