#!/usr/bin/env python3
"""Draws the bundled examples' input and output signals to FOLDER/example.png.

Filters examples/real/ and examples/complex/ through the Python front and
plots each channel's input X and output Y, sample by sample. Run it against
a build:

    PYTHONPATH=build/python /usr/bin/python3 examples/plot_example.py [FOLDER]

FOLDER defaults to a new temporary folder; the picture's path is printed.
The committed examples/example.png is never written.
"""
import argparse
import io
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OPERANDS = ("A", "B", "C", "D", "X", "ZI")


def load(np, name):
    return [np.load(os.path.join(HERE, name, f + ".npy")) for f in OPERANDS]


def draw(ax, k, values, label, style):
    ax.plot(k, values, style, label=label, drawstyle="steps-post", linewidth=1.5,
            marker="o", markersize=4)


def figure():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np

    import pilquay

    fig, axes = plt.subplots(2, 2, figsize=(10, 6.4), constrained_layout=True)
    axes = axes.ravel()
    A, B, C, D, X, ZI = load(np, "real")
    Y, _ = pilquay.filter(A, B, C, D, X, zi=ZI, axis=0)
    k = np.arange(X.shape[0])
    for ax, c, title in zip(axes[:2], range(2), ("real system: impulse", "real system: step")):
        draw(ax, k, X[:, c], "input x", "C7--")
        draw(ax, k, Y[:, c], "output y", "C0-")
        ax.set_title(title)
    A, B, C, D, X, ZI = load(np, "complex")
    Y, _ = pilquay.filter(A, B, C, D, X, zi=ZI, axis=0)
    k = np.arange(X.shape[0])
    for ax, part, name in ((axes[2], np.real, "real"), (axes[3], np.imag, "imaginary")):
        draw(ax, k, part(X[:, 0]), "input x", "C7--")
        draw(ax, k, part(Y[:, 0]), "output y", "C3-")
        ax.set_title(f"complex system, complex signal: {name} parts")
    for ax in axes:
        ax.set_xlabel("sample k")
        ax.grid(alpha=0.3)
        ax.legend(fontsize=8)
    fig.suptitle("y[k] = C·z + D·x[k],  z ← A·z + B·x[k]  (bundled examples, with initial states)")
    return fig


def main(argv):
    parser = argparse.ArgumentParser(
        description="Draws the bundled examples' inputs and outputs to FOLDER/example.png "
                    "and prints the picture's path.")
    parser.add_argument("folder", nargs="?", metavar="FOLDER",
                        help="where to write (default: a new temporary folder)")
    args = parser.parse_args(argv)
    from pilquay._host import library_dir
    from pilquay.stream._outputs import FileError, Outputs, handle_signals

    lib_dir = library_dir()
    handle_signals(lib_dir, "error: interrupted by ")
    folder = args.folder or tempfile.mkdtemp(prefix="pilquay-plot-")
    out_path = os.path.join(folder, "example.png")
    inputs = [os.path.join(HERE, name, f + ".npy") for name in ("real", "complex")
              for f in OPERANDS] + [os.path.join(HERE, "example.png")]
    written = False
    try:
        # Refusals come before the drawing.
        with Outputs(lib_dir, [out_path], [(p, f"the committed file {p}") for p in inputs]) as out:
            picture = io.BytesIO()
            figure().savefig(picture, format="png", dpi=100)
            out.write(0, picture.getvalue())
            out.commit()
            written = True
    except FileError as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    finally:
        if not written and not args.folder:
            try:
                os.rmdir(folder)  # the folder made here, and only if empty
            except OSError:
                pass
    print(out_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
