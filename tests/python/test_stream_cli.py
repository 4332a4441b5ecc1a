"""python3 -m pilquay.stream: .npy files through the filter in row blocks."""
import os
import pty
import resource
import subprocess
import sys

import numpy as np
import pytest

import pilquay
from conftest import assert_same_bits, random_system


def run_cli(*args, **kw):
    return subprocess.run([sys.executable, "-m", "pilquay.stream", *map(str, args)],
                          capture_output=True, text=True, **kw)


@pytest.fixture
def system(tmp_path, rng):
    A, B, C, D = random_system(rng, 3)
    path = tmp_path / "system.npz"
    np.savez(path, A=A, B=B, C=C, D=D)
    return path, (A, B, C, D)


FILES = {
    "C order": lambda rng: rng.standard_normal((101, 4)),
    "Fortran order": lambda rng: np.asfortranarray(rng.standard_normal((101, 4))),
    "N-d Fortran": lambda rng: np.asfortranarray(rng.standard_normal((101, 2, 3))),
    "int32": lambda rng: rng.integers(-9, 9, size=(101, 2)).astype(np.int32),
    "complex": lambda rng: rng.standard_normal((101, 2)) + 1j * rng.standard_normal((101, 2)),
    "one row": lambda rng: rng.standard_normal((1, 3)),
    "no rows": lambda rng: np.zeros((0, 3)),
}


@pytest.mark.parametrize("block_rows", [1, 7, 1000])
@pytest.mark.parametrize("name", FILES)
def test_file_streams_to_the_one_call_result(tmp_path, rng, system, name, block_rows):
    path, (A, B, C, D) = system
    X = FILES[name](rng)
    zi = rng.standard_normal((3,) + X.shape[1:])
    np.save(tmp_path / "x.npy", X)
    np.save(tmp_path / "zi.npy", zi)
    r = run_cli(path, tmp_path / "x.npy", tmp_path / "y.npy", "--zi", tmp_path / "zi.npy",
                "--zf", tmp_path / "zf.npy", "--block-rows", block_rows)
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""  # no progress bar when standard error is not a terminal
    Y, zf = pilquay.filter(A, B, C, D, X, zi)
    assert_same_bits(np.load(tmp_path / "y.npy"), np.ascontiguousarray(Y))
    assert_same_bits(np.load(tmp_path / "zf.npy"), zf)


def test_errors_exit_with_status_and_leave_no_output(tmp_path, system):
    path, _ = system
    np.save(tmp_path / "x.npy", np.ones((5, 2)))
    np.save(tmp_path / "zi.npy", np.zeros((2, 2)))
    r = run_cli(path, tmp_path / "x.npy", tmp_path / "y.npy", "--zi", tmp_path / "zi.npy")
    assert r.returncode == 1
    assert r.stderr == ("error (vantor:dorvane:VokErr): pilquay: length(zi) must be equal to "
                        "the number of columns of A.\n")
    assert not (tmp_path / "y.npy").exists()

    (tmp_path / "bad.npy").write_bytes(b"\x93NUMPY\x01\x00garbage")
    r = run_cli(path, tmp_path / "bad.npy", tmp_path / "y.npy")
    assert r.returncode == 2 and "bad.npy" in r.stderr
    np.save(tmp_path / "short.npy", np.ones((50, 2)))
    data = (tmp_path / "short.npy").read_bytes()
    (tmp_path / "short.npy").write_bytes(data[:-8])
    r = run_cli(path, tmp_path / "short.npy", tmp_path / "y.npy")
    assert r.returncode == 2 and "truncated" in r.stderr
    r = run_cli(tmp_path / "x.npy", tmp_path / "x.npy", tmp_path / "y.npy")
    assert r.returncode == 2 and "x.npy" in r.stderr
    assert not (tmp_path / "y.npy").exists()


def test_progress_bar_on_a_terminal(tmp_path, system):
    path, _ = system
    np.save(tmp_path / "x.npy", np.ones((40, 1)))
    leader, follower = pty.openpty()
    try:
        proc = subprocess.run([sys.executable, "-m", "pilquay.stream", str(path),
                               str(tmp_path / "x.npy"), str(tmp_path / "y.npy"),
                               "--block-rows", "10"], stderr=follower, stdout=subprocess.DEVNULL)
        os.close(follower)
        follower = None
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
    finally:
        if follower is not None:
            os.close(follower)
        os.close(leader)
    assert proc.returncode == 0
    assert b" 25.0% 10/40 rows" in shown and b"100.0% 40/40 rows" in shown


def test_file_larger_than_the_process_memory_streams_through(tmp_path, rng):
    """A 320 MB signal through a process whose address space is capped at
    200 MB: only one block is ever mapped or held."""
    rows, channels, limit = 10_000_000, 4, 200 << 20
    A, B, C, D = random_system(rng, 2)
    np.savez(tmp_path / "system.npz", A=A, B=B, C=C, D=D)
    x_path, y_path = tmp_path / "big.npy", tmp_path / "out.npy"
    big = np.lib.format.open_memmap(x_path, mode="w+", dtype=np.float64, shape=(rows, channels))
    step = 1_000_000
    for start in range(0, rows, step):
        big[start:start + step] = rng.standard_normal((step, channels))
    big.flush()
    del big
    assert os.path.getsize(x_path) > limit

    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    r = run_cli(tmp_path / "system.npz", x_path, y_path, "--zf", tmp_path / "zf.npy",
                preexec_fn=cap, env=env)
    assert r.returncode == 0, r.stderr

    # The same signal, streamed here in other blocks, gives the same bits;
    # the first rows equal one call over them.
    X = np.load(x_path, mmap_mode="r")
    Y = np.load(y_path, mmap_mode="r")
    stream = pilquay.StreamFilter(A, B, C, D)
    step = 3_000_001
    for start in range(0, rows, step):
        assert_same_bits(Y[start:start + step], np.ascontiguousarray(stream.process(X[start:start + step])))
    assert_same_bits(np.load(tmp_path / "zf.npy"), stream.zf)
    assert_same_bits(Y[:1000], np.ascontiguousarray(pilquay.filter(A, B, C, D, X[:1000])[0]))
