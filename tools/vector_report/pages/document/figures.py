"""The figures: every timed line in every configuration, what each step of
the ladder adds, and the loop forms and append runs against each other."""
from ..cells import (cant_tell_words, comparison_words, level, ms_with_interval, ratio_of,
                     reasons_words, span_words, table)
from .. import render
from ..verdict_words import word
from ...base.verdicts import Verdict
from .common import anchor, lines_by_configuration, links, step_heading


def elapsed_cell(line, name):
    result = line.results.get(name)
    return ms_with_interval(result) if result else "—"

def elapsed_links(charts):
    return "\n\n".join(f"![{chart}]({chart})" for chart in charts["elapsed"])

def elapsed_section(derived, charts):
    """Every timed line in every configuration."""
    return f"""
## Elapsed time: geometric mean [{level(derived.policy.confidence)} interval] over the layouts, ms

{lines_by_configuration(derived.lines, derived.facts.names, elapsed_cell)}

{elapsed_links(charts)}
"""

def step_reasons(step, least, bounds):
    """What a step says of its lines, and why it can't tell some, once."""
    counts = [f"{said} on {len(rows)}" for said, rows in
              (("faster", step.saying(Verdict.FASTER)), ("slower", step.saying(Verdict.SLOWER)),
               ("held back", step.held_back), ("the same", step.same),
               ("can't tell", step.cant_tell)) if rows]
    why = reasons_words(len(step.too_few), len(step.too_wide), least, bounds,
                        len(step.two_clusters))
    return ", ".join(counts).capitalize() + (f": {why}." if why else ".")


def step_row(row, cis=(None, None)):
    """A step's line: the two builds' figures over the rounds its ratio
    pairs, each to the decimals its line's own interval gives it (cis: this
    build's and the one below's), the ratio, its word, n and span."""
    ratio, paired = row.ratio, row.paired_ms
    if ratio is None:
        return [row.short, "—", "—", "—", "—", "—"]
    below, this = ((render.ms(paired[1], cis[1], shown=False),
                    render.ms(paired[0], cis[0], shown=False)) if paired else ("—", "—"))
    return [row.short, below, this, ratio_of(ratio), word(ratio.said), layouts_n(ratio),
            span_words(ratio.span) if ratio.said is Verdict.DEPENDS_ON_THE_LAYOUT else ""]


def cis_of(derived, step, row):
    """A step line's two builds' intervals over all their rounds (this, below)."""
    line = next((found for found in derived.lines
                 if (found.program, found.place) == (row.program, row.place)), None)
    results = line.results if line else {}
    return tuple(results[name].ci95 if results.get(name) else None
                 for name in (step.configuration, step.below))


def layouts_n(ratio):
    """A ratio's n, the layouts it was taken over (its units, where fewer)."""
    return ratio.layouts or ratio.pairs


def steps_page(derived, charts):
    """steps.md: each step's lines, with the two builds' figures over the
    rounds it pairs."""
    if not derived.steps:
        return ""
    sections = []
    least, bounds = derived.design.least_rounds_for_interval, derived.policy.equivalence
    for step in derived.steps:
        sections.append(
            f"## {step_heading(step)}\n\n{step_reasons(step, least, bounds)}\n\n"
            + table(["line", f"`{step.below}` ms", f"`{step.configuration}` ms",
                     f"ratio [{level(derived.policy.confidence)} interval]", "word", "n",
                     "by layout"],
                    [step_row(row, cis_of(derived, step, row)) for row in step.lines],
                    "-::--:-"))
    return (f"""# What each step adds, line by line

The run of {derived.facts.date}; the report is [report.md](report.md#what-each-step-adds).
Each step's build over the one below it, with the layout as the unit: the
two figures are their geometric means over the units the ratio is taken
over (a build that ran every layout with its layouts' mean effect), so the
ratio is their quotient; n counts the layouts. Above 1, the step costs
time; where the layouts, one by one, disagree, their span.

""" + "\n\n".join(sections) + "\n")


def step_cell(step, line):
    row = next((row for row in step.lines if (row.program, row.place) == (line.program,
                                                                          line.place)), None)
    if row is None or row.ratio is None:
        return "—"
    return f"{ratio_of(row.ratio)} {word(row.ratio.said)}, {layouts_n(row.ratio)}"


def steps_section(derived, charts):
    """What each step of the ladder adds: every line's ratio in one table;
    each step's figures in steps.md."""
    if not derived.steps:
        return ""
    rows = [[line.short] + [step_cell(step, line) for step in derived.steps]
            for line in derived.lines]
    cant = cant_tell_words(derived.design.least_rounds_for_interval, derived.policy.equivalence)
    return f"""
## What each step adds

Each step's build over the one below it, with the layout as the unit: the
ratio [{level(derived.policy.confidence)} interval], its word, and n, the layouts it was taken over.
{cant}
The figures beside each: [steps.md](steps.md).

{table(["line"] + [f"[`{step.configuration}` over `{step.below}`](steps.md{anchor(step_heading(step))})"
                   for step in derived.steps], rows, "-" * (1 + len(derived.steps)))}
{links(charts.get("ladder", []))}
"""

def comparisons_table(compared, names):
    return table(["comparison (first over second)"] + [f"`{name}`" for name in names],
                 [[comparison.question]
                  + [comparison_words(comparison.results[name])
                     if comparison.results.get(name) else "—" for name in names]
                  for comparison in compared], "-" * (1 + len(names)))

def comparisons_section(derived, charts):
    """Loop forms and append runs against each other."""
    cant = cant_tell_words(derived.design.least_rounds_for_interval, derived.policy.equivalence)
    return f"""
## Loop forms and append runs against each other

The first line's time over the second's in the same run, with the layout
as the unit: the ratio [interval], its word and n, the layouts, then its
layouts' range ([each layout](layouts.md#loop-forms-by-layout)).
{cant}

{comparisons_table(derived.comparisons, derived.facts.names)}
"""
