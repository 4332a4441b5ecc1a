"""Properties over drawn shapes: any split into blocks, any time axis and any
zi repeated for every channel give the bits of the plain call."""
import numpy as np
from hypothesis import given, settings
from hypothesis import strategies as st

import pilquay
from conftest import assert_same_bits, random_system

# No example database: the run writes nothing into the source tree.
bounded = settings(max_examples=100, deadline=None, database=None)

# (system complex, X complex, zi complex): every path of the module.
kinds = st.sampled_from([(False, False, False), (False, False, True), (False, True, False),
                         (True, False, False), (True, True, True)])


def draw_values(rng, shape, is_complex):
    v = rng.standard_normal(shape)
    return v + 1j * rng.standard_normal(shape) if is_complex else v


@bounded
@given(seed=st.integers(0, 2**32 - 1), n=st.integers(0, 3), kind=kinds,
       rest=st.lists(st.integers(0, 3), max_size=2), samples=st.integers(0, 12),
       cuts=st.lists(st.integers(0, 12), max_size=5),
       zi_form=st.sampled_from(["none", "column", "full"]))
def test_any_split_into_blocks_gives_one_call(seed, n, kind, rest, samples, cuts, zi_form):
    rng = np.random.default_rng(seed)
    system_c, x_c, zi_c = kind
    system = random_system(rng, n, system_c)
    X = draw_values(rng, (samples, *rest), x_c)
    column = draw_values(rng, n, zi_c).reshape((n,) + (1,) * len(rest))
    zi = {"none": None, "column": column,
          "full": draw_values(rng, (n, *rest), zi_c)}[zi_form]
    Y, zf = pilquay.filter(system, X, zi=zi, axis=0)
    bounds = [0] + sorted(min(c, samples) for c in cuts) + [samples]
    stream = pilquay.StreamFilter(system, zi=zi, complex=x_c, axis=0)
    blocks = [stream.process(X[a:b]) for a, b in zip(bounds[:-1], bounds[1:])]
    assert_same_bits(np.concatenate(blocks, axis=0), Y)
    assert_same_bits(stream.zf, zf)
    assert stream.rows == samples


@bounded
@given(seed=st.integers(0, 2**32 - 1), n=st.integers(0, 3), kind=kinds,
       shape=st.lists(st.integers(0, 4), min_size=1, max_size=3), data=st.data(),
       zi_form=st.sampled_from(["none", "column", "full"]))
def test_any_axis_and_shared_zi_give_the_plain_call(seed, n, kind, shape, data, zi_form):
    """The plain call: time axis first, and zi written out in full, in
    lfilter's layout (X's shape with the time axis replaced by n)."""
    rng = np.random.default_rng(seed)
    system_c, x_c, zi_c = kind
    axis = data.draw(st.integers(-len(shape), len(shape) - 1), label="axis")
    system = random_system(rng, n, system_c)
    X = draw_values(rng, shape, x_c)
    states_shape = list(shape)
    states_shape[axis] = n
    states_shape = tuple(states_shape)
    v = draw_values(rng, n, zi_c)
    ones = v.reshape(tuple(n if k == axis % len(shape) else 1 for k in range(len(shape))))
    zi, full = {
        "none": (None, np.zeros(states_shape)),
        "column": (ones, np.broadcast_to(ones, states_shape)),
        "full": (draw_values(rng, states_shape, zi_c),) * 2,
    }[zi_form]
    Y, zf = pilquay.filter(system, X, zi=zi, axis=axis)
    Yp, zfp = pilquay.filter(*system, np.moveaxis(X, axis, 0), zi=np.moveaxis(full, axis, 0), axis=0)
    assert_same_bits(Y, np.moveaxis(Yp, 0, axis))
    assert_same_bits(zf, np.moveaxis(zfp, 0, axis))
