"""Files in and out without losing a user's file.

An output is written to a new temporary file beside its target, flushed and
synced, and renamed over the target only once every output of the run is
complete, so each target holds either its old contents or the whole new
ones. Nothing the run did not create is ever deleted or truncated: a
failure, SIGINT or SIGTERM removes only the run's own temporaries. An output
that is the same file as an input (or another output), or that exists but is
not a writable regular file, is refused before anything is written; an
output that is a symlink to a regular file is written through to its target.
Inputs that are not regular files (a FIFO, a device) are refused without
blocking.

Standard library only: examples/make_examples.py loads this file by path."""
import contextlib
import os
import secrets
import signal
import stat
import tempfile

PREFIX = ".pilquay-"
_SIGNALS = (signal.SIGINT, signal.SIGTERM)


class FileError(Exception):
    """A file that cannot be read or written as asked; the message names it."""


class Interrupted(BaseException):
    """SIGINT or SIGTERM arrived; ``status`` is the shell's 128 + signal."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum
        self.status = 128 + signum


_deferring = 0
_pending = None


def _on_signal(signum, frame):
    global _pending
    if _deferring:
        _pending = signum
        return
    raise Interrupted(signum)


@contextlib.contextmanager
def interrupts():
    """SIGINT and SIGTERM raise Interrupted inside the block (main thread).
    A signal that the process was started ignoring (a background job's
    SIGINT) stays ignored."""
    old = {s: signal.signal(s, _on_signal) for s in _SIGNALS
           if signal.getsignal(s) is not signal.SIG_IGN}
    try:
        yield
    finally:
        for s, handler in old.items():
            signal.signal(s, handler)


@contextlib.contextmanager
def _deferred():
    """Holds a signal back until the block ends, so that temporaries are
    created, renamed and removed whole; a held signal is raised after."""
    global _deferring, _pending
    _deferring += 1
    try:
        yield
    finally:
        _deferring -= 1
    if not _deferring and _pending is not None:
        signum, _pending = _pending, None
        raise Interrupted(signum)


def _reason(e):
    return e.strerror or str(e)


def open_input(path):
    """Opens a regular file for reading; anything else is refused at once
    (O_NONBLOCK, so a FIFO without a writer cannot hang the open)."""
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            raise FileError(f"{path}: not a regular file")
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except OSError as e:
        raise FileError(f"{path}: {_reason(e)}") from None
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise FileError(f"{path}: not a regular file")
        os.set_blocking(fd, True)
        return os.fdopen(fd, "rb")
    except BaseException:
        os.close(fd)
        raise


def _identity(path):
    try:
        st = os.stat(path)
    except OSError:
        return None
    return st.st_dev, st.st_ino


class OutputSet:
    """The outputs of one run, all written or none.

    ``open(i)`` gives the temporary file for output i; ``commit()`` makes
    them all appear; leaving the ``with`` block without a commit removes the
    temporaries and leaves every target as it was. ``keep`` lists files that
    no output may be, ``kept_as`` says what they are (the run's inputs)."""

    def __init__(self, paths, keep=(), kept_as="input"):
        self.paths = list(paths)
        self.committed = False
        self._targets, self._old = [], []
        kept = [(f"the {kept_as} {p}", os.path.realpath(p), _identity(p))
                for p in keep if p is not None]
        seen = []
        for path in self.paths:
            target, old = self._check(path)
            ident = None if old is None else (old.st_dev, old.st_ino)
            for other, real, other_ident in kept + seen:
                if target == real or (ident is not None and ident == other_ident):
                    raise FileError(f"{path}: is the same file as {other}")
            seen.append((f"the output {path}", target, ident))
            self._targets.append(target)
            self._old.append(old)
        self._temps = [None] * len(self.paths)
        self._files = [None] * len(self.paths)

    @staticmethod
    def _check(path):
        """The path to rename over (a symlink's target) and its status if it
        exists; refuses what must not be replaced."""
        if not path:
            raise FileError("an output name is empty")
        try:
            old = os.stat(path)
        except FileNotFoundError:
            old = None  # new, or a dangling symlink: made at the link's target
        except OSError as e:
            raise FileError(f"{path}: {_reason(e)}") from None
        if old is not None:
            if not stat.S_ISREG(old.st_mode):
                raise FileError(f"{path}: exists and is not a regular file")
            if not os.access(path, os.W_OK):
                raise FileError(f"{path}: exists and is not writable")
        return os.path.realpath(path), old

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if not self.committed:
            self.discard()
        return False

    def open(self, i):
        """A new temporary file beside output i, open for binary writing."""
        target = self._targets[i]
        with _deferred():
            try:
                fd, name = tempfile.mkstemp(dir=os.path.dirname(target), prefix=PREFIX)
            except OSError as e:
                raise FileError(f"{self.paths[i]}: cannot write there: {_reason(e)}") from None
            self._temps[i] = name
            self._files[i] = os.fdopen(fd, "wb")
        return self._files[i]

    def _mode(self, i):
        old = self._old[i]
        if old is not None:
            return stat.S_IMODE(old.st_mode)
        mask = os.umask(0)
        os.umask(mask)
        return 0o666 & ~mask

    def _seal(self, i):
        """Flushes, syncs and closes temporary i with the target's mode."""
        f = self._files[i]
        try:
            f.flush()
            old = self._old[i]
            if old is not None and hasattr(os, "fchown"):
                with contextlib.suppress(OSError):  # kept where permitted
                    os.fchown(f.fileno(), old.st_uid, old.st_gid)
            os.fchmod(f.fileno(), self._mode(i))
            os.fsync(f.fileno())
            f.close()
        except OSError as e:
            raise FileError(f"{self.paths[i]}: {_reason(e)}") from None

    def commit(self):
        """Renames every temporary over its target. If a rename fails, the
        targets already replaced get their old files back (kept meanwhile as
        hard links) and the new ones are removed."""
        if any(t is None for t in self._temps):
            raise RuntimeError("commit before every output was opened")
        for i in range(len(self.paths)):
            self._seal(i)
        with _deferred():
            for i, path in enumerate(self.paths):
                self._check(path)  # nothing was swapped in meanwhile
            backups, existed, done = [], [], []
            try:
                for i, target in enumerate(self._targets):
                    last = i == len(self._targets) - 1
                    existed.append(os.path.lexists(target))
                    backups.append(_link_aside(target) if existed[i] and not last else None)
                    os.replace(self._temps[i], target)
                    self._temps[i] = None
                    done.append(i)
            except OSError as e:
                for j in reversed(done):
                    with contextlib.suppress(OSError):
                        if backups[j] is not None:
                            os.replace(backups[j], self._targets[j])
                            backups[j] = None
                        elif not existed[j]:
                            os.unlink(self._targets[j])
                raise FileError(f"{self.paths[len(done)]}: {_reason(e)}") from None
            finally:
                for b in backups:
                    if b is not None:
                        with contextlib.suppress(OSError):
                            os.unlink(b)
                if len(done) < len(self._targets):
                    self.discard()
            self.committed = True
            for folder in sorted({os.path.dirname(t) for t in self._targets}):
                _sync_folder(folder)

    def discard(self):
        """Removes the temporaries (only those: never a target)."""
        with _deferred():
            for i, name in enumerate(self._temps):
                if self._files[i] is not None:
                    with contextlib.suppress(OSError):
                        self._files[i].close()
                if name is not None:
                    with contextlib.suppress(OSError):
                        os.unlink(name)
                    self._temps[i] = None


def _link_aside(target):
    """A second name for the old target in its folder, or None where hard
    links are not available (the rename then goes without a way back)."""
    folder = os.path.dirname(target)
    for _ in range(100):
        name = os.path.join(folder, PREFIX + secrets.token_hex(4))
        try:
            os.link(target, name)
            return name
        except FileExistsError:
            continue
        except OSError:
            return None
    return None


def _sync_folder(folder):
    """Makes the renames durable; not every system can sync a folder."""
    with contextlib.suppress(OSError):
        fd = os.open(folder, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
