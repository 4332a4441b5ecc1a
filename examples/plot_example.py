#!/usr/bin/env python3
"""Draws the bundled examples' input and output signals to examples/example.png.

Filters examples/real/ and examples/complex/ through the Python front and
plots each channel's input X and output Y, sample by sample. Run it against
a build:

    PYTHONPATH=build/python /usr/bin/python3 examples/plot_example.py
"""
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import pilquay  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name):
    return [np.load(os.path.join(HERE, name, f + ".npy")) for f in ("A", "B", "C", "D", "X", "ZI")]


def draw(ax, k, values, label, style):
    ax.plot(k, values, style, label=label, drawstyle="steps-post", linewidth=1.5,
            marker="o", markersize=4)


def main():
    fig, axes = plt.subplots(2, 2, figsize=(10, 6.4), constrained_layout=True)
    axes = axes.ravel()
    A, B, C, D, X, ZI = load("real")
    Y, _ = pilquay.filter(A, B, C, D, X, ZI)
    k = np.arange(X.shape[0])
    for ax, c, title in zip(axes[:2], range(2), ("real system: impulse", "real system: step")):
        draw(ax, k, X[:, c], "input x", "C7--")
        draw(ax, k, Y[:, c], "output y", "C0-")
        ax.set_title(title)
    A, B, C, D, X, ZI = load("complex")
    Y, _ = pilquay.filter(A, B, C, D, X, ZI)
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
    out = os.path.join(HERE, "example.png")
    fig.savefig(out, dpi=100)
    print(out)


if __name__ == "__main__":
    main()
