"""StreamFilter: any split of a signal gives the one-call result bit for bit."""
import numpy as np
import pytest

import pilquay
from conftest import assert_same_bits, random_system


def splits(rows, rng):
    """Block boundaries: one block; blocks of one row; uneven blocks with
    empty ones before, between and after."""
    cuts = np.sort(rng.integers(0, rows + 1, size=6))
    uneven = [0, 0] + list(cuts) + [cuts[-1], rows, rows]
    return {
        "one block": [0, rows],
        "rows of one": list(range(rows + 1)),
        "uneven with empty": uneven,
    }


def stream_through(stream, X, bounds):
    blocks = [stream.process(X[a:b]) for a, b in zip(bounds[:-1], bounds[1:])]
    return np.concatenate(blocks, axis=0), stream.zf


CASES = {
    # name: (system complex, X complex, zi complex, X shape)
    "real": (False, False, False, (40, 3)),
    "real, one channel 1-d": (False, False, False, (40,)),
    "real, N-d": (False, False, False, (40, 2, 2)),
    "complex state": (False, False, True, (40, 3)),
    "complex input": (False, True, False, (40, 3)),
    "complex system": (True, False, False, (40, 3)),
    "all complex": (True, True, True, (40, 2, 2)),
}


@pytest.mark.parametrize("case", CASES)
def test_every_split_matches_one_call(rng, case):
    system_c, x_c, zi_c, shape = CASES[case]
    A, B, C, D = random_system(rng, 3, system_c)
    X = rng.standard_normal(shape) + (1j * rng.standard_normal(shape) if x_c else 0)
    zi = rng.standard_normal((3,) + shape[1:]) + (1j if zi_c else 0)
    Y, zf = pilquay.filter(A, B, C, D, X, zi=zi, axis=0)
    for name, bounds in splits(shape[0], rng).items():
        Ys, zfs = stream_through(pilquay.StreamFilter(A, B, C, D, zi=zi, axis=0), X, bounds)
        assert_same_bits(Ys, Y), name
        assert_same_bits(zfs, zf), name


def test_default_states_are_zeros_for_the_first_blocks_channels(rng):
    A, B, C, D = random_system(rng, 2)
    X = rng.standard_normal((9, 4))
    Y, zf = pilquay.filter(A, B, C, D, X, axis=0)
    stream = pilquay.StreamFilter(A, B, C, D, axis=0)
    assert stream.zf is None
    Ys, zfs = stream_through(stream, X, [0, 0, 4, 9])
    assert_same_bits(Ys, Y)
    assert_same_bits(zfs, zf)
    assert stream.rows == 9


@pytest.mark.parametrize("system_c,zi_c", [(False, False), (False, True), (True, False)],
                         ids=["real system", "complex state", "complex system"])
def test_turning_complex_midway_matches_one_call(rng, system_c, zi_c):
    """Real blocks, then complex ones: as one call the whole signal is complex
    (its first rows with +0 imaginary parts) and takes the complex path from
    the start. With finite values and a system with states, the real rows
    give the same bits on either path, and the carried states (real, or
    complex with a +0 imaginary part) continue the complex path exactly;
    zf keeps zi's layout on either path."""
    A, B, C, D = random_system(rng, 3, system_c)
    real = rng.standard_normal((12, 2, 2))
    cplx = rng.standard_normal((8, 2, 2)) + 1j * rng.standard_normal((8, 2, 2))
    zi = rng.standard_normal((3, 2, 2)) + (1j * rng.standard_normal((3, 2, 2)) if zi_c else 0)
    stream = pilquay.StreamFilter(A, B, C, D, zi=zi, axis=0)
    parts = [stream.process(real[:5]), stream.process(real[5:5]), stream.process(real[5:]),
             stream.process(cplx[:0]), stream.process(cplx[:3]), stream.process(cplx[3:]),
             stream.process(real[:4])]
    Y, zf = pilquay.filter(A, B, C, D, np.concatenate([real, cplx, real[:4]]), zi=zi, axis=0)
    assert_same_bits(np.concatenate(parts), Y)
    assert_same_bits(stream.zf, zf)
    assert zf.shape == (3, 2, 2)


@pytest.mark.parametrize("case", ["infinite input", "no states"])
def test_turning_complex_refused_where_earlier_bits_would_differ(case):
    """An infinite real sample enters the one-call complex path as (inf, +0),
    and +0 times inf is NaN in the imaginary part. A system without states
    gives bare products: its complex output's imaginary part for D = -1 and a
    real sample x = -1 is (+0)·(-1) + (-1)·(+0) = -0, where the real output
    taken as complex has +0. Outputs already returned cannot change, so the
    stream refuses the complex block and stays as it was; complex=True
    filters such a signal exactly from the start."""
    if case == "infinite input":
        system, first = (0.5, 1.0, 1.0, 2.0), np.array([1.0, np.inf, 3.0])
        zi = [0.0]
    else:
        system, first = (np.zeros((0, 0)), np.zeros((0, 1)), np.zeros((1, 0)), -1.0), \
            np.array([-1.0, 2.0, -0.0])
        zi = np.zeros(0)
    later = np.array([1 + 1j, -2j])
    stream = pilquay.StreamFilter(*system, zi=zi, axis=0)
    stream.process(first)
    before = stream.zf
    with pytest.raises(ValueError, match="complex=True"):
        stream.process(later)
    assert_same_bits(stream.zf, before)

    # Complex from the start, or from a first complex block on, every later
    # real block is filtered as complex, as one call filters its rows.
    Y, zf = pilquay.filter(*system, np.concatenate([first, later, first]), zi=zi, axis=0)
    exact = pilquay.StreamFilter(*system, zi=zi, complex=True, axis=0)
    Ys = np.concatenate([exact.process(first), exact.process(later), exact.process(first)])
    assert_same_bits(Ys, Y)
    assert_same_bits(exact.zf, zf)
    late = pilquay.StreamFilter(*system, zi=zi, axis=0)
    Ys = np.concatenate([late.process(later), late.process(first)])
    Y, zf = pilquay.filter(*system, np.concatenate([later, first]), zi=zi, axis=0)
    assert_same_bits(Ys, Y)
    assert_same_bits(late.zf, zf)
    # Made for real blocks only, a stream refuses a complex one from the
    # first block on, however finite.
    for blocks in ([], [np.array([1.0, 2.0])]):
        real_only = pilquay.StreamFilter(0.5, 1.0, 1.0, 2.0, zi=[0.0], complex=False)
        for block in blocks:
            real_only.process(block)
        with pytest.raises(ValueError, match="complex=False"):
            real_only.process(later)
    # The real path's outputs differ from the one call's first rows.
    assert not np.array_equal(np.asarray(pilquay.filter(*system, first, zi=zi, axis=0)[0] + 0j).view(np.uint64),
                              pilquay.filter(*system, first + 0j, zi=zi, axis=0)[0].view(np.uint64))


def test_a_block_that_changes_the_channel_count_is_refused_and_changes_nothing(rng):
    """The module's report, with a sentence about the stream's channels (the
    user passed no zi); a first block that zi does not fit is refused with
    both shapes."""
    A, B, C, D = random_system(rng, 2)
    stream = pilquay.StreamFilter(A, B, C, D, axis=0)
    stream.process(rng.standard_normal((5, 2)))
    before = stream.zf
    with pytest.raises(pilquay.PilquayError) as info:
        stream.process(rng.standard_normal((5, 3)))
    assert info.value.message == "Dimensions of X and ZI must match."
    assert info.value.hint == ("The stream has 2 channels, this block has 3. Along axis=0 this "
                               "block of shape (5, 3) holds 3 channels of 5 samples; for "
                               "samples along axis 1, make the stream with axis=1.")
    assert_same_bits(stream.zf, before)
    assert stream.rows == 5
    fixed = pilquay.StreamFilter((A, B, C, D), zi=np.zeros((2, 1, 3)), axis=0)
    with pytest.raises(ValueError, match=r"zi has shape \(2, 1, 3\).* \(2, 1\)"):
        fixed.process(rng.standard_normal((4, 1)))
    assert fixed.zf.shape == (2, 1, 3) and fixed.rows == 0
