"""Kill-at-random loops for one tool (vokhost or stream).

    soak_outputs.py TOOL [signals|channels|writers]

signals (the default): SOAK_RUNS runs (200 by default), each stopped by
SIGINT, SIGTERM, SIGHUP or SIGKILL at a random moment of its run. After every run Y and ZF are each the old file or
the whole new result, both old or both new, no temporary file is left,
and a caught signal gives one line and 128 + its number, never a traceback.
After SIGKILL, which nothing in the run can clean up, --recover (of one tool
or the other, in turn) must leave the set whole, all old or all new, with
no record or kept link; the temporaries of a run killed before its commit
are then the only thing left (shown by --recover, removed here).
A run stopped before its handlers are installed (while the program or the
interpreter starts, before the package's first line) or after the
interpreter has restored the default ones at its exit dies by the signal's
default action; such runs are counted apart and must still leave a whole,
unmixed set and no temporary; a stream command that the default action
ends after its commit (in the interpreter's shutdown) is a fault.

channels: the same over eight channels, with the renames slowed (a slow
file system) and an idle thread that takes signals (a caller's worker), so
that signals land in the commit on another thread than the committing one.

writers: SOAK_RUNS rounds of WRITERS (6) runs at once into one Y and ZF,
each with an X of its own and slowed renames at random: after each round Y
and ZF are one run's whole set, that run exited 0, and every other run
exited 0 (it committed earlier) or 2 with the one line that the files
changed."""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import tools

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL)


def expected(x):
    """Y and ZF of the soak's system (A 0.5, B 1, C 1, D 2, zero states)."""
    import pilquay
    y, zf = pilquay.filter(0.5, 1.0, 1.0, 2.0, x, axis=0)
    return y, zf


def state(path, old, new):
    """'old' or 'new' for a file that is one of them whole, else why not."""
    data = path.read_bytes() if path.exists() else None
    if data == old:
        return "old"
    try:
        a = np.load(path)
    except Exception as e:  # noqa: BLE001 - a torn file fails however numpy says
        return f"torn ({type(e).__name__})"
    same = a.shape == new.shape and np.array_equal(np.ascontiguousarray(a).view(np.uint8),
                                                   np.ascontiguousarray(new).view(np.uint8))
    return "new" if same else "torn (other values)"


def recovered(run, folder, problems):
    """--recover after a SIGKILL, by one tool or the other: one line saying
    what it did (and one naming the temporaries of a run killed before its
    commit); the outcome's name."""
    tool = tools.TOOLS[run % 2]
    r = subprocess.run(tools.recover_argv(tool, folder), capture_output=True, text=True)
    lines = r.stderr.splitlines()
    if r.returncode != 0 or not lines or len(lines) > 2 or (len(lines) == 2 and "also holds" not in lines[1]):
        problems.append(f"run {run}, --recover by {tool}: status {r.returncode}, {r.stderr!r}")
        return "recovery failed"
    if "completed a commit" in lines[0]:
        return "completed by --recover"
    if "discarded a commit" in lines[0]:
        return "discarded by --recover"
    if "removed the record" in lines[0]:
        return "record of a finished commit removed"
    return "nothing to recover"


def silent_default(status, err):
    """Ended by a signal's default action (no output) or by the
    interpreter's KeyboardInterrupt, before the package's handlers."""
    return status < 0 and err == "" or tools.before_the_package(err)


def signals(tool, channels=1):
    runs = int(os.environ.get("SOAK_RUNS", "200"))
    rng, pick = np.random.default_rng(7), random.Random(7)
    folder = Path(tempfile.mkdtemp(prefix=f"soak-{tool}-"))
    system, _ = tools.make_inputs(str(folder))
    x_path, y_path, zf_path = folder / "X.npy", folder / "Y.npy", folder / "ZF.npy"
    rows = (20000 if tool == "stream" else 400000) // channels
    y_path.write_bytes(b"first old Y")
    zf_path.write_bytes(b"first old ZF")
    args = tools.argv(tool, system, str(x_path), str(y_path), str(zf_path), block_rows=500,
                      channels=channels)
    hook = None if channels == 1 else dict(tools.slow_renames(30), IDLE_THREAD="1")
    counts, problems, length = {}, [], None
    for run in range(runs):
        x = rng.standard_normal((rows, channels))
        np.save(x_path, x)
        y, zf = expected(x)
        old = (y_path.read_bytes(), zf_path.read_bytes())
        signum = pick.choice(SIGNALS)
        started = time.monotonic()
        proc = tools.start(args, hook=hook)
        if length is None:
            proc.wait()
            length = time.monotonic() - started
        else:
            time.sleep(pick.uniform(0.0, 1.2 * length))
            if proc.poll() is None:
                proc.send_signal(signum)
            proc.wait()
        err = proc.stderr.read().decode()
        status = proc.returncode
        killed = status == -signal.SIGKILL
        if killed:
            outcome = recovered(run, folder, problems)
            counts[outcome] = counts.get(outcome, 0) + 1
        ys, zfs = state(y_path, old[0], y), state(zf_path, old[1], zf)
        left = tools.temporaries_in(folder)
        if killed and any(n.endswith("~") or n.endswith(tools.RECORD) for n in left):
            problems.append(f"run {run}, killed: a record or kept link left after --recover: {left}")
        outcome = "finished" if status == 0 else f"status {status}"
        if status not in (0, -signal.SIGKILL) and silent_default(status, err):
            # Before the handlers are installed, or after the interpreter
            # has put the default ones back at its exit.
            outcome = "by the interpreter's KeyboardInterrupt" if err else "by the default action"
            if ys != zfs or left:
                problems.append(f"run {run}, {outcome}: Y {ys}, ZF {zfs}, left {left}")
            if tool == "stream" and ys == "new":
                problems.append(f"run {run}, {outcome} after its commit (in the shutdown)")
            counts[outcome] = counts.get(outcome, 0) + 1
            continue
        counts[outcome] = counts.get(outcome, 0) + 1
        where = f"run {run}, {outcome}, Y {ys}, ZF {zfs}"
        if "torn" in ys or "torn" in zfs:
            problems.append(f"{where}: a torn file")
        if ys != zfs:
            problems.append(f"{where}: a mixed set" + (" after --recover" if killed else ""))
        if status == 0 and ys != "new":
            problems.append(f"{where}: exit 0 without the new results")
        if left and not killed:
            problems.append(f"{where}: temporaries left: {left}")
        if status not in (0, -signal.SIGKILL, 128 + signal.SIGINT, 128 + signal.SIGTERM,
                          128 + signal.SIGHUP):
            problems.append(f"{where}: unexpected status; {err!r}")
        if status > 0 and ("Traceback" in err or err.count("\n") != 1):
            problems.append(f"{where}: not one line: {err!r}")
        for name in left:
            os.unlink(name)
        if ys != "old" and ys != "new" or zfs != "old" and zfs != "new":
            y_path.write_bytes(b"reset Y")
            zf_path.write_bytes(b"reset ZF")
    print(f"{tool}, {channels} channel(s): {runs} runs of about {length:.3f} s: {counts}")
    return report(problems)


def writers(tool, count=6):
    rounds = int(os.environ.get("SOAK_RUNS", "200"))
    rng, pick = np.random.default_rng(11), random.Random(11)
    folder = Path(tempfile.mkdtemp(prefix=f"soak-writers-{tool}-"))
    system, _ = tools.make_inputs(str(folder))
    y_path, zf_path = folder / "Y.npy", folder / "ZF.npy"
    counts, problems = {}, []
    for round_ in range(rounds):
        sets, procs = [], []
        for i in range(count):
            x = rng.standard_normal((2000, 1))
            np.save(folder / f"X{i}.npy", x)
            sets.append(expected(x))
        for i in range(count):
            hook = tools.slow_renames(pick.choice((0, 1, 5, 20)))
            procs.append(tools.start(tools.argv(tool, system, str(folder / f"X{i}.npy"), str(y_path),
                                                str(zf_path)), hook=hook))
        ended = []
        for proc in procs:
            proc.wait()
            ended.append((proc.returncode, proc.stderr.read().decode()))
        winners = [i for i, (y, zf) in enumerate(sets)
                   if state(y_path, None, y) == "new" and state(zf_path, None, zf) == "new"]
        where = f"round {round_}: statuses {[code for code, _ in ended]}"
        if len(winners) != 1:
            problems.append(f"{where}: Y and ZF are not one run's set")
        elif ended[winners[0]][0] != 0:
            problems.append(f"{where}: the set in place is run {winners[0]}'s, which failed")
        for code, err in ended:
            err = tools.without_lock_waits(err)
            counts[code] = counts.get(code, 0) + 1
            if code != 0 and not (code == 2 and "changed while" in err
                                  and err.count("\n") == 1):
                problems.append(f"{where}: {err!r}")
        left = tools.temporaries_in(folder)
        if left:
            problems.append(f"{where}: temporaries left: {left}")
            for name in left:
                os.unlink(name)
    print(f"{tool}: {rounds} rounds of {count} writers, statuses {counts}")
    return report(problems)


def report(problems):
    for p in problems:
        print(p)
    return 1 if problems else 0


def main(tool, loop="signals"):
    if loop == "writers":
        return writers(tool)
    return signals(tool, channels=8 if loop == "channels" else 1)


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
