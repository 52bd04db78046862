"""Reading the timed lines of the programs' output."""
import re

PROGRAMS = ("vecdemo", "loopbench")

# An elapsed time as the stream prints a double by default, and the end of a
# timed line: "<label>:   elapsed = <ms> ms ".
ELAPSED_MS = r"-?\d+(?:\.\d+)?(?:e[+-]\d+)?"
TIMED_LINE = re.compile(
    rf"^(?P<label>.*?)\s*:\s+elapsed = (?P<ms>{ELAPSED_MS}) ms \r?$")


def timed_line_pattern(prefix):
    """The whole timed line that starts with prefix (its text up to the
    time), as the programs print it; its one group is the elapsed time."""
    return re.escape(prefix) + f"({ELAPSED_MS})" + re.escape(" ms ")

# What a timed line is, by its place among the program's timed lines, where
# the label alone does not say it.
NOTES = {
    ("loopbench", 1): "cached count",
    ("loopbench", 2): "raw pointer",
    ("loopbench", 5): "10000 x 10000",
    ("loopbench", 6): "10000 x 10000",
}


# Each timed line in a few words, by its place: for charts and the lesson.
SHORT_NAMES = {
    "vecdemo": ["appends, growing", "appends, after reserve", "appends, after clear"],
    "loopbench": ["index, asking size()", "index, cached count", "raw pointer", "copy",
                  "range loop", "small index loop", "small range loop"],
}


def short_name(program, place):
    return SHORT_NAMES[program][place]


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
