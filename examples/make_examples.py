#!/usr/bin/env python3
"""Writes the bundled examples as .npy files, with the standard library only.

Each example is a small two-state filter with initial states on a short
signal, as the six operands A, B, C, D, X and ZI that vokhost takes in this
order:

    examples/real/     a real system on two channels (an impulse and a step)
    examples/complex/  a complex system on one complex channel

Every value is a short binary fraction, so the printed results stay short.
Run it from anywhere; --check compares the committed files with what the
script would write and exits 1 if any differs.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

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


def main(argv):
    check = "--check" in argv
    differ = []
    for relative, image in images():
        path = os.path.join(HERE, relative)
        if check:
            try:
                with open(path, "rb") as f:
                    same = f.read() == image
            except OSError:
                same = False
            if not same:
                differ.append(relative)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(image)
    if differ:
        print("examples differ from make_examples.py: " + ", ".join(differ), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
