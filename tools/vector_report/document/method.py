"""When and how the record was measured, what its figures mean, and the
configurations."""
from ..cells import bounds_words, level, plan_words
from ..timed_lines import LOOPBENCH, VECDEMO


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

def intro_section(derived, charts):
    """When and how the record was measured, and what its figures mean."""
    facts, confidence = derived.facts, level(derived.policy.confidence)
    paired = "Ratios are paired: a step's by round, a comparison's within the same run."
    return f"""
## How it was measured

Measured on {facts.date}: {facts.description}. The measuring run took
{facts.duration_s / 60:.0f} minutes{past_the_hour(facts)}.
{facts.rounds} counted rounds after one uncounted warm-up round; in each round every
configuration ran `vecdemo` and `loopbench`, so that every configuration
meets the machine's slower and faster minutes alike over the run (the host's
speed changes within a round too, by steps, and the brackets above set
apart the lines it slowed), in an order drawn afresh each
round from seed {facts.seed}, which also drew the code layouts and the
environments' sizes (`tools/report.py --seed {facts.seed}` repeats them; see
[Where the code sits](#where-the-code-sits)). The round is the unit: a
line's figure in a round is the median of its clean attempts there, and where
a build ran several layouts in a round, the round's level from an additive
fit on the logs (round + layout, over every clean figure, so a round that
lost some layouts still counts). Every figure and ratio comes from one
method, Student's t on the logs: a line's figure is the geometric mean of
its rounds with the {confidence} t interval of their mean log, and a ratio is the
geometric mean of its paired ratios with their t interval and p (at least
{derived.design.least_rounds_for_interval} values are needed for one). Logs make ×2 and ×0.5 the same size; each
log's spread is taken at least the tick's rounding (whole milliseconds),
so equal figures do not make an interval of no width. {paired} One rule words every ratio by its interval: "faster" or "slower"
where it excludes 1 and Holm's correction within its table keeps it (see
[Chance](#chance)); "faster (or slower) by its interval, withheld by the
correction" where the correction does not (its pairs spread too widely for
the table's threshold); "the same
within {bounds_words(derived.policy.equivalence)}" where it holds 1 and lies within those bounds, fixed
before the run; "undecided" where it holds 1 and reaches past one. Each
verdict carries its test's p-value. Where a line's values form two clusters (a gap wider
than either cluster's own spread, at least 3 values in each), the line shows
each cluster's median and share instead of one figure: on this host two
clusters are most often its speed states, which a record without brackets
cannot set apart.{stage_words(facts)}

"""

def configurations_table(configurations):
    rows = ["| configuration | what it is | flags |", "|---|---|---|"]
    rows += [f"| `{c.name}` | {c.what} | `{c.flags}` |" for c in configurations]
    return "\n".join(rows)

def configurations_section(derived, charts):
    return f"""## Configurations

{configurations_table(derived.facts.configurations)}
"""
