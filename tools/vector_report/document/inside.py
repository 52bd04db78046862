"""Inside the lines: how the first append run grows its array, what the
probe counted inside each timed line, and what the compiler made of each
loop."""
from ..cells import count_words, describe_loop, fault_cost_words, growth_rows, table
from ..configurations import LESSON_PAIR
from ..timed_lines import GROWING
from .common import lines_by_configuration, links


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
    return [line.program, f"`{line.name}`", counters["allocations"],
            f"{counters['allocated_bytes'] / 1e6:.1f}", counters["frees"],
            counters["minor_faults"], counters["major_faults"], f"{counters['cpu_ms']:.0f}",
            f"{counters['wall_ms']:.0f}", share,
            f"{counters['voluntary_switches']} / {counters['involuntary_switches']}"]

def counters_tables(lines, names):
    shown = [name for name in COUNTED if name in names] or names[:1]
    header = ["program", "timed line", "allocations", "allocated MB", "frees", "minor faults",
              "major faults", "CPU ms", "interval ms", "CPU / interval",
              "switches, voluntary / involuntary"]
    return "\n\n".join(f"### `{name}`\n\n" + table(header, [
        counters_row(line, name) for line in lines]) for name in shown)

def counters_section(derived, charts):
    """What the probe counted inside each timed line."""
    huge_pages = derived.facts.huge_pages
    return f"""## Inside each timed line: what the program allocated, faulted and used

From separate runs with a probe loaded into the unchanged programs
(`tools/probe`), which reads the process's counters at each of the two tick
readings of a region; the timing runs above never load it. Allocations are
those of the C library's allocator, which `operator new` reaches; bytes are
those asked for. A minor fault is the first touch of a page; transparent huge
pages were set to `{huge_pages}`, {page_size(derived.facts)}. CPU time is user and
system time; the interval is the clock behind the tick counter between the
region's two readings.

{counters_tables(derived.lines, derived.facts.names)}
"""

def code_section(derived, charts):
    """What the compiler made of each loop."""
    return f"""
## What the compiler made of each loop

Read from each build's binary (its first layout) with Capstone and pyelftools
(`tools/vector_report/code.py`): the loops reachable between a region's two
calls of `GetTickCount`, and of them the per-element loop, the one that
holds the line's work: the update of the doubles for the loop forms, the
call of `push_back` or, where it is inlined, the store for the appends. It
runs once per element, so its calls are the calls per element; "packed"
means arithmetic on two doubles at once (`mulpd`, `addpd`), "scalar" one at
a time (`mulsd`). A call "off the hot loop" sits in another loop of the
line, such as the growth of a full vector.

{lines_by_configuration(derived.lines, derived.facts.names, lambda line, name: describe_loop(line.code[name]), "-")}
"""
