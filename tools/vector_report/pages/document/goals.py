"""A full run's goals, met or not."""
from ..cells import level, table
from ..verdict_words import words
from ...base.verdicts import Verdict
from .common import deciding


def coverage_words(design, rules):
    """How often the layouts' intervals hold the truth, and at what level
    they are published."""
    if design.coverage_lines is None or not design.coverage_lines:
        return ""
    confidence = rules.confidence
    made = ("with the layouts' effects as this run found them planted, its residuals dealt "
            "within each round among the cells it has, "
            f"{rules.null_draws} draws (each line's standard error over them in the table)"
            if rules.coverage_planted else
            "without any layout effect, drawn from this run's own residuals (the layout labels "
            "permuted within rounds)")
    truth = "their planted effects" if rules.coverage_planted else "the true effect of 1"
    told = (f"\nThe intervals' coverage: in designs {made}, the layouts' "
            f"nominal {level(confidence)} intervals held {truth} in "
            f"{design.coverage_median:.1%} of "
            f"cases (the median over {design.coverage_lines} loop lines; the least "
            f"{design.coverage_least:.1%}).")
    if design.coverage_below:
        told += (f" Below {design.coverage_floor:.0%} on {design.coverage_below} of them: read "
                 "those lines' layout intervals at the level they reach, given in the table, "
                 f"not as {level(confidence)} ones.")
    return told + "\n"

def coverage_cell(goal):
    """How often a line's layout intervals held 1 without effect, and the
    level to read them at where that falls below the floor."""
    if goal.coverage is None:
        return "—"
    error = f" (±{goal.coverage_se * 100:.1f} points)" if goal.coverage_se is not None else ""
    if goal.coverage_met:
        return f"{goal.coverage:.1%}{error}"
    return f"{goal.coverage:.1%}{error} (read as {goal.coverage:.0%} intervals)"

def control_cell(goal):
    """The control's verdict and what decided it."""
    if goal.control is None:
        return "—"
    if goal.control is Verdict.KEEPS or goal.control_because is Verdict.STRADDLES_A_BOUND:
        return f"{words(goal.control)}: {deciding(goal.control_layout, goal.control_interval)}"
    if goal.control_because:
        return f"{words(goal.control)}: {words(goal.control_because)}"
    return words(goal.control)

def widest_cell(goal, share):
    """The widest layout interval, the earlier run's beside it, and the goal."""
    if goal.widest_effect is None:
        return "— (missed: a layout has no interval)"
    before = "" if goal.widest_before is None else (
        f", then ±{goal.widest_before:.1%} (now ×{goal.narrowed:.2f})")
    held = ("" if goal.goal is None or goal.goal == share else
            f"; its goal ±{goal.goal:.1%}, one tick of its figure")
    lacking = ("" if not goal.without_interval else
               f"; {goal.without_interval} layout{'s' if goal.without_interval > 1 else ''} "
               "without an interval, too few clean figures")
    return (f"±{goal.widest_effect:.1%}{before} ({'met' if goal.effect_met else 'missed'}"
            f"{held}{lacking})")

def goals_summary_section(derived, charts):
    """On report.md: the coverage; the table is in layouts.md."""
    if not derived.goals:
        return ""
    return f"""
## Goals

The full run's goals, each loop line's widest layout interval and the
control met or missed line by line, are in [layouts.md](layouts.md#goals).
{coverage_words(derived.design, derived.policy)}
"""


def goals_section(derived, charts):
    """The full run's goals for the release builds' loop lines, met or not."""
    if not derived.goals:
        return ""
    rows = []
    for goal in derived.goals:
        spread = "—" if goal.spread is None else f"{goal.spread:.1%}"
        rows.append([f"`{goal.name}`", f"`{goal.configuration}`", spread,
                     widest_cell(goal, derived.policy.goal_share),
                     coverage_cell(goal), control_cell(goal)])
    rules = derived.policy
    held = (f", or at most {rules.narrowing:.2f} of the run of {derived.goals_held_to}'s width"
            if derived.goals_held_to and rules.narrowing is not None else
            "" if rules.narrowing is None else
            " (no earlier run was given to hold the widths to)")
    scale = ("as a share of the effect" if rules.goal_share_of_effect
             else "on the ratio's own scale")
    tick = (f", or within one tick ({rules.goal_tick_ms:g} ms) where the line's figure is under "
            f"{rules.goal_tick_below_ms:g} ms" if rules.goal_tick_below_ms is not None else "")
    named = [f"`{name}`" for name in rules.goal_builds]
    builds = (", ".join(named[:-1]) + " and " + named[-1]) if len(named) > 1 else "".join(named)
    when = ("Set before the run" if derived.facts.date >= rules.fixed_on else
            f"Set on {rules.fixed_on}, after this run (which is judged by them but was not "
            "planned to them)")
    return f"""
## Goals

{when}, for the {builds} loop lines:
each line's widest layout interval (its farther end's distance from
the effect, {scale}) within ±{rules.goal_share:.0%}{tick}{held}; the
aligned control decided by the equivalence rule, each "keeps" with the layout
and interval that decided it and each "inconclusive" with its reason (see
[Where the code sits](report.md#where-the-code-sits)); and the intervals' coverage
{level(rules.least_coverage)} or better, or the level they reach published. The per-round spread (the
log SD over the rounds of each layout's figures, the median over the
layouts) is shown for reading: it sets how many rounds an interval needs.

{table(["timed line", "build", "per-round spread", "widest layout interval",
        "coverage, planted effects" if rules.coverage_planted else "coverage without effect",
        "control"], rows, "--:::-")}
{coverage_words(derived.design, derived.policy)}
"""
