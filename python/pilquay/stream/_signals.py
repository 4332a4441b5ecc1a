"""Signals of the package's command (python3 -m pilquay.stream), handled
from the package's first line (pilquay/__init__.py imports this module
first), before numpy is imported: SIGINT, SIGTERM
and SIGHUP end the command with one line and 128 + the signal's number,
never a traceback. Until the command opens its outputs there is no file to
clean up; from then on the host's own handlers take over.

Installed at import only when this interpreter was started to run the
command, as its command line says; a program that imports pilquay, a
package run with -m among them, keeps its own handlers and its own
KeyboardInterrupt. Built-in modules only (_signal, not signal: importing
signal imports enum, long enough for a Ctrl-C to land in it)."""
import _signal
import os
import sys

COMMAND = "pilquay.stream"

_NAMES = {_signal.SIGINT: "SIGINT", _signal.SIGTERM: "SIGTERM", _signal.SIGHUP: "SIGHUP"}


def _stop(signum, frame):
    os.write(2, f"error: interrupted by {_NAMES[signum]}\n".encode())
    os._exit(128 + signum)


def install():
    for signum in _NAMES:
        _signal.signal(signum, _stop)


def _module_of(option, following):
    """The module that an interpreter option names with -m, else None. In a
    cluster of one-letter options (-Im) m takes the rest of the cluster
    (-mNAME) or the next item; c, W and X take theirs, so an m after them
    is their argument."""
    if option[:1] != "-" or option[:2] == "--":
        return None
    for k in range(1, len(option)):
        if option[k] == "m":
            return option[k + 1:] or following
        if option[k] in "cWX":
            return None
    return None


def runs_the_command(argv, command_line):
    """Whether the interpreter is locating the command's module: argv is
    sys.argv, ["-m", *arguments] while -m looks for its module, and
    command_line the interpreter's own (sys.orig_argv), which ends with the
    module's name, or the option that holds it, then those arguments."""
    if argv[:1] != ["-m"] or not command_line:
        return False
    at = len(command_line) - len(argv)   # the item just before the arguments
    if at < 1:
        return False
    name = _module_of(command_line[at], None) or \
        _module_of(command_line[at - 1], command_line[at])
    return name == COMMAND


def _command_line():
    """sys.orig_argv; before Python 3.10, the process's own command line."""
    line = getattr(sys, "orig_argv", None)
    if line is not None:
        return line
    try:
        with open("/proc/self/cmdline", "rb") as f:
            return [os.fsdecode(item) for item in f.read().split(b"\0")[:-1]]
    except OSError:
        return None


if runs_the_command(sys.argv, _command_line()):
    install()
