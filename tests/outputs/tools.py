"""The two tools that write output files, run the same way: a one-state
system (A 0.5, B 1, C 1, D 2: literals for vokhost, an
.npz for the stream command) over X.npy, results Y and optionally ZF."""
import os
import signal
import subprocess
import sys

import numpy as np

TOOLS = ("vokhost", "stream")
TEMPORARY = ".vokhost-"
# Stop points and slow renames of the tests' preloaded library
# (tests/support/stop_points.cpp); the products have none.
STOP_AFTER_WRITE = {"STOP_POINTS": "after-write"}
STOP_BEFORE_RENAME = {"STOP_POINTS": "before-rename"}
STOP_BETWEEN_RENAMES = {"STOP_POINTS": "between-renames"}
# The record a commit of two or more files leaves in each of its folders
# until its last rename.
RECORD = ".vokhost-commit-record"


def slow_renames(ms, onto=None):
    """Every rename of a temporary into place (only onto `onto` if given)
    waits ms milliseconds first: a slow file system."""
    return {"SLOW_RENAME_MS": str(ms), **({"SLOW_RENAME_TO": onto} if onto else {})}


def make_inputs(folder, rows=50):
    """sys.npz and X.npy (rows × 1, C order) in folder; returns their paths."""
    np.savez(os.path.join(folder, "sys.npz"), A=[[0.5]], B=[[1.0]], C=[[1.0]], D=[[2.0]])
    np.save(os.path.join(folder, "X.npy"), np.arange(rows, dtype=np.float64).reshape(rows, 1))
    return os.path.join(folder, "sys.npz"), os.path.join(folder, "X.npy")


def argv(tool, system, x, y, zf=None, block_rows=None, channels=1):
    """The command line; vokhost's zero initial states take one literal
    column per channel."""
    if tool == "vokhost":
        zi = "[" + ",".join(["0"] * channels) + "]"
        args = [os.environ["VOKHOST"], os.environ["PILQUAY_MODULE"], "0.5", "1", "1", "2", x, zi,
                "-o", y]
        return args + (["-o", zf] if zf is not None else [])
    # Samples down the first axis, as vokhost takes them.
    args = [sys.executable, "-m", "pilquay.stream", system, x, y, "--axis", "0"]
    if zf is not None:
        args += ["--zf", zf]
    if block_rows is not None:
        args += ["--block-rows", str(block_rows)]
    return args


def recover_argv(tool, *paths):
    """The tool's command that completes the commits cut in the paths'
    folders."""
    if tool == "vokhost":
        return [os.environ["VOKHOST"], "--recover", *map(str, paths)]
    return [sys.executable, "-m", "pilquay.stream", "--recover", *map(str, paths)]


def killed_in_commit(args, hook, cwd=None):
    """Runs the tool until the hook's stop point in its commit and kills it
    there (kill -9); returns its standard error."""
    proc = start(args, hook=hook, cwd=cwd)
    assert wait_stopped(proc), proc.stderr.read().decode()
    proc.kill()
    proc.wait()
    return proc.stderr.read().decode()


def start(args, hook=None, cwd=None, user=None, err=None):
    """The tool in the background; with `hook` (one of the settings above)
    it runs with the stop-points library preloaded. `user` runs it as that
    uid and gid."""
    env = dict(os.environ)
    if hook is not None:
        env.update(hook, LD_PRELOAD=os.environ["STOP_POINTS_LIBRARY"])

    def child():
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        if user is not None:
            os.setgroups([])
            os.setgid(user)
            os.setuid(user)

    return subprocess.Popen(args, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=err if err is not None else subprocess.PIPE,
                            preexec_fn=child)


def wait_stopped(proc):
    """True once the process has stopped itself; False if it ended."""
    _, status = os.waitpid(proc.pid, os.WUNTRACED)
    if os.WIFSTOPPED(status):
        return True
    proc.returncode = os.waitstatus_to_exitcode(status)
    return False


def finish(proc):
    """Resumes the process through every later stop and returns (status,
    standard error)."""
    while proc.returncode is None:
        os.kill(proc.pid, signal.SIGCONT)
        if not wait_stopped(proc):
            break
    err = proc.stderr.read().decode() if proc.stderr is not None else ""
    return proc.returncode, err


def without_lock_waits(err):
    """Standard error without the line of a lock waited for more than a
    second: where runs queue for one folder, a busy machine may show it."""
    return "".join(line for line in err.splitlines(keepends=True) if "waiting for the folder" not in line)


def temporaries_in(folder):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.startswith(TEMPORARY))


def before_the_package(err):
    """True for the interpreter's KeyboardInterrupt traceback of a SIGINT
    that came before the package's handlers: in the interpreter's start-up
    or in the package's first statement, which installs them. A frame of
    any other code of the package, or of a module it imports, is a fault."""
    if not err.rstrip().endswith("KeyboardInterrupt"):
        return False
    frames = [line.strip() for line in err.splitlines() if line.strip().startswith("File ")]
    ours = [i for i, f in enumerate(frames) if "pilquay" in f]
    return not ours or all(f.startswith('File "<frozen') or f.endswith("in <module>") and
                           "pilquay/__init__.py" in f for f in frames[ours[0]:])
