"""When and how the record was measured, what its figures mean, and the
configurations."""
from ..cells import level, plan_words
from ..verdict_words import bounds_words
from .common import rounds_run
from ...base.timed_lines import LOOPBENCH, VECDEMO


def stage_words(facts):
    """The second stage: how many extra rounds each build got, and why."""
    settings = facts.settings
    if settings is None or settings.extra is None:
        return ""
    count = settings.extra_rounds
    why = plan_words(settings.extra, settings.given.get("extra_why"))
    each = "; ".join(
        f"`{name}` " + (f"{programs[VECDEMO]} (`{VECDEMO}`) and {programs[LOOPBENCH]} "
                        f"(`{LOOPBENCH}`)" if programs[VECDEMO] not in (0, programs[LOOPBENCH])
                        else f"{programs[LOOPBENCH]}")
        for name, programs in facts.rounds_by_build.items())
    if not count:
        return f"\n\nNo second stage ran: {why}. Rounds per build: {each}.\n"
    cut = settings.extra_cut
    return (f"\n\nA second stage followed the full rounds: {count} extra rounds of the builds "
            f"that run every layout, `loopbench` alone, in the same shuffled blocks. Their "
            f"number was fixed once, from the full rounds' spread, before any of them ran "
            f"({why}), so that no interval decided when to stop"
            + (f"; the deadline left out the last {cut}" if cut else "")
            + f". Their attempts took {facts.extra_seconds / 60:.0f} of the run's "
            f"{facts.duration_s / 60:.0f} minutes. Steps and comparisons pair only the rounds "
            f"both sides ran. Rounds per build: {each}.\n")

def past_the_hour(facts):
    """By how much and why a full run took longer than it is given."""
    if facts.past_given_s is None:
        return ""
    return (f", {facts.past_given_s:.0f} s past the {facts.given_s / 60:.0f} minutes it is "
            f"given: its rounds ended {facts.rounds_end_s / 60:.0f} minutes in (their deadline "
            f"{facts.settings.deadline_s / 60:.0f}), and the counters and the benchmark that "
            f"followed them took {facts.after_rounds_s / 60:.1f} more")

def readings_words(derived):
    """Where the figures come from: the clock's own readings, or the printed ms."""
    found = derived.readings
    if found is None or not found.clean_figures:
        return ("A line's figure is the milliseconds the program printed, on the tick "
                "counter's whole milliseconds")
    share = found.from_readings / found.clean_figures
    return (f"A line's figure is timed by the clock readings the program made at the line's "
            f"start and end, kept by the host brackets ({share:.0%} of the clean figures; "
            "the rest are the milliseconds the program printed)")

def rounds_words(derived):
    """What ran in a round: every binary, or what the run's plan gave it."""
    if derived.plan is None or not derived.plan.followed:
        return "Each round ran every configuration's `vecdemo` and `loopbench`"
    return ("Each round ran the binaries [the plan](#the-plan) gave it, whose lines still "
            f"lacked their clean figures ({rounds_run(derived.facts, derived.warm_up_rounds)}),")


def intro_section(derived, charts):
    """When and how the record was measured, and what its figures mean."""
    facts, rules = derived.facts, derived.policy
    bound = bounds_words(rules.equivalence)
    return f"""
## How it was measured

Measured on {facts.date} in {facts.duration_s / 60:.0f} minutes{past_the_hour(facts)} ([the run](#the-run)).
{rounds_words(derived)} in an order
drawn afresh from the seed, which also drew the code layouts and the
environments' sizes (`tools/report.py --seed {facts.seed}` repeats them).
{readings_words(derived)}; in a round it is the median of its clean
attempts, and where a build ran several layouts in a round, the round's
level from an additive fit on the logs (round + layout).

A ratio claims what a build would show in a layout not among these, so its
unit is the code layout, never the round. Where a build runs one layout a
round, the rounds that share a layout of either build are one unit, their
mean log its value; where a build runs every layout, its rounds' levels are
the units, and its layouts' effects add their spread over their count. The
ratio is the geometric mean over the units, its {level(rules.confidence)} interval Student's t with
Welch and Satterthwaite's degrees of freedom, from at least
{derived.design.least_rounds_for_interval} units; where figures are whole milliseconds, each log's spread
is taken at least the tick's rounding. One bound, {bound}, decides every word
([the words](../lesson.md#words)): faster or slower where the interval lies
wholly beyond it, the same where it lies wholly within it, can't tell where
it reaches across. Holm's correction runs over each table (a step's lines, a
build's comparisons) on the p that a ratio lies beyond the bound
([Chance](#chance)). Where it cannot tell, each layout's own interval (at
its table's family level) may: faster or slower in every layout, or depends
on the layout.
Claims about the placement (where a loop starts within its 64-byte line)
count placements, two layouts at one placement being one unit
([where the code sits](#where-the-code-sits)); an exact test's p at its
floor, the least it can give, reads **p ≤ x**.{stage_words(facts)}

"""

def configurations_table(configurations):
    rows = ["| configuration | what it is | flags |", "|---|---|---|"]
    rows += [f"| `{c.name}` | {c.what} | `{c.flags}` |" for c in configurations]
    return "\n".join(rows)

def configurations_section(derived, charts):
    return f"""
## Configurations

{configurations_table(derived.facts.configurations)}
"""
