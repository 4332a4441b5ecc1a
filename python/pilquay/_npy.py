"""Row blocks of a .npy file, read and written without holding the file.

A C-order file is read through a memory map of one block's window; a
Fortran-order file, whose rows are not contiguous, by one read per channel
and block. Either way only one block's bytes are mapped or held at a time."""
import mmap
import os

import numpy as np
from numpy.lib import format as npformat

from ._safe_output import FileError, open_input


class NpyError(FileError):
    """A file that is not a readable .npy array."""


class BlockReader:
    """Rows of a .npy file. ``shape`` is the file's; ``rows`` and ``channels``
    count samples and channels as ``filter`` does (a 0-d file is one sample
    of one channel)."""

    def __init__(self, path):
        self.path = path
        self._file = open_input(path)
        try:
            self._read_header()
        except BaseException:
            self._file.close()
            raise

    def _read_header(self):
        path = self.path
        try:
            version = npformat.read_magic(self._file)
            if version == (1, 0):
                shape, fortran, dtype = npformat.read_array_header_1_0(self._file)
            elif version == (2, 0):
                shape, fortran, dtype = npformat.read_array_header_2_0(self._file)
            else:
                shape, fortran, dtype = npformat._read_array_header(self._file, version)
        except (ValueError, OSError, EOFError) as e:
            raise NpyError(f"{path}: not a .npy array file ({e})") from None
        if dtype.hasobject or dtype.kind not in "biufc" or dtype.shape:
            raise NpyError(f"{path}: holds {dtype}, not numbers")
        if any(d < 0 for d in shape):
            raise NpyError(f"{path}: negative extent in the shape {shape}")
        self.shape = tuple(shape)
        self.fortran, self.dtype = fortran, dtype
        self.offset = self._file.tell()
        # A 0-d array is filtered as one sample: its block is 1-d.
        self._rest = self.shape[1:]
        self.rows = self.shape[0] if self.shape else 1
        self.channels = int(np.prod(self._rest, dtype=object))
        self._row_bytes = self.channels * dtype.itemsize
        need = self.offset + self.rows * self._row_bytes
        if os.fstat(self._file.fileno()).st_size < need:
            raise NpyError(f"{path}: truncated: the header promises {need} bytes")

    def block(self, start, stop):
        """Rows [start, stop) as an array of shape (stop - start, *rest)."""
        count = stop - start
        shape = (count,) + self._rest
        if count == 0 or self.channels == 0:
            return np.zeros(shape, dtype=self.dtype)
        try:
            return self._read(start, count, shape)
        except (OSError, ValueError) as e:
            reason = e.strerror if isinstance(e, OSError) and e.strerror else e
            raise NpyError(f"{self.path}: {reason}") from None

    def _read(self, start, count, shape):
        if not self.fortran:
            begin = self.offset + start * self._row_bytes
            aligned = begin - begin % mmap.ALLOCATIONGRANULARITY
            window = mmap.mmap(self._file.fileno(), begin - aligned + count * self._row_bytes,
                               access=mmap.ACCESS_READ, offset=aligned)
            # The array keeps the window mapped until it is dropped.
            return np.frombuffer(window, dtype=self.dtype, count=count * self.channels,
                                 offset=begin - aligned).reshape(shape)
        columns = np.empty((self.channels, count), dtype=self.dtype)
        item = self.dtype.itemsize
        for c in range(self.channels):
            self._file.seek(self.offset + (c * self.rows + start) * item)
            if self._file.readinto(memoryview(columns[c]).cast("B")) != count * item:
                raise NpyError(f"{self.path}: short read (the file shrank)")
        return columns.T.reshape(shape, order="F")

    def close(self):
        self._file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class BlockWriter:
    """A C-order .npy image written row block by row block into an open
    binary file; ``finish`` checks that the data fills the header's shape."""

    def __init__(self, file, path, shape, dtype):
        self._file, self.path = file, path
        self.dtype = np.dtype(dtype)
        header = {"descr": npformat.dtype_to_descr(self.dtype),
                  "fortran_order": False, "shape": tuple(shape)}
        count = 1
        for d in shape:
            count *= d
        self._left = count * self.dtype.itemsize
        try:
            try:
                npformat.write_array_header_1_0(self._file, header)
            except ValueError:
                npformat.write_array_header_2_0(self._file, header)
        except OSError as e:
            raise FileError(f"{path}: {e.strerror or e}") from None

    def write(self, block):
        if block.dtype != self.dtype:
            raise RuntimeError(f"{self.path}: a {block.dtype} block for a {self.dtype} file")
        data = np.ascontiguousarray(block)
        self._left -= data.nbytes
        try:
            data.tofile(self._file)
        except OSError as e:
            raise FileError(f"{self.path}: {e.strerror or e}") from None

    def finish(self):
        if self._left != 0:
            raise RuntimeError(f"{self.path}: the blocks do not fill the header's shape")
