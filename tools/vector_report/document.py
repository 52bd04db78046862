"""report.md and measurements.json."""
import json

from .code import describe
from .machine import WIDE_INTERVAL

# The configurations whose counters the report shows (measurements.json has
# them all): the one the figures are meant in, and the optimised one.
COUNTED = ("debug", "release")


def number(ms):
    return f"{ms:.0f}" if abs(ms) >= 10 or ms == int(ms) else f"{ms:.1f}"


def with_interval(result):
    low_high = result["ci95"]
    interval = f" [{number(low_high[0])}–{number(low_high[1])}]" if low_high else ""
    return f"{number(result['median'])}{interval}"


def ratio_cell(ratio):
    if ratio is None:
        return "—"
    low_high = ratio["ci95"]
    interval = f" [{low_high[0]:.2f}–{low_high[1]:.2f}]" if low_high else ""
    return f"×{ratio['median']:.2f}{interval} {ratio['verdict']}"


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
            rows.append(f"| {row['program']} | `{row['name']}` | {number(row['below_ms'])} "
                        f"| {number(row['ms'])} | {row['added_ms']:+.0f} "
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


def noise_section(warnings, wide, intervals):
    items = [f"- {warning}" for warning in warnings]
    if wide:
        widest = "; ".join(f"{program} `{name}` in `{configuration}` ({width:.0%})"
                           for width, program, name, configuration in wide[:5])
        items.append(f"- {len(wide)} of {intervals} intervals span more than "
                     f"{WIDE_INTERVAL:.0%} of their median, so they cannot tell differences "
                     f"under about half their width; the widest: {widest}.")
    return "\n".join(items) if items else "- Nothing made these measurements less sure."


def report(when, machine, rounds, configurations, lines, costs, compared, warnings, wide,
           charts, huge_pages, cross_check=None):
    names = [c["name"] for c in configurations]
    chart_links = "\n\n".join(f"![{chart}]({chart})" for chart in charts)
    intervals = sum(1 for line in lines for r in line["results"].values() if r["ci95"])
    bench = ""
    if cross_check:
        table, ranking = cross_check
        bench = f"""
## Cross-check with Google Benchmark

The optimised build (`release`), each case repeated; ns per element from
the medians. The floor is a STREAM-style in-place scale over 100000000
doubles (16 bytes per element, like every loop form); "time / floor" is how
many times longer a case takes per byte.

{table}

{ranking}
"""
    return f"""# What each part of the debug configuration costs

Measured on {when}: {machine}.
{rounds} counted rounds after one uncounted warm-up round; in each round every
configuration ran `vecdemo` and then `loopbench` once, so that a slow phase
of the shared machine falls on all of them alike. A median's interval is the
distribution-free 95% confidence interval from order statistics (at least 6
runs are needed for one). Ratios are paired: a step's by round, a
comparison's within the same run; "no measurable difference" means the
ratio's interval contains 1.

## Configurations

{configurations_table(configurations)}

## Elapsed time: median [95% interval], ms

{lines_by_configuration(lines, names, lambda line, name: with_interval(line["results"][name]))}

{chart_links}

## What each step adds

The ratio is the step's build over the one below it; above 1, the step
costs time. The last step is the control: it moves code, not instructions,
so its difference is what placement alone does to a line.

{step_tables(costs)}

## Loop forms and append runs against each other

The first line's time over the second's, run by run.

{comparisons_table(compared, names)}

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

Read from each build's binary with objdump (`tools/vector_report/code.py`):
the innermost loops between a region's two calls of `GetTickCount`, the hot
one being the loop with the fewest calls. It runs once per element, so its
call instructions are the calls per element; "packed" means arithmetic on
two doubles at once (`mulpd`, `addpd`), "scalar" one at a time (`mulsd`).
A call "off the hot loop" sits on a branch around it, such as the growth
of a full vector.

{lines_by_configuration(lines, names, lambda line, name: describe(line["code"][name]), "---")}

## How sure these figures are

{noise_section(warnings, wide, intervals)}
{bench}"""


def measurements(when, machine, states, rounds, configurations, lines, costs, compared,
                 benchmarks):
    return json.dumps({
        "date": when, "machine": machine, "machine_state": states, "rounds": rounds,
        "warm_up_rounds": 1, "interval": "order statistics, 95%",
        "configurations": configurations, "lines": lines, "steps": costs,
        "comparisons": compared, "benchmarks": benchmarks,
    }, indent=2)
