"""Inside the lines: how the first append run grows its array, what the
probe counted inside each timed line, and what the compiler made of each
loop."""
from ..cells import count_words, describe_loop, fault_cost_words, growth_rows, table
from ...base.configurations import LESSON_PAIR
from ...base.timed_lines import GROWING
from .common import links


def growth_text(derived):
    growth = derived.growth
    if not growth:
        return ""
    appended = list(growth.values())[-1].capacity
    return f"""
## How the first append run grows its array

From one counted run per configuration (`tools/probe`, `PROBE_EVENTS`): each
allocation of vecdemo's first timed region, and the free of the old block
that follows it once the elements have moved; {count_words(GROWING.elements)} appends
ended in a capacity of {appended}. Each move runs from the new block's
allocation to the old block's free. It holds the first touch of the new
block's pages and the copying. {fault_cost_words(derived.fault_cost)} The
counted run is a run of its own, so its line's time is not the rounds'
typical time: the table gives both.

{growth_rows(growth)}
"""

def growth_section(derived, charts):
    """How the first append run grows its array."""
    return f"""{growth_text(derived)}
{links(charts.get("growth", []))}
"""

# The configurations whose counters the report shows (measurements.json has
# them all): the one the figures are meant in, and the optimised one.
COUNTED = LESSON_PAIR

def page_size(facts):
    huge_pages = facts.huge_pages
    if huge_pages in ("madvise", "never"):
        return ("for which glibc's allocator asks for none: pages are 4 KiB, "
                f"{facts.reserved_pages} of them for {facts.reserved_bytes} bytes")
    if huge_pages == "always":
        return "so large blocks may sit in 2 MiB pages and fault far less often"
    return "as far as could be read"

def counters_row(line, name):
    counters, share = line.counters[name], line.cpu_shares[name]
    share = "—" if share is None else f"{share:.2f}"
    return [line.short, counters["allocations"],
            f"{counters['allocated_bytes'] / 1e6:.1f}", counters["frees"],
            counters["minor_faults"], counters["major_faults"], f"{counters['cpu_ms']:.0f}",
            f"{counters['wall_ms']:.0f}", share,
            f"{counters['voluntary_switches']} / {counters['involuntary_switches']}"]

def counters_tables(lines, names):
    shown = [name for name in COUNTED if name in names] or names[:1]
    header = ["line", "allocations", "allocated MB", "frees", "minor faults",
              "major faults", "CPU ms", "interval ms", "CPU / interval",
              "switches, voluntary / involuntary"]
    return "\n\n".join(f"### `{name}`\n\n" + table(header, [
        counters_row(line, name) for line in lines], "-" + ":" * (len(header) - 1))
        for name in shown)

def counters_section(derived, charts):
    """What the probe counted inside each timed line."""
    huge_pages = derived.facts.huge_pages
    return f"""## Inside each timed line: what the program allocated, faulted and used

From separate runs with a probe (`tools/probe`) loaded into the unchanged
programs, which reads the process's counters at a region's two tick
readings; the timed runs never load it. Allocations are the C library's,
bytes those asked for; a minor fault is the first touch of a page
(transparent huge pages `{huge_pages}`, {page_size(derived.facts)}). CPU time
is user and system time, the interval the tick counter's clock.

{counters_tables(derived.lines, derived.facts.names)}
"""

def code_section(derived, charts):
    """What the compiler made of each loop."""
    return f"""
## What the compiler made of each loop

Read from each build's binary (its first layout) with Capstone and
pyelftools (`tools/vector_report/measure/code.py`): of the loops between a region's
two calls of `GetTickCount`, the per-element loop, which holds the line's
work and runs once per element. "Packed" is arithmetic on two doubles at
once (`mulpd`, `addpd`), "scalar" one at a time (`mulsd`); a call "off the
hot loop" sits in another loop of the line, such as a full vector's growth.

{code_table(derived.lines, derived.facts.names)}
"""


def code_table(lines, names):
    """A row per timed line: its per-element loop in each build, the builds
    whose loops read alike named together."""
    rows = []
    for line in lines:
        alike = {}
        for name in names:
            alike.setdefault(describe_loop(line.code[name]), []).append(f"`{name}`")
        rows.append([line.short, "; ".join(f"{', '.join(builds)}: {loop}"
                                           for loop, builds in alike.items())])
    return table(["line", "its per-element loop, by build"], rows, "--")
