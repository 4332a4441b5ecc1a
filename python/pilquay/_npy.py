"""Row blocks of a .npy file, read and written without holding the file.

A C-order file is read through a memory map of one block's window; a
Fortran-order file, whose rows are not contiguous, by one read per channel
and block. Either way only one block's bytes are mapped or held at a time."""
import mmap
import os

import numpy as np
from numpy.lib import format as npformat


class NpyError(Exception):
    """A file that is not a readable .npy array."""


class BlockReader:
    def __init__(self, path):
        self.path = path
        self._file = open(path, "rb")
        try:
            version = npformat.read_magic(self._file)
            if version == (1, 0):
                shape, fortran, dtype = npformat.read_array_header_1_0(self._file)
            elif version == (2, 0):
                shape, fortran, dtype = npformat.read_array_header_2_0(self._file)
            else:
                shape, fortran, dtype = npformat._read_array_header(self._file, version)
        except (ValueError, OSError) as e:
            self._file.close()
            raise NpyError(f"{path}: not a .npy array file ({e})") from None
        if dtype.hasobject:
            self._file.close()
            raise NpyError(f"{path}: holds Python objects, not numbers")
        self.shape = tuple(shape) if shape else (1,)
        self.fortran, self.dtype = fortran, dtype
        self.offset = self._file.tell()
        self.rows = self.shape[0]
        self.channels = int(np.prod(self.shape[1:], dtype=np.int64))
        self._row_bytes = self.channels * dtype.itemsize
        need = self.offset + self.rows * self._row_bytes
        if os.fstat(self._file.fileno()).st_size < need:
            self._file.close()
            raise NpyError(f"{path}: truncated: the header promises {need} bytes")

    def block(self, start, stop):
        """Rows [start, stop) as an array of shape (stop - start, *rest)."""
        count = stop - start
        shape = (count,) + self.shape[1:]
        if count == 0 or self.channels == 0:
            return np.zeros(shape, dtype=self.dtype)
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
                raise NpyError(f"{self.path}: short read")
        return columns.T.reshape(shape, order="F")

    def close(self):
        self._file.close()


class BlockWriter:
    """A C-order .npy file written row block by row block."""

    def __init__(self, path, shape, dtype):
        self._file = open(path, "wb")
        header = {"descr": npformat.dtype_to_descr(np.dtype(dtype)),
                  "fortran_order": False, "shape": tuple(shape)}
        try:
            npformat.write_array_header_1_0(self._file, header)
        except ValueError:
            npformat.write_array_header_2_0(self._file, header)
        self.dtype = np.dtype(dtype)

    def write(self, block):
        np.ascontiguousarray(block, dtype=self.dtype).tofile(self._file)

    def close(self):
        self._file.close()
