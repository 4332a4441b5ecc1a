"""A transfer function b(z)/a(z) as the state-space system whose states are
its transposed direct form II delays, the states ``scipy.signal.lfilter``
and ``sosfilt`` take as zi and return as zf.

Divided by a[0] and both padded with zeros to N + 1 coefficients, the form
of order N = max(len(a), len(b)) - 1 computes, for every sample x with its
delays z[0 .. N-1],

    y      = z[0] + b[0]·x
    z[i]  <- z[i+1] + b[i+1]·x - a[i+1]·y     (z[N] taken as 0)

and substituting y gives the system the module runs:

    A = [[-a[1], 1, 0, ..., 0],      B[i] = b[i+1] - a[i+1]·b[0]
         [-a[2], 0, 1, ..., 0],      C    = [1, 0, ..., 0]
          ...                        D    = b[0]
         [-a[N], 0, 0, ..., 0]]

The module's fixed order keeps exactly these delays. Its output sum is
((+0 + 1·z[0]) + 0·z[1]) + ... + 0·z[N-1], then + D·x: 1·z[0] is z[0]
itself and each 0·z[j] a zero, which leaves a sum unchanged, so y is
z[0] + b[0]·x (a -0 delay reads as +0). Its row i of A·z is likewise
-a[i+1]·z[0] + z[i+1] and nothing else, and B·x adds (b[i+1] - a[i+1]·b[0])·x,
so every new state is the form's delay, rounded in the module's order
rather than in lfilter's, which is why the values agree to rounding and the
states keep their meaning. (An infinite or NaN delay is the exception: the
module multiplies every zero, and 0·inf is NaN.)"""
from __future__ import annotations

import numpy as np


def transposed_direct_form(b, a):
    """(A, B, C, D) of the transposed direct form II of b/a, as 2-d float64
    or complex128 arrays for the module (complex when b or a is). b and a
    are 1-d, a[0] nonzero."""
    dtype = np.result_type(b, a, np.float64)
    n = max(len(a), len(b)) - 1
    bn = np.zeros(n + 1, dtype=dtype)
    an = np.zeros(n + 1, dtype=dtype)
    bn[:len(b)] = b
    an[:len(a)] = a
    bn = bn / an[0]
    an = an / an[0]
    A = np.zeros((n, n), dtype=dtype)
    A[:, :1] = -an[1:, None]
    A[np.arange(n - 1), np.arange(1, n)] = 1
    B = (bn[1:] - an[1:] * bn[0]).reshape(n, 1)
    C = np.zeros((1, n), dtype=dtype)
    C[0, :1] = 1
    D = bn[:1].reshape(1, 1)
    return A, B, C, D
