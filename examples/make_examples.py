#!/usr/bin/env python3
"""Writes the bundled examples as .npy files, with the standard library only.

Each example is a small two-state filter with initial states on a short
signal, as the six operands A, B, C, D, X and ZI that vokhost takes in this
order:

    FOLDER/real/     a real system on two channels (an impulse and a step)
    FOLDER/complex/  a complex system on one complex channel

Every value is a short binary fraction, so the printed results stay short.
The files go into FOLDER (default: a new temporary folder) and the folder is
printed; the committed files in examples/ are never written. The files
appear all together or not at all.
"""
import argparse
import errno
import importlib.util
import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def outputs():
    """The host's output files (temporaries renamed into place, nothing a
    user owns lost), loaded by path: the wrapper needs only the standard
    library, the host's libvok from PILQUAY_LIB_DIR or else build/lib."""
    path = os.path.join(HERE, os.pardir, "python", "pilquay", "stream", "_outputs.py")
    spec = importlib.util.spec_from_file_location("pilquay_outputs", path)
    module = importlib.util.module_from_spec(spec)
    keep, sys.dont_write_bytecode = sys.dont_write_bytecode, True  # no cache in the sources
    try:
        spec.loader.exec_module(module)
    finally:
        sys.dont_write_bytecode = keep
    return module


def library_dir():
    return os.environ.get("PILQUAY_LIB_DIR") or os.path.join(HERE, os.pardir, "build", "lib")

REAL = {
    "A": [[0.5, -0.25], [1.0, 0.0]],
    "B": [[1.0], [0.0]],
    "C": [[0.25, 0.5]],
    "D": [[1.0]],
    # Eight samples of two channels: an impulse and a unit step.
    "X": [[1.0, 1.0]] + [[0.0, 1.0]] * 7,
    "ZI": [[1.0, 0.0], [0.0, -1.0]],
}

COMPLEX = {
    "A": [[0.5j, 0.25], [0.0, -0.5]],
    "B": [[1.0], [1j]],
    "C": [[1.0, 0.5]],
    "D": [[0.5]],
    # Six samples of one channel, turning a quarter circle per sample.
    "X": [[1.0], [1j], [-1.0], [complex(0.0, -1.0)], [1.0], [0.0]],
    "ZI": [[1.0], [1j]],
}


def npy_image(rows):
    """The .npy image of a matrix given as a list of rows: C order, <f8, or
    <c16 when any entry is complex; header padded to 64 bytes as numpy does."""
    values = [v for row in rows for v in row]
    is_complex = any(isinstance(v, complex) for v in values)
    descr = "<c16" if is_complex else "<f8"
    shape = (len(rows), len(rows[0]))
    header = "{'descr': '%s', 'fortran_order': False, 'shape': (%d, %d), }" % ((descr,) + shape)
    total = (10 + len(header) + 1 + 63) // 64 * 64
    header = header + " " * (total - 10 - len(header) - 1) + "\n"
    body = b""
    for v in values:
        if is_complex:
            v = complex(v)
            body += struct.pack("<dd", v.real, v.imag)
        else:
            body += struct.pack("<d", v)
    return b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header)) + header.encode("latin1") + body


def images():
    for folder, example in (("real", REAL), ("complex", COMPLEX)):
        for name, rows in example.items():
            yield os.path.join(folder, name + ".npy"), npy_image(rows)


def make_folders(path, made):
    """Creates path and its missing parents, noting each folder made."""
    if os.path.isdir(path):
        return
    if os.path.lexists(path):
        raise NotADirectoryError(errno.ENOTDIR, os.strerror(errno.ENOTDIR), path)
    parent = os.path.dirname(os.path.abspath(path))
    if parent != os.path.abspath(path):
        make_folders(parent, made)
    os.mkdir(path)
    made.append(path)


def main(argv):
    parser = argparse.ArgumentParser(
        description="Writes the bundled examples' .npy files into FOLDER/real and "
                    "FOLDER/complex and prints the folder.")
    parser.add_argument("folder", nargs="?", metavar="FOLDER",
                        help="where to write (default: a new temporary folder)")
    args = parser.parse_args(argv)
    out = outputs()
    lib_dir = library_dir()
    folder = args.folder or tempfile.mkdtemp(prefix="pilquay-examples-")
    made = [] if args.folder else [folder]  # folders this run created
    files = list(images())
    try:
        out.handle_signals(lib_dir, "error: interrupted by ")
        committed = [os.path.join(HERE, relative) for relative, _ in files]
        targets = [os.path.join(folder, relative) for relative, _ in files]
        inputs = [(p, f"the committed file {p}") for p in committed]
        # Refusals in folders that exist come before any folder is made.
        there = [t for t in targets if os.path.isdir(os.path.dirname(t))]
        out.Outputs(lib_dir, there, inputs).abandon()
        for sub in sorted({os.path.dirname(relative) for relative, _ in files}):
            make_folders(os.path.join(folder, sub), made)
        with out.Outputs(lib_dir, targets, inputs) as files_out:
            for i, (_, image) in enumerate(files):
                files_out.write(i, image)
            files_out.commit()
    except (out.FileError, OSError) as e:
        for path in reversed(made):  # only the folders made here, and only if empty
            try:
                os.rmdir(path)
            except OSError:
                pass
        if isinstance(e, OSError) and e.filename is not None:
            e = f"{e.filename}: {e.strerror}"
        print(f"error: {e}", file=sys.stderr)
        return 2
    print(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
