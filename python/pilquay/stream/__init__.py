"""The stream command, ``python3 -m pilquay.stream`` (__main__): a large
.npy file through the filter in blocks, written by the host's rule for
output files. Not part of the library: ``import pilquay`` loads only this
package's signals module (_signals), which installs the command's early
handlers when the interpreter was started to run the command. Nothing here
imports anything else, so that import stays cheap and built-in only."""
