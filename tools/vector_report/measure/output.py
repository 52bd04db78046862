"""Reading the timed lines of the programs' output."""
import re

# An elapsed time as the stream prints a double by default, and the end of a
# timed line: "<label>:   elapsed = <ms> ms ".
ELAPSED_MS = r"-?\d+(?:\.\d+)?(?:e[+-]\d+)?"
TIMED_LINE = re.compile(
    rf"^(?P<label>.*?)\s*:\s+elapsed = (?P<ms>{ELAPSED_MS}) ms \r?$")


def timed_line_pattern(prefix):
    """The whole timed line that starts with prefix (its text up to the
    time), as the programs print it; its one group is the elapsed time."""
    return re.escape(prefix) + f"({ELAPSED_MS})" + re.escape(" ms ")


def parse_elapsed(output):
    """The elapsed times of a program's output, in order of the lines, as
    (label, milliseconds)."""
    timed = []
    for line in output.split("\n"):
        found = TIMED_LINE.match(line)
        if found:
            timed.append((found["label"], float(found["ms"])))
    return timed
