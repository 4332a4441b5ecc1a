"""The stream command: streams a large .npy signal through the filter in blocks of samples:

    python3 -m pilquay.stream SYSTEM.npz INPUT.npy OUTPUT.npy [--axis K] [options]
    python3 -m pilquay.stream --recover PATH ... [--lock-timeout SECONDS]

SYSTEM.npz holds the arrays A, B, C and D (and zi, unless --zi gives it).
The samples run along --axis; a file with one axis longer than 1 runs along
that one, and a file with more is refused until --axis names the time axis.
The output is the filtered signal, C order, float64 (complex128 when any
operand is complex), with the input's shape. Memory stays bounded by one
block, whatever the file's size. The outputs follow the host's one rule
for files (minihost/vokhost_outputs.h, shared with vokhost): they appear
whole or not at all, and a failed or interrupted run leaves every file as
it was. A signal that arrives while the outputs are renamed into place
takes effect once they all are, and the line says so. Runs that write the
same outputs at once commit one at a time (a wait of more than a second is
shown; --lock-timeout bounds it); a run whose outputs another replaced
meanwhile writes nothing and exits with status 2. Outputs cut between their
renames by kill -9, a crash or a power loss are completed by the next run
that writes there, or by --recover. Exit status: 0 done, 1 the module
reported an error, 2 a usage or file error (one line), 129, 130 and 143
interrupted by SIGHUP, SIGINT and SIGTERM."""
import argparse
import math
import os
import sys
import threading

import numpy as np

from .._conventions import StatesShapeError, as_double
from .._core import states_for
from .._errors import PilquayError
from .._host import library_dir
from .._stream_filter import StreamFilter
from .._systems import state_count, system_operands
from ._npy import BlockReader, header_bytes, open_input
from ._outputs import FileError, Outputs, handle_signals, recover, set_notices
from ._signals import install as handle_signals_early

_BLOCK_BYTES = 8 << 20


class _Progress:
    """A one-line progress bar on standard error, drawn only on a terminal."""

    def __init__(self, total, enabled):
        self.total, self.enabled, self.shown = total, enabled, -1

    def update(self, done):
        if not self.enabled:
            return
        permille = 1000 if self.total == 0 else done * 1000 // self.total
        if permille == self.shown:
            return
        self.shown = permille
        filled = permille * 30 // 1000
        sys.stderr.write(f"\r[{'#' * filled}{'.' * (30 - filled)}] {permille / 10:5.1f}% "
                         f"{done}/{self.total} rows")
        sys.stderr.flush()

    def finish(self):
        if self.enabled and self.shown >= 0:
            sys.stderr.write("\n")
            sys.stderr.flush()


def _seconds(text):
    """--lock-timeout's value: a number of seconds, 0 or more."""
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not 0 <= value <= 1e9:
        raise argparse.ArgumentTypeError(f"must be a number of seconds, 0 or more, not {text!r}")
    return value


_LOCK_TIMEOUT_HELP = ("give up, with nothing changed, when another process has held an output "
                      "folder's lock that long (default: wait; a wait of more than a second is shown)")


def _parse_recover(argv):
    p = argparse.ArgumentParser(prog="python3 -m pilquay.stream",
                                description="Completes the outputs that kill -9, a crash or a "
                                            "power loss cut between their renames.")
    p.add_argument("--recover", nargs="+", required=True, metavar="PATH",
                   help="an output file or folder: its folder is recovered")
    p.add_argument("--lock-timeout", type=_seconds, metavar="SECONDS", help=_LOCK_TIMEOUT_HELP)
    return p.parse_args(argv)


def _parse(argv):
    argv = sys.argv[1:] if argv is None else list(argv)
    options = argv[:argv.index("--")] if "--" in argv else argv
    if "--recover" in options:
        return _parse_recover(argv)
    p = argparse.ArgumentParser(prog="python3 -m pilquay.stream",
                                description=__doc__.split("\n\n")[0],
                                epilog="python3 -m pilquay.stream --recover PATH ... completes the "
                                       "outputs that kill -9, a crash or a power loss cut between "
                                       "their renames, in the folder of each PATH.")
    p.add_argument("system", help=".npz file with arrays A, B, C, D (and optionally zi)")
    p.add_argument("input", help="input signal .npy: samples x channels (or more axes)")
    p.add_argument("output", help="output .npy to write")
    p.add_argument("--axis", type=int,
                   help="the time axis of INPUT (0 the first, -1 the last); needed when more "
                        "than one axis is longer than 1")
    p.add_argument("--zi", help="initial states .npy (INPUT's shape with the time axis "
                                "replaced by n); default zeros")
    p.add_argument("--zf", help="write the final states to this .npy (the name as given)")
    p.add_argument("--block-rows", type=int, help="rows per block (default: about 8 MB)")
    p.add_argument("--progress", choices=("auto", "always", "never"), default="auto",
                   help="progress bar on standard error (auto: when it is a terminal)")
    p.add_argument("--lock-timeout", type=_seconds, metavar="SECONDS", help=_LOCK_TIMEOUT_HELP)
    args = p.parse_args(argv)
    args.recover = None
    if args.block_rows is not None and args.block_rows < 1:
        p.error("--block-rows must be at least 1")
    return args


def _numbers(path, name, a):
    """a, when it holds numbers that the filter takes (as_double's rule: no
    wider than double); else a FileError naming the file."""
    if a.dtype.kind not in "biufc" or a.dtype.shape:
        raise FileError(f"{path}: {name} holds {a.dtype}, not numbers")
    try:
        as_double(np.empty(0, a.dtype), name)
    except TypeError as e:
        raise FileError(f"{path}: {e}") from None
    return a


def _load(path, what):
    """The arrays of an .npz (what="npz") or the array of a .npy file."""
    with os.fdopen(open_input(path), "rb") as f:
        try:
            loaded = np.load(f, allow_pickle=False)
            if isinstance(loaded, np.lib.npyio.NpzFile):
                with loaded:
                    if what != "npz":
                        raise FileError(f"{path}: an .npz archive, not a .npy array")
                    return {k: loaded[k] for k in loaded.files}
            if what == "npz":
                raise FileError(f"{path}: not an .npz file with arrays A, B, C and D")
            return loaded
        except FileError:
            raise
        except Exception as e:  # noqa: BLE001 - whatever a damaged file makes numpy raise
            raise FileError(f"{path}: cannot read it ({type(e).__name__}: {e})") from None


def _load_system(path, zi_path):
    arrays = _load(path, "npz")
    missing = [k for k in "ABCD" if k not in arrays]
    if missing:
        raise FileError(f"{path}: lacks the array(s) {', '.join(missing)}")
    system = [_numbers(path, k, arrays[k]) for k in "ABCD"]
    zi = _numbers(path, "zi", arrays["zi"]) if "zi" in arrays else None
    if zi_path:
        with BlockReader(zi_path) as reader:
            zi = _numbers(zi_path, "zi", reader.all())
    return system, zi


def _time_axis(args, shape):
    """The time axis of a file of this shape: --axis, else the first axis,
    or the one longer than 1 where the first is 1 long (a (1, samples)
    recording). A file with more than one axis longer than 1 is refused:
    taken along the first axis, a recording of channels by samples would
    run as many channels of a few samples, with no error."""
    dims = max(len(shape), 1)
    if args.axis is None:
        longer = [k for k, d in enumerate(shape) if d > 1]
        if len(longer) > 1:
            raise FileError(
                f"{args.input}: its shape {shape} has more than one axis longer than 1: give "
                "the time axis with --axis (0 for samples down the first axis, -1 for the last)")
        return longer[0] if longer and shape[0] == 1 else 0
    if not -dims <= args.axis < dims:
        raise FileError(f"{args.input}: --axis {args.axis} is not an axis of its shape {shape}")
    return args.axis % dims


def _stream(args, reader, out, system, zi):
    """Filters the file block by block into temporary output 0; returns the
    final states."""
    is_complex = reader.dtype.kind == "c" or any(
        np.iscomplexobj(a) for a in system + ([] if zi is None else [zi]))
    dtype = np.dtype(np.complex128 if is_complex else np.float64)
    out.write(0, header_bytes(dtype, reader.shape))
    axis = _time_axis(args, reader.shape)
    left = dtype.itemsize * reader.rows * reader.channels

    def write(block):
        nonlocal left
        data = reader.in_file_order(block.astype(dtype, copy=False))
        left -= data.nbytes
        out.write(0, data)

    progress = _Progress(reader.rows, args.progress == "always" or
                         (args.progress == "auto" and sys.stderr.isatty()))
    try:
        if axis == 0:
            zf = _along_rows(args, reader, write, progress, system, zi)
        else:
            zf = _along_slabs(args, reader, write, progress, system, zi, axis)
        if left != 0:
            raise RuntimeError(f"{args.output}: the blocks do not fill the header's shape")
        progress.update(progress.total)
    finally:
        progress.finish()
    return zf


def _along_rows(args, reader, write, progress, system, zi):
    """Time along the first axis: blocks of rows, one stream."""
    rows = reader.rows
    # Every block has the file's dtype: a complex file is a complex signal
    # from its first row on, a real one real throughout.
    stream = StreamFilter(*system, zi=zi, axis=0, complex=reader.dtype.kind == "c")
    if rows == 0 or reader.channels == 0:
        # Nothing to filter: one empty block still runs the module's
        # checks and fixes zf, however many rows there are.
        stream.process(reader.block(0, 0))
        return stream.zf
    step = args.block_rows or max(1, _BLOCK_BYTES // (reader.channels * 16))
    spans = [(start, min(rows, start + step)) for start in range(0, rows, step)]
    for (_, stop), block in zip(spans, _read_ahead(reader, spans)):
        write(stream.process(block))
        progress.update(stop)
    return stream.zf


def _read_ahead(reader, spans):
    """reader.block(start, stop) for every span in order, each block read on
    a thread of its own while the caller filters and writes the one before
    (a read lets the interpreter lock go, and reads at its own offsets). A
    read's error is raised where its block would be; the thread is waited
    for however the caller stops."""
    def read(span, into):
        try:
            into.append(reader.block(*span))
        except BaseException as e:  # noqa: BLE001 - raised in the caller's thread
            into.append(e)

    def start(span):
        box = []
        thread = threading.Thread(target=read, args=(span, box), daemon=True)
        thread.start()
        return thread, box

    ahead = start(spans[0]) if spans else None
    try:
        for k in range(len(spans)):
            thread, box = ahead
            thread.join()
            ahead = start(spans[k + 1]) if k + 1 < len(spans) and \
                not isinstance(box[0], BaseException) else None
            if isinstance(box[0], BaseException):
                raise box[0]
            block = box.pop()
            yield block
    finally:
        if ahead is not None:
            ahead[0].join()


def _along_slabs(args, reader, write, progress, system, zi, axis):
    """Time along a later axis of a C-order file, seen as slabs x samples x
    channels: every index of the axes before the time axis is a slab of
    contiguous rows (its samples, each of the axes after it), so the slabs
    are read and written in the file's order, several whole slabs to a
    block or one slab in blocks of samples, each from its own states."""
    shape = reader.shape
    if reader.flat:
        raise FileError(f"{args.input}: of more than 32 dimensions, it streams along axis 0 only")
    slabs, samples, rest = math.prod(shape[:axis]), shape[axis], shape[axis + 1:]
    if reader.fortran and slabs > 1:
        raise FileError(
            f"{args.input}: a Fortran-order file streams along an axis with only extents of "
            "1 before it; save it in C order (numpy.ascontiguousarray) to stream it along "
            f"axis {axis}")
    operands = system_operands(*system)
    n = state_count(operands)
    # The states of every slab, time first: (n, slabs, *rest).
    z = np.reshape(states_for(operands, zi, shape, axis), (n, slabs) + rest)
    reader.view_as((slabs * samples,) + rest)
    progress.total = reader.rows
    stream = StreamFilter(*system, axis=0, complex=reader.dtype.kind == "c")
    channels = math.prod(rest)
    if slabs == 0 or samples == 0 or channels == 0:
        # One empty block for the module's checks and zf, as along rows.
        stream.reset(z)
        stream.process(np.zeros((0, slabs) + rest, dtype=reader.dtype))
        zf = stream.zf
    else:
        step = args.block_rows or max(1, _BLOCK_BYTES // (channels * 16))
        zf = None
        if step >= samples:
            group = step // samples
            for first in range(0, slabs, group):
                last = min(slabs, first + group)
                stream.reset(z[:, first:last])
                x = reader.block(first * samples, last * samples)
                y = stream.process(x.reshape((last - first, samples) + rest).swapaxes(0, 1))
                write(y.swapaxes(0, 1))
                zf = _gather(zf, first, last, stream.zf, z)
                progress.update(last * samples)
        else:
            for slab in range(slabs):
                stream.reset(z[:, slab:slab + 1])
                for start in range(0, samples, step):
                    stop = min(samples, start + step)
                    x = reader.block(slab * samples + start, slab * samples + stop)
                    write(stream.process(x[:, None]))
                    progress.update(slab * samples + stop)
                zf = _gather(zf, slab, slab + 1, stream.zf, z)
    # (n, slabs, *rest) in the file's layout, the time axis replaced by n.
    return np.moveaxis(zf.reshape((n,) + shape[:axis] + rest), 0, axis)


def _gather(zf, first, last, part, z):
    """zf with the final states of slabs [first, last) filled in."""
    if zf is None:
        zf = np.empty(z.shape, dtype=part.dtype)
    zf[:, first:last] = part
    return zf


def _run(args, lib_dir):
    outputs = [args.output] + ([args.zf] if args.zf is not None else [])
    inputs = [(p, f"the input {p}") for p in (args.system, args.input, args.zi)]
    with Outputs(lib_dir, outputs, inputs) as out:
        system, zi = _load_system(args.system, args.zi)
        with BlockReader(args.input) as reader:
            _numbers(args.input, "X", np.empty(0, reader.dtype))
            zf = _stream(args, reader, out, system, zi)
        out.finish(0)
        if args.zf is not None:
            zf = np.ascontiguousarray(zf)
            out.write(1, header_bytes(zf.dtype, zf.shape))
            out.write(1, zf)
        out.commit()


def _say(text):
    print(" ".join(str(text).split("\n")), file=sys.stderr)


def main(argv=None):
    handle_signals_early()
    args = _parse(argv)
    try:
        lib_dir = library_dir()
        # From here a signal removes the temporaries at once, whatever runs.
        handle_signals(lib_dir, "error: interrupted by ",
                       "; temporary files removed, the output files untouched")
        set_notices(lib_dir, "note: ", args.lock_timeout)
    except (ImportError, OSError) as e:
        _say(f"error: cannot load the host's libraries: {e}")
        return 2
    try:
        if args.recover is not None:
            recover(lib_dir, args.recover)
        else:
            _run(args, lib_dir)
        return 0
    except PilquayError as e:
        _say(f"error ({e.identifier}): {e}")
        return 1
    except (FileError, StatesShapeError) as e:
        _say(f"error: {e}")
        return 2
    except (MemoryError, ValueError, OSError) as e:
        _say(f"error: {args.input}: too large or malformed to filter: {e}")
        return 2


def _exit(status):
    """Ends the process with status at once, standard streams flushed. The
    interpreter's own exit is skipped: it would put back the default action
    of every signal whose handler Python installed, so that a signal in its
    shutdown would end the command silently, with no status of its own."""
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except (OSError, ValueError):
            pass
    os._exit(status)


def command():
    """The command as run from the shell: main()'s status, whatever ends
    it (argparse's exits included)."""
    try:
        status = main()
    except SystemExit as e:
        if e.code is None or isinstance(e.code, int):
            status = e.code or 0
        else:
            _say(e.code)
            status = 1
    _exit(status)

