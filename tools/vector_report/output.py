"""Reading the timed lines of the programs' output."""
import re

PROGRAMS = ("vecdemo", "loopbench")

TIMED_LINE = re.compile(
    r"^(?P<label>.*?)\s*:\s+elapsed = (?P<ms>-?\d+(?:\.\d+)?(?:e[+-]\d+)?) ms \r?$")

# What a timed line is, by its place among the program's timed lines, where
# the label alone does not say it.
NOTES = {
    ("loopbench", 1): "cached count",
    ("loopbench", 2): "raw pointer",
    ("loopbench", 5): "10000 x 10000",
    ("loopbench", 6): "10000 x 10000",
}


def parse_elapsed(output):
    """The elapsed times of a program's output, in order of the lines, as
    (label, milliseconds)."""
    timed = []
    for line in output.split("\n"):
        found = TIMED_LINE.match(line)
        if found:
            timed.append((found["label"], float(found["ms"])))
    return timed


def row_name(program, place, label):
    note = NOTES.get((program, place))
    return f"{label} ({note})" if note else label
