"""Row blocks of a .npy file, read and written without holding the file.

Every byte is read with pread into a block of its own and every length is
checked, so a malformed header or a file that shrinks while it is read is an
NpyError with one line, never a fault of a memory map. A C-order file is
read one block of rows at a time; a Fortran-order file, whose rows are not
contiguous, by one read per channel and block."""
import ast
import os
import stat
import struct

import numpy as np

from ._outputs import FileError

_MAGIC = b"\x93NUMPY"


class NpyError(FileError):
    """A file that is not a readable .npy array."""


def open_input(path):
    """A descriptor open for reading a regular file; anything else is refused
    at once (O_NONBLOCK, so a FIFO without a writer cannot hang the open)."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as e:
        raise FileError(f"{path}: {e.strerror or e}") from None
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise FileError(f"{path}: not a regular file")
    os.set_blocking(fd, True)
    return fd


def read_at(fd, into, offset, path):
    """Fills the writable buffer `into` from `offset`, or raises NpyError."""
    view = memoryview(into).cast("B")
    done = 0
    while done < len(view):
        try:
            got = os.preadv(fd, [view[done:]], offset + done)
        except OSError as e:
            raise NpyError(f"{path}: {e.strerror or e}") from None
        if got == 0:
            raise NpyError(f"{path}: the file shrank while it was read "
                           f"({offset + done} bytes are left of {offset + len(view)})")
        done += got


def _parse_header(text, path):
    """descr, fortran_order and shape of a header text, or NpyError."""
    try:
        header = ast.literal_eval(text)
    except (SyntaxError, ValueError, TypeError, MemoryError, RecursionError) as e:
        raise NpyError(f"{path}: malformed .npy header ({type(e).__name__})") from None
    if not isinstance(header, dict) or set(header) != {"descr", "fortran_order", "shape"}:
        raise NpyError(f"{path}: malformed .npy header: not a dictionary of exactly "
                       "'descr', 'fortran_order' and 'shape'")
    shape, fortran = header["shape"], header["fortran_order"]
    if not isinstance(shape, tuple) or not all(type(d) is int for d in shape):
        raise NpyError(f"{path}: malformed .npy header: 'shape' is not a tuple of integers")
    if any(d < 0 or d >= 1 << 63 for d in shape):
        raise NpyError(f"{path}: an extent in the shape {shape} is negative or too large")
    if not isinstance(fortran, bool):
        raise NpyError(f"{path}: malformed .npy header: 'fortran_order' is not True or False")
    try:
        dtype = np.dtype(header["descr"])
    except (TypeError, ValueError, SyntaxError) as e:
        raise NpyError(f"{path}: malformed .npy header: descr ({e})") from None
    if dtype.hasobject or dtype.kind not in "biufc" or dtype.shape or dtype.fields:
        raise NpyError(f"{path}: holds {dtype}, not numbers")
    return dtype, fortran, shape


def read_header(fd, path):
    """(dtype, fortran, shape, data offset) of an open .npy file, checked
    against the file's length."""
    size = os.fstat(fd).st_size
    prefix = bytearray(12)
    if size < 10:
        raise NpyError(f"{path}: not a .npy file (it holds {size} bytes)")
    read_at(fd, memoryview(prefix)[:10 if size < 12 else 12], 0, path)
    if prefix[:6] != _MAGIC or prefix[6] not in (1, 2, 3) or prefix[7] != 0:
        raise NpyError(f"{path}: not a .npy file of version 1.0, 2.0 or 3.0")
    if prefix[6] == 1:
        length, start = struct.unpack("<H", prefix[8:10])[0], 10
    else:
        if size < 12:
            raise NpyError(f"{path}: truncated .npy header")
        length, start = struct.unpack("<I", prefix[8:12])[0], 12
    if start + length > size:
        raise NpyError(f"{path}: truncated .npy header: it promises {length} bytes, "
                       f"the file holds {size - start}")
    raw = bytearray(length)
    read_at(fd, raw, start, path)
    try:
        text = raw.decode("utf-8" if prefix[6] == 3 else "latin1")
    except UnicodeDecodeError:
        raise NpyError(f"{path}: malformed .npy header (not UTF-8)") from None
    dtype, fortran, shape = _parse_header(text, path)
    return dtype, fortran, shape, start + length


class BlockReader:
    """Rows of a .npy file. ``shape`` is the file's; ``rows`` and ``channels``
    count samples and channels as ``filter`` does (a 0-d file is one sample
    of one channel)."""

    def __init__(self, path):
        self.path = path
        self._fd = open_input(path)
        try:
            self.dtype, self.fortran, shape, self.offset = read_header(self._fd, path)
            self._layout(tuple(shape))
        except BaseException:
            os.close(self._fd)
            raise

    def _layout(self, shape):
        self.shape = shape
        # A 0-d array is filtered as one sample: its block is 1-d.
        self._rest = shape[1:]
        self.rows = shape[0] if shape else 1
        self.channels = 1
        for d in self._rest:
            self.channels *= d
        # Beyond numpy's 32 dimensions a block is rows x channels, the
        # channels counted as filter counts them (the first other axis
        # fastest); _order[j] is the channel of the j-th value of a C-order
        # row.
        self.flat = len(shape) > 32
        if self.flat:
            self._order = np.zeros(self.channels, dtype=np.int64)
            left, stride = np.arange(self.channels, dtype=np.int64), 1
            strides = []
            for d in self._rest:
                strides.append(stride)
                stride *= d
            for d, stride in zip(reversed(self._rest), reversed(strides)):
                self._order += left % d * stride
                left //= d
        self._row_bytes = self.channels * self.dtype.itemsize
        need = self.offset + (0 if self.channels == 0 else self.rows * self._row_bytes)
        have = os.fstat(self._fd).st_size
        if have < need:
            raise NpyError(f"{self.path}: truncated: the header promises {need} bytes, "
                           f"the file holds {have}")

    def view_as(self, shape):
        """Reads the same bytes from now on as an array of shape, which holds
        as many values in the file's order: (slabs x samples, *channels)
        rows for a time axis after the first."""
        count = 1
        for d in shape:
            count *= d
        if count != self.rows * self.channels:
            raise ValueError(f"{self.path}: {shape} does not hold the values of {self.shape}")
        self._layout(tuple(shape))

    def block(self, start, stop):
        """Rows [start, stop) as an array of shape (stop - start, *rest)."""
        count = stop - start
        shape = (count, self.channels) if self.flat else (count,) + self._rest
        if count == 0 or self.channels == 0:
            return np.zeros(shape, dtype=self.dtype)
        item = self.dtype.itemsize
        if not self.fortran:
            out = np.empty(shape, dtype=self.dtype)
            read_at(self._fd, out, self.offset + start * self._row_bytes, self.path)
            if self.flat:
                flat = np.empty_like(out)
                flat[:, self._order] = out
                return flat
            return out
        columns = np.empty((self.channels, count), dtype=self.dtype)
        for c in range(self.channels):
            read_at(self._fd, columns[c], self.offset + (c * self.rows + start) * item, self.path)
        return columns.T if self.flat else columns.T.reshape(shape, order="F")

    def in_file_order(self, block):
        """A block of this file's shape as the C-order rows of a file."""
        return np.ascontiguousarray(block[:, self._order] if self.flat else block)

    def all(self):
        """The whole array (for small files such as initial states)."""
        block = self.block(0, self.rows)
        return block if self.flat else block.reshape(self.shape)

    def close(self):
        if self._fd >= 0:
            os.close(self._fd)
            self._fd = -1

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def header_bytes(dtype, shape):
    """The .npy prefix and header of a C-order array: version 1.0, or 2.0 when
    the header does not fit a 16-bit length; padded to 64 bytes."""
    text = "{'descr': %r, 'fortran_order': False, 'shape': %r, }" % (
        np.lib.format.dtype_to_descr(np.dtype(dtype)), tuple(int(d) for d in shape))
    for version, start, fmt in ((1, 10, "<H"), (2, 12, "<I")):
        total = (start + len(text) + 1 + 63) // 64 * 64
        length = total - start
        if length < 1 << (8 * struct.calcsize(fmt)):
            body = text + " " * (length - len(text) - 1) + "\n"
            return _MAGIC + bytes([version, 0]) + struct.pack(fmt, length) + body.encode("latin1")
    raise NpyError("a .npy header too long to write")
