"""report.md and measurements.json."""
import json

from .code import describe
from .machine import WIDE_INTERVAL
from .statistics import ALPHA, rounds_needed

# The configurations whose counters the report shows (measurements.json has
# them all): the one the figures are meant in, and the optimised one.
COUNTED = ("debug", "release")


def number(ms):
    return f"{ms:.0f}" if abs(ms) >= 10 or ms == int(ms) else f"{ms:.1f}"


def with_interval(result):
    """A line's median [interval], or, where its values form two clusters,
    each cluster's median and share, for a median between them means little."""
    if result.get("clusters"):
        return " and ".join(f"{number(c['median'])} ({c['share']:.0%})"
                            for c in result["clusters"]) + " (two clusters)"
    low_high = result["ci95"]
    interval = f" [{number(low_high[0])}–{number(low_high[1])}]" if low_high else ""
    return f"{number(result['median'])}{interval}"


def ratio_number(value):
    """Two decimals, or as many more as it takes not to show a ratio that is
    not 1 as 1.00: a verdict may hang on that bound."""
    for digits in range(2, 7):
        text = f"{value:.{digits}f}"
        if value == 1 or float(text) != 1:
            return text
    return f"{value:.6f}"


def ratio_cell(ratio):
    """×median [interval] verdict after Holm's correction, the sign test's p,
    and what the correction removed or the pairing dropped."""
    if ratio is None:
        return "—"
    low_high = ratio["ci95"]
    interval = (f" [{ratio_number(low_high[0])}–{ratio_number(low_high[1])}]"
                if low_high else "")
    verdict = ratio.get("holm_verdict", ratio["verdict"])
    notes = [f"p {ratio['p_value']:.2g}"]
    if verdict != ratio["verdict"]:
        notes.append(f"the interval alone: {ratio['verdict']}")
    if ratio.get("dropped_pairs"):
        notes.append(f"{ratio['dropped_pairs']} pairs with 0 ms below left out")
    return f"×{ratio_number(ratio['median'])}{interval} {verdict} ({'; '.join(notes)})"


def configurations_table(configurations):
    rows = ["| configuration | what it is | flags |", "|---|---|---|"]
    rows += [f"| `{c['name']}` | {c['what']} | `{c['flags']}` |" for c in configurations]
    return "\n".join(rows)


def lines_by_configuration(lines, names, cell, align="---:"):
    """A row per timed line, a column per configuration."""
    rows = ["| program | timed line | " + " | ".join(f"`{name}`" for name in names) + " |",
            "|---|---|" + f"{align}|" * len(names)]
    for line in lines:
        cells = " | ".join(cell(line, name) for name in names)
        rows.append(f"| {line['program']} | `{line['name']}` | {cells} |")
    return "\n".join(rows)


def step_tables(costs):
    sections = []
    for step in costs:
        rows = [f"### `{step['configuration']}` against `{step['below']}`: {step['adds']}",
                "",
                f"| program | timed line | `{step['below']}` ms | `{step['configuration']}` ms "
                "| added ms | ratio [95% interval], verdict |",
                "|---|---|---:|---:|---:|---|"]
        for row in step["lines"]:
            added = "—" if row["added_ms"] is None else f"{row['added_ms']:+.0f}"
            rows.append(f"| {row['program']} | `{row['name']}` | {number(row['below_ms'])} "
                        f"| {number(row['ms'])} | {added} "
                        f"| {ratio_cell(row['ratio'])} |")
        sections.append("\n".join(rows))
    return "\n\n".join(sections)


def comparisons_table(compared, names):
    rows = ["| program | comparison (first over second) | "
            + " | ".join(f"`{name}`" for name in names) + " |",
            "|---|---|" + "---|" * len(names)]
    for comparison in compared:
        cells = " | ".join(ratio_cell(comparison["results"][name]) for name in names)
        rows.append(f"| {comparison['program']} | {comparison['question']} | {cells} |")
    return "\n".join(rows)


def page_size(huge_pages):
    if huge_pages in ("madvise", "never"):
        return ("for which glibc's allocator asks for none: pages are 4 KiB, "
                "97656 of them for 400000000 bytes")
    if huge_pages == "always":
        return "so large blocks may sit in 2 MiB pages and fault far less often"
    return "as far as could be read"


def counters_tables(lines, names):
    shown = [name for name in COUNTED if name in names] or names[:1]
    sections = []
    for name in shown:
        rows = [f"### `{name}`", "",
                "| program | timed line | allocations | allocated MB | frees | minor faults "
                "| major faults | CPU ms | interval ms | CPU / interval | switches, voluntary "
                "/ involuntary |",
                "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for line in lines:
            c = line["counters"][name]
            share = f"{c['cpu_ms'] / c['wall_ms']:.2f}" if c["wall_ms"] > 0 else "—"
            rows.append(f"| {line['program']} | `{line['name']}` | {c['allocations']} "
                        f"| {c['allocated_bytes'] / 1e6:.1f} | {c['frees']} | {c['minor_faults']} "
                        f"| {c['major_faults']} | {c['cpu_ms']:.0f} | {c['wall_ms']:.0f} | {share} "
                        f"| {c['voluntary_switches']} / {c['involuntary_switches']} |")
        sections.append("\n".join(rows))
    return "\n\n".join(sections)


def chance_section(costs, compared):
    """How many verdicts there are, how many chance alone would make
    measurable, and what Holm's correction within each table kept."""
    ratios = ([row["ratio"] for step in costs for row in step["lines"]]
              + [r for comparison in compared for r in comparison["results"].values()])
    ratios = [ratio for ratio in ratios if ratio is not None]
    if not ratios:
        return "- No verdicts."
    measurable = sum(1 for r in ratios if r["verdict"] in ("faster", "slower"))
    kept = sum(1 for r in ratios if r.get("holm_verdict") in ("faster", "slower"))
    largest = max(r["family"] for r in ratios)
    fewest = min(r["pairs"] for r in ratios)
    needed = rounds_needed(largest)
    lines = [
        f"- {len(ratios)} verdicts in all, each at 95%: were none of the differences real, "
        f"chance alone would make about {ALPHA * len(ratios):.0f} of them look measurable. "
        f"{measurable} are measurable by their interval; {kept} stay so after Holm's "
        "correction within each table (a step's lines, a configuration's comparisons).",
        f"- The arithmetic: with n pairs the smallest two-sided sign-test p is 2/2^n "
        f"({2 / 2**fewest:.2g} for {fewest} pairs); Holm's first threshold in a family of "
        f"m is 0.05/m ({ALPHA / largest:.2g} for the largest family here, {largest}). "
        f"A family of {largest} needs at least {needed} rounds of unanimous pairs; across all "
        f"{len(ratios)} verdicts at once the threshold would be {ALPHA / len(ratios):.2g}, "
        f"which needs {rounds_needed(len(ratios))} rounds.",
    ]
    return "\n".join(lines)


def noise_section(warnings, wide, intervals):
    items = [f"- {warning}" for warning in warnings]
    if wide:
        widest = "; ".join(f"{program} `{name}` in `{configuration}` ({width:.0%})"
                           for width, program, name, configuration in wide[:5])
        items.append(f"- {len(wide)} of {intervals} intervals span more than "
                     f"{WIDE_INTERVAL:.0%} of their median, so they cannot tell differences "
                     f"under about half their width; the widest: {widest}.")
    return "\n".join(items) if items else "- Nothing made these measurements less sure."


def layouts_section(layouts, every_layout):
    first = next(iter(layouts.values()))
    offsets = ", ".join(f"+{offset}" for offset in first["code_offsets"])
    lengths = "; ".join(f"`{name}` {found['main_instructions']['vecdemo']} and "
                        f"{found['main_instructions']['loopbench']}"
                        for name, found in layouts.items())
    others = [name for name in layouts if name not in every_layout]
    return f"""Each configuration's programs were linked {len(first['code_offsets'])} times, the
same objects behind a padding of {offsets} bytes (`cmake/CodeOffset.cmake`),
which moves all of the programs' code by that much. In every configuration
each program's `main` is the same instruction sequence in every layout once
its addresses are taken out (branch targets as offsets from `main`, calls by
name, displacements from `rip` as such), read from the binaries (the
instructions of `vecdemo`'s and `loopbench`'s `main`: {lengths}). Each run's environment
was padded by a drawn 0 to 4096 bytes, which moves the stack.
{', '.join(f'`{name}`' for name in every_layout) or 'No configuration'} ran every layout in every round;
{', '.join(f'`{name}`' for name in others) or 'none'} ran one layout per round, another each round.
Every figure below spans the layouts."""


def crossing_cell(crossing):
    if "median" not in crossing:
        return crossing["verdict"]
    return ratio_cell(crossing) + f", {crossing['pairs']} rounds"


def placement_tables(placed):
    """Per configuration, a row per loop line: its time in each layout, with
    where its loop starts modulo 64 and a mark where it crosses a 64-byte
    boundary, then the crossing layouts over the others."""
    sections = []
    for name in dict.fromkeys(entry["configuration"] for entry in placed):
        entries = [entry for entry in placed if entry["configuration"] == name]
        offsets = [layout["code_offset"] for layout in entries[0]["layouts"]]
        rows = [f"### `{name}`", "",
                "| program | timed line | " + " | ".join(f"+{o}" for o in offsets)
                + " | crossing over not crossing, by round |",
                "|---|---|" + "---:|" * len(offsets) + "---|"]
        for entry in entries:
            cells = " | ".join(f"{with_interval(layout)} @{layout['loop_offset_mod_64']}"
                               + (" **×**" if layout["crosses_64"] else "")
                               for layout in entry["layouts"])
            rows.append(f"| {entry['program']} | `{entry['name']}` | {cells} "
                        f"| {crossing_cell(entry['crossing_ratio'])} |")
        sections.append("\n".join(rows))
    return "\n\n".join(sections)


def across_layouts_table(compared, every_layout):
    rows = ["| program | comparison (first over second) | configuration | in each layout "
            "(offset: ratio, verdict after Holm over the layouts) | across the layouts |",
            "|---|---|---|---|---|"]
    for comparison in compared:
        for name in every_layout:
            across = (comparison["results"][name]
                      or {"across_layouts": {"verdict": "no pairs", "layouts": []}})["across_layouts"]
            each = "; ".join(f"+{layout['code_offset']}: ×{ratio_number(layout['median'])} "
                             f"{unclear_or(layout['holm_verdict'])}"
                             for layout in across["layouts"])
            rows.append(f"| {comparison['program']} | {comparison['question']} | `{name}` "
                        f"| {each or '—'} | {across['verdict']} |")
    return "\n".join(rows)


def unclear_or(verdict):
    return verdict if verdict in ("faster", "slower") else "unclear"


def placement_section(layouts, placed, compared, every_layout):
    if not layouts:
        return ""
    parts = [layouts_section(layouts, every_layout)]
    if placed:
        parts.append(f"""Per loop line, the median [95% interval] in ms in each layout (the column's
head is the code offset), `@n` where the line's per-element loop starts
modulo 64, and **×** where its bytes cross a 64-byte boundary, all read
from that layout's binary; a loop longer than 64 bytes always crosses one
(its length is in `measurements.json`). The last column is the median of the crossing
layouts' time over that of the others, paired by round, with its verdict
after Holm's correction over the configuration's lines. A configuration
that runs one layout per round has a single run per layout, and no round
holds both kinds.

{placement_tables(placed)}""")
    if every_layout:
        parts.append(f"""Each loop-form comparison in each layout, paired by run as above, where the
layout has at least 6 runs; a layout's verdict is the interval's after
Holm's correction over the configuration's layouts, "unclear" where there is
none. "Holds in every layout" means the same measurable verdict in all of
them.

{across_layouts_table(compared, every_layout)}""")
    return "\n\n## Where the code sits\n\n" + "\n\n".join(parts) + "\n"


def report(when, machine, rounds, configurations, lines, costs, compared, warnings, wide,
           charts, huge_pages, cross_check=None, seed=None, layouts=None, placed=(),
           every_layout=(), layout_charts=()):
    names = [c["name"] for c in configurations]
    chart_links = "\n\n".join(f"![{chart}]({chart})" for chart in charts)
    layout_chart_links = "\n\n".join(f"![{chart}]({chart})" for chart in layout_charts)
    intervals = sum(1 for line in lines for r in line["results"].values() if r["ci95"])
    bench = ""
    if cross_check:
        table, ranking = cross_check
        bench = f"""
## Cross-check with Google Benchmark

The optimised build (`release`), each case repeated; ns per element from
the medians. Each case is set against the floor named in its row, 16 bytes
per element like every loop form: `scale_scalar/large`, an in-place scale
over 100000000 doubles bounded by a count read at run time, as the cases'
loops are, which keeps it scalar like them; `scale_scalar/small`, the same
over 10000 doubles, which stay in the cache, for the small arrays; and for
the copy, `stream_scale`, the STREAM-style scale with a constant count,
packed, the machine's bandwidth. "Time / floor" is how many times longer a
case takes per byte than its floor; the floors' own rows say how they
compiled.

{table}

{ranking}
"""
    return f"""# What each part of the debug configuration costs

Measured on {when}: {machine}.
{rounds} counted rounds after one uncounted warm-up round; in each round every
configuration ran `vecdemo` and `loopbench`, so that a slow phase of the
shared machine falls on all of them alike, in an order drawn afresh each
round from seed {seed}, which also drew the code layouts and the
environments' sizes (`tools/report.py --seed {seed}` repeats them; see
[Where the code sits](#where-the-code-sits)). A median's interval is the
distribution-free 95% confidence interval from order statistics (at least 6
runs are needed for one). Ratios are paired: a step's by round, a
comparison's within the same run; "no measurable difference" means the
ratio's interval contains 1. Each verdict carries the sign test's p-value,
and the verdict shown is the one left after Holm's correction within its
table (see [Chance](#chance)). Where a line's values form two clusters (a gap
wider than either cluster's own spread, at least 3 values in each), the line
shows each cluster's median and share instead of one median.

## Configurations

{configurations_table(configurations)}

## Elapsed time: median [95% interval], ms

{lines_by_configuration(lines, names, lambda line, name: with_interval(line["results"][name]))}

{chart_links}

## What each step adds

The ratio is the step's build over the one below it, paired by round (a
build that ran several layouts in a round counts with their median); above
1, the step costs time. "Added ms" is the median of the differences paired
by round, as the ratio is.

{step_tables(costs)}

## Loop forms and append runs against each other

The first line's time over the second's, run by run.

{comparisons_table(compared, names)}
{placement_section(layouts, placed, compared, every_layout)}
{layout_chart_links}

## Inside each timed line: what the program allocated, faulted and used

From separate runs with a probe loaded into the unchanged programs
(`tools/probe`), which reads the process's counters at each of the two tick
readings of a region; the timing runs above never load it. Allocations are
those of the C library's allocator, which `operator new` reaches; bytes are
those asked for. A minor fault is the first touch of a page; transparent huge
pages were set to `{huge_pages}`, {page_size(huge_pages)}. CPU time is user and
system time; the interval is the clock behind the tick counter between the
region's two readings.

{counters_tables(lines, names)}

## What the compiler made of each loop

Read from each build's binary with Capstone and pyelftools
(`tools/vector_report/code.py`): the innermost loops between a region's two
calls of `GetTickCount`, and of them the per-element loop, the one that
holds the line's work: the update of the doubles for the loop forms, the
call of `push_back` or, where it is inlined, the store for the appends. It
runs once per element, so its calls are the calls per element; "packed"
means arithmetic on two doubles at once (`mulpd`, `addpd`), "scalar" one at
a time (`mulsd`). A call "off the hot loop" sits in another loop of the
line, such as the growth of a full vector.

{lines_by_configuration(lines, names, lambda line, name: describe(line["code"][name]), "---")}

## Chance

{chance_section(costs, compared)}

## How sure these figures are

{noise_section(warnings, wide, intervals)}
{bench}"""


def measurements(when, machine, states, rounds, configurations, lines, costs, compared,
                 benchmarks, seed=None, runs=(), layouts=None, placed=()):
    return json.dumps({
        "date": when, "machine": machine, "machine_state": states, "rounds": rounds,
        "seed": seed, "runs": list(runs), "layouts": layouts, "placement": list(placed),
        "warm_up_rounds": 1, "interval": "order statistics, 95%",
        "configurations": configurations, "lines": lines, "steps": costs,
        "comparisons": compared, "benchmarks": benchmarks,
    }, indent=2)
