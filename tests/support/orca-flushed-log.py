# Runs Debian's screen reader (/usr/bin/orca) with its debug log written line by line, so that a
# test reading the log sees each line as soon as the reader writes it (the reader leaves the file
# to Python's block buffering). Arguments are the reader's own.
import builtins
import runpy
import sys

_open = builtins.open


def _line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if "w" in mode and "b" not in mode and buffering == -1:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = _line_buffered
sys.argv[0] = "/usr/bin/orca"
runpy.run_path("/usr/bin/orca", run_name="__main__")
