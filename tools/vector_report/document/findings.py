"""The findings first: each with its effect, in the words of the rule that
words every figure, and a link to the section that shows it."""
import re

from ..cells import (across_cell, crossing_share_words, level, moving_words, number, plural,
                     ratio_cell, ratio_number, step_summary, table, words)
from ..configurations import FEATURED
from ..derived import EveryLayout
from ..timed_lines import AFTER_CLEAR, GROWING, RESERVED


def anchor(heading):
    """A heading's link within the page, as Markdown renderers make it."""
    return "#" + re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")


def link(text, heading):
    return f"[{text}]({anchor(heading)})"


def step_heading(step):
    return f"`{step.configuration}` against `{step.below}`: {step.adds}"


def step_rows(steps):
    return [[f"`{step.configuration}` over `{step.below}`: {step.adds}",
             f"loop lines {step_summary(step.tally.get('loop'))}; appends "
             f"{step_summary(step.tally.get('append'))}",
             link("the step", step_heading(step))] for step in steps]


def comparison_effect(result):
    if result is None:
        return "not measured"
    return across_cell(result.cited) if isinstance(result, EveryLayout) else ratio_cell(result)


def append_rows(derived):
    rows = []
    compared = "Loop forms and append runs against each other"
    for first, second, finding in ((GROWING, RESERVED, "growing on demand against after reserve"),
                                   (RESERVED, AFTER_CLEAR, "after reserve against after clear")):
        found = derived.comparison(first.program, first.place, second.place)
        if found and FEATURED in found.results:
            rows.append([f"`{FEATURED}`, {finding}", comparison_effect(found.results[FEATURED]),
                         link("the comparisons", compared)])
    growth = derived.growth.get(FEATURED)
    if growth:
        rows.append([f"`{FEATURED}`, the first append run's moving", moving_words(growth),
                     link("the growth", "How the first append run grows its array")])
    if derived.first_touch_ms is not None:
        rows.append([f"`{FEATURED}`, the reserved block's first touch",
                     f"{number(derived.first_touch_ms)} ms: the append run after reserve less "
                     "the run after clear (medians)",
                     link("the figures", f"Elapsed time: geometric mean [{level(derived.policy.confidence)} "
                          "interval] over the rounds, ms")])
    return rows


def placement_rows(derived):
    rows = []
    where = "Where the code sits"
    for control in derived.controls:
        plain = control.plain
        if control.plain_effects:
            rows.append([f"`{plain}`, where the code sits",
                         f"layout effects ×{ratio_number(control.plain_effects.low)} to "
                         f"×{ratio_number(control.plain_effects.high)} on loopbench's loop lines; "
                         f"the layouts differ by a rank test within rounds on "
                         f"{control.plain_differ} of "
                         f"{control.lines}", link("the layouts", where)])
        residue = derived.placement_residues.get(plain)
        if residue and residue.ratio is not None:
            share = derived.crossing_shares.get(plain)
            rows.append([f"`{plain}`, loops that cross a 64-byte line",
                         f"×{ratio_number(residue.ratio)} over the others (p "
                         f"{residue.p_value:.2g}: {words(residue.explains)})"
                         + (f"; {crossing_share_words(share)}" if share else ""),
                         link("the test", where)])
        rows.append([f"`{control.configuration}`, every loop head aligned",
                     f"removes the layout effect on {len(control.removes_where_differ)} of the "
                     f"{control.plain_differ} loop lines whose layouts differ in `{control.plain}` "
                     f"(every layout within the bounds on {len(control.removes)} of its "
                     f"{control.lines}), "
                     f"keeps it on {len(control.keeps)}, inconclusive on "
                     f"{len(control.inconclusive)}",
                     link("the control", "The control: every loop head aligned to 64 bytes")])
    for told in derived.dependence:
        rows.append([f"`{told.configuration}`, which loop form wins",
                     f"changes with the layout on {told.depends} of "
                     f"{plural(told.comparisons, 'loop-form comparison')}"
                     + (f" ({'; '.join(told.questions)})" if told.questions else ""),
                     link("the comparisons", where)])
    return rows


def findings_section(derived, charts):
    """What the record shows, first: each finding, its effect, where shown."""
    rows = step_rows(derived.steps) + append_rows(derived) + placement_rows(derived)
    if not rows:
        return ""
    return f"""
## Findings

Each finding with its effect as the sections below word it: a ratio is the
first build's (or line's) time over the second's, with its
{derived.interval} interval where it has one.

{table(["finding", "effect", "shown in"], rows, "---")}
"""
