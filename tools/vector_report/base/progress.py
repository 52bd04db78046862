"""Progress on standard error, a line at a time; the last line says, if the
report is interrupted, what it was doing."""
import sys


def progress(text):
    """A line of progress on standard error; the last one says, if the run
    is interrupted, what it was doing."""
    progress.last = text
    print(text, file=sys.stderr, flush=True)


progress.last = None
