"""python3 -m pilquay.stream: the command, run from the shell."""
from ._command import command

if __name__ == "__main__":
    command()
