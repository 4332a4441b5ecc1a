"""Signals of the package's command (python3 -m pilquay.stream), handled
from the package's first line, before numpy is imported: SIGINT, SIGTERM
and SIGHUP end the command with one line and 128 + the signal's number,
never a traceback. Until the command opens its outputs there is no file to
clean up; from then on the host's own handlers take over.

Installed only while the interpreter is locating a ``-m`` module of this
package (sys.argv[0] is then "-m"), so a program that imports pilquay keeps
its own handlers. Built-in modules only (_signal, not signal: importing
signal imports enum, long enough for a Ctrl-C to land in it)."""
import _signal
import os
import sys

_NAMES = {_signal.SIGINT: "SIGINT", _signal.SIGTERM: "SIGTERM", _signal.SIGHUP: "SIGHUP"}


def _stop(signum, frame):
    os.write(2, f"error: interrupted by {_NAMES[signum]}\n".encode())
    os._exit(128 + signum)


def install():
    for signum in _NAMES:
        _signal.signal(signum, _stop)


if sys.argv[:1] == ["-m"]:
    install()
