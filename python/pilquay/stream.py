"""Streams a large .npy signal through the filter in row blocks:

    python3 -m pilquay.stream SYSTEM.npz INPUT.npy OUTPUT.npy [options]

SYSTEM.npz holds the arrays A, B, C and D (and zi, unless --zi gives it).
The output is the filtered signal, C order, float64 (complex128 when any
operand is complex), with the input's shape. Memory stays bounded by one
block, whatever the file's size. Exit status: 0 done, 1 the module reported
an error (no output file is left), 2 a usage or file error."""
import argparse
import os
import sys

import numpy as np

from ._errors import PilquayError
from ._npy import BlockReader, BlockWriter, NpyError
from ._stream import StreamFilter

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
        if self.enabled:
            sys.stderr.write("\n")


def _parse(argv):
    p = argparse.ArgumentParser(prog="python3 -m pilquay.stream",
                                description=__doc__.split("\n\n")[0])
    p.add_argument("system", help=".npz file with arrays A, B, C, D (and optionally zi)")
    p.add_argument("input", help="input signal .npy: samples x channels (or more axes)")
    p.add_argument("output", help="output .npy to write")
    p.add_argument("--zi", help="initial states .npy (n x channels); default zeros")
    p.add_argument("--zf", help="write the final states to this .npy")
    p.add_argument("--block-rows", type=int, help="rows per block (default: about 8 MB)")
    p.add_argument("--progress", choices=("auto", "always", "never"), default="auto",
                   help="progress bar on standard error (auto: when it is a terminal)")
    args = p.parse_args(argv)
    args.created = []  # files this run made, removed again when it fails
    return args


def _load_system(path, zi_path):
    try:
        npz = np.load(path, allow_pickle=False)
        if not isinstance(npz, np.lib.npyio.NpzFile):
            raise NpyError(f"{path}: not an .npz file with arrays A, B, C and D")
        with npz:
            missing = [k for k in "ABCD" if k not in npz]
            if missing:
                raise NpyError(f"{path}: lacks the array(s) {', '.join(missing)}")
            system = [npz[k] for k in "ABCD"]
            zi = npz["zi"] if "zi" in npz else None
    except (OSError, ValueError) as e:
        raise NpyError(f"{path}: {e}") from None
    if zi_path:
        try:
            zi = np.load(zi_path, allow_pickle=False)
        except (OSError, ValueError) as e:
            raise NpyError(f"{zi_path}: {e}") from None
    return system, zi


def _stream(args, reader, system, zi):
    """Filters the file block by block; returns the final states."""
    is_complex = reader.dtype.kind == "c" or any(
        np.iscomplexobj(a) for a in system + ([] if zi is None else [zi]))
    rows = reader.rows
    step = args.block_rows or max(1, _BLOCK_BYTES // max(1, reader.channels * 16))
    progress = _Progress(rows, args.progress == "always" or
                         (args.progress == "auto" and sys.stderr.isatty()))
    # A complex file is a complex signal from its first row on.
    stream = StreamFilter(*system, zi=zi, complex=reader.dtype.kind == "c")
    writer = BlockWriter(args.output, reader.shape, np.complex128 if is_complex else np.float64)
    args.created.append(args.output)
    try:
        start = 0
        while True:
            stop = min(rows, start + step)
            writer.write(stream.process(reader.block(start, stop)))
            start = stop
            progress.update(start)
            if start >= rows:
                break
    finally:
        writer.close()
        progress.finish()
    return stream.zf


def main(argv=None):
    args = _parse(argv)
    if args.block_rows is not None and args.block_rows < 1:
        print("error: --block-rows must be at least 1", file=sys.stderr)
        return 2
    try:
        system, zi = _load_system(args.system, args.zi)
        reader = BlockReader(args.input)
    except NpyError as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    status = 0
    try:
        zf = _stream(args, reader, system, zi)
        if args.zf:
            args.created.append(args.zf)
            np.save(args.zf, zf)
    except PilquayError as e:
        print(f"error ({e.identifier}): {e.message}", file=sys.stderr)
        status = 1
    except (TypeError, ValueError, NpyError, OSError) as e:
        print(f"error: {e}", file=sys.stderr)
        status = 2
    finally:
        reader.close()
    if status != 0:
        for path in args.created:
            if os.path.exists(path):
                os.remove(path)
    return status


if __name__ == "__main__":
    sys.exit(main())
