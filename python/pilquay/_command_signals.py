"""Signals of the package's command (python3 -m pilquay.stream), handled
from the package's first line, before numpy is imported: SIGINT, SIGTERM
and SIGHUP end the command with one line and 128 + the signal's number,
never a traceback. Until the command opens its outputs there is no file to
clean up; from then on the host's own handlers take over.

Installed only while the interpreter is locating a ``-m`` module of this
package (sys.argv[0] is then "-m"), so a program that imports pilquay keeps
its own handlers. Standard library only."""
import os
import signal
import sys


def _stop(signum, frame):
    os.write(2, f"error: interrupted by {signal.Signals(signum).name}\n".encode())
    os._exit(128 + signum)


def install():
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, _stop)


if sys.argv[:1] == ["-m"]:
    install()
