"""The programs' timed lines, each once: what it prints before its time,
what it is, and the Google Benchmark case that measures the same work. The
report, the README's block and the tests read them from here; a change to
a timed line in a program's main.cpp changes this table."""
from dataclasses import dataclass
from typing import Optional

PROGRAMS = ("vecdemo", "loopbench")
VECDEMO, LOOPBENCH = PROGRAMS


@dataclass(frozen=True)
class TimedLine:
    program: str
    place: int               # among the program's timed lines, from 0
    prefix: str              # the line as printed, up to its time
    note: Optional[str]      # what tells it from a line with the same label
    short: str               # a few words, for charts and the lesson (no comma: pages list them)
    kind: str                # "append", "loop" or "copy"
    elements: int            # elements one run of the line handles
    benchmark: str           # the Google Benchmark case with the same work
    floor: Optional[str]     # the case its time is set against
    group: Optional[str]     # the loop forms ranked together in the cross-check
    array: int = 10**8       # elements of the array the line walks: in memory, or in the cache
    element_bytes: int = 8   # of one element: a double, or vecdemo's int32_t

    @property
    def label(self):
        """The label as the output is read: the prefix without its padding."""
        return self.prefix.rsplit(":", 1)[0].rstrip()

    @property
    def name(self):
        """The label, with its note where another line has the same one."""
        return f"{self.label} ({self.note})" if self.note else self.label


LARGE = 10**8  # the large array, and 10000 passes over 10000 elements
SMALL = 10**4  # the small array, which stays in the cache

TIMED_LINES = (
    TimedLine("vecdemo", 0, "push_back - first run   :   elapsed = ", None,
              "growing appends", "append", LARGE, "push_back_growing", None, None,
              element_bytes=4),
    TimedLine("vecdemo", 1, "push_back - second run  :   elapsed = ", None,
              "appends after reserve", "append", LARGE, "push_back_reserved", None, None,
              element_bytes=4),
    TimedLine("vecdemo", 2, "push_back - third run  :   elapsed = ", None,
              "appends after clear", "append", LARGE, "push_back_after_clear", None, None,
              element_bytes=4),
    TimedLine("loopbench", 0, "(size_t it = 0; it < vec.size(); ++it)  :   elapsed = ", None,
              "index loop asking size()", "loop", LARGE, "index_asking_size/large",
              "scale_scalar/large", "large array"),
    TimedLine("loopbench", 1, "for (size_t it = 0; it < no_it; ++it)  :   elapsed = ",
              "cached count", "cached-count index loop", "loop", LARGE,
              "index_cached_count/large", "scale_scalar/large", "large array"),
    TimedLine("loopbench", 2, "for (size_t it = 0; it < no_it; ++it)  :   elapsed = ",
              "raw pointer", "raw pointer loop", "loop", LARGE, "raw_pointer/large",
              "scale_scalar/large", "large array"),
    TimedLine("loopbench", 3, "copy_vec preparation  :   elapsed = ", None,
              "copy", "copy", LARGE, "copy_into_fresh_memory", "stream_scale", None),
    TimedLine("loopbench", 4, "for ( auto p : vec)  :   elapsed = ", None,
              "range loop", "loop", LARGE, "range_loop/large", "scale_scalar/large",
              "large array"),
    TimedLine("loopbench", 5, "for (size_t it = 0; it < dim_1; ++it)  :   elapsed = ",
              "10000 x 10000", "small index loop", "loop", LARGE, "small_index",
              "scale_scalar/small", "small array", array=SMALL),
    TimedLine("loopbench", 6, "for (auto p : vec)  :   elapsed = ",
              "10000 x 10000", "small range loop", "loop", LARGE, "small_range",
              "scale_scalar/small", "small array", array=SMALL),
)

BY_PLACE = {(line.program, line.place): line for line in TIMED_LINES}
# The lines by role, for code that speaks of one of them (never by its place).
GROWING, RESERVED, AFTER_CLEAR = TIMED_LINES[:3]
ASKING_SIZE, CACHED_COUNT, RAW_POINTER, COPY, RANGE_LOOP, SMALL_INDEX, SMALL_RANGE = \
    TIMED_LINES[3:]
# The system's page where no huge pages are asked for.
PAGE_BYTES = 4096


def in_memory(program, place):
    """Whether a line walks the large array, which lives in memory rather
    than in the cache: its time follows the memory's speed too."""
    line = BY_PLACE.get((program, place))
    return line is not None and line.array == LARGE
BY_BENCHMARK = {line.benchmark: line for line in TIMED_LINES}
FLOORS = tuple(dict.fromkeys(line.floor for line in TIMED_LINES if line.floor))
GROUPS = tuple(dict.fromkeys(line.group for line in TIMED_LINES if line.group))


def of(program, place):
    return BY_PLACE[(program, place)]

KINDS = ("append", "loop", "copy")
# The loop line the charts of where the code sits and the lesson's pair
# feature: the index loop with its count read once.
FEATURED_LINE = CACHED_COUNT


def by_kind(rows):
    """Rows that carry a program and a place, split by their line's kind:
    {"append": [...], "loop": [...], "copy": [...]}."""
    found = {kind: [] for kind in KINDS}
    for row in rows:
        found[of(row.program, row.place).kind].append(row)
    return found
