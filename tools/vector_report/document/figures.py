"""The figures: every timed line in every configuration, what each step of
the ladder adds, and the loop forms and append runs against each other."""
from ..cells import across_cell, level, number, ratio_cell, step_summary, table, with_interval
from ..derived import EveryLayout
from .common import lines_by_configuration, links


def elapsed_cell(line, name):
    result = line.results.get(name)
    return with_interval(result) if result else "—"

def elapsed_links(charts):
    return "\n\n".join(f"![{chart}]({chart})" for chart in charts["elapsed"])

def elapsed_section(derived, charts):
    """Every timed line in every configuration."""
    return f"""
## Elapsed time: geometric mean [{level(derived.policy.confidence)} interval] over the rounds, ms

{lines_by_configuration(derived.lines, derived.facts.names, elapsed_cell)}

{elapsed_links(charts)}
"""

def step_tables(costs, confidence):
    sections = []
    for step in costs:
        rows = [[row.program, f"`{row.name}`", number(row.below_ms), number(row.ms),
                 "—" if row.added_ms is None else f"{row.added_ms:+.0f}",
                 ratio_cell(row.ratio)] for row in step.lines]
        sections.append(
            f"### `{step.configuration}` against `{step.below}`: {step.adds}\n\n"
            f"On the loop lines {step_summary(step.tally['loop'])}; on the appends "
            f"{step_summary(step.tally['append'])}.\n\n"
            + table(["program", "timed line", f"`{step.below}` ms",
                     f"`{step.configuration}` ms", "added ms",
                     f"ratio [{level(confidence)} interval], verdict"], rows, "--:::-"))
    return "\n\n".join(sections)

def steps_section(derived, charts):
    """What each step of the ladder adds."""
    return f"""
## What each step adds

The ratio is the step's build over the one below it, paired by round (a
build that ran several layouts in a round counts with their median); above
1, the step costs time. "Added ms" is the median of the differences paired
by round, as the ratio is.

{step_tables(derived.steps, derived.policy.confidence)}
{links(charts.get("ladder", []))}
"""

def comparison_cell(result):
    """A comparison's cell: layout by layout where a build ran every layout
    every round; else over the runs."""
    if not isinstance(result, EveryLayout):
        return ratio_cell(result)
    return across_cell(result.cited)

def comparisons_table(compared, names):
    return table(["program", "comparison (first over second)"] + [f"`{name}`" for name in names],
                 [[comparison.program, comparison.question]
                  + [comparison_cell(comparison.results[name]) for name in names]
                  for comparison in compared], "-" * (2 + len(names)))

def comparisons_section(derived, charts):
    """Loop forms and append runs against each other."""
    return f"""
## Loop forms and append runs against each other

The first line's time over the second's, paired run by run. For the builds
that ran every layout every round, each layout's own interval decides (see
[Where the code sits](#where-the-code-sits)): "slower in every layout" where
every one lies above 1, "slower in k of n layouts and faster in none" where
the rest hold 1, and "depends on the layout" only where one lies below 1
and another above; the span is the layouts' least and greatest ratio.

{comparisons_table(derived.comparisons, derived.facts.names)}
"""
