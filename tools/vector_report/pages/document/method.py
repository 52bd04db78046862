"""When and how the record was measured, what its figures mean, and the
configurations."""
from ..cells import WORD_MEANINGS, bounds_words, level, plan_words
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

def words_list(rules):
    """The words every comparison is said in, defined."""
    bounds = bounds_words(rules.equivalence)
    return "\n".join(f"- **{name}**: {meaning.format(bounds=bounds)}."
                     for name, meaning in WORD_MEANINGS)

def rounds_words(derived):
    """What ran in a round: every binary, or what the run's plan gave it."""
    if derived.plan is None or not derived.plan.followed:
        return "Each round ran every configuration's `vecdemo` and `loopbench`"
    each = "; ".join(f"`{name}` {', '.join(f'{program} {count}' for program, count in programs.items())}"
                     for name, programs in derived.facts.rounds_by_build.items())
    return ("Each round ran the binaries [the plan](#the-plan) gave it, whose lines still "
            f"lacked their clean figures (rounds each build ran: {each}),")


def intro_section(derived, charts):
    """When and how the record was measured, and what its figures mean."""
    facts, rules = derived.facts, derived.policy
    return f"""
## How it was measured

Measured on {facts.date} ([the run](#the-run)). The measuring run took
{facts.duration_s / 60:.0f} minutes{past_the_hour(facts)}.
{rounds_words(derived)} in an order
drawn afresh from the seed, which also drew the code layouts and the
environments' sizes (`tools/report.py --seed {facts.seed}` repeats them). A
line's figure in a round is the median of its clean attempts; where a build
ran several layouts in a round, the round's level from an additive fit on
the logs (round + layout, over every clean figure).

Every figure and ratio comes from one method, Student's t on the logs: a
figure is the geometric mean of its rounds with the {level(rules.confidence)} t interval of
their mean log; a ratio is the geometric mean of its paired ratios (a
step's paired by round, a comparison's by run) with their t interval and
p, from at least {derived.design.least_rounds_for_interval} pairs. Each log's spread is taken at least the
tick's rounding (whole milliseconds). Holm's correction runs over each
table (a step's lines, a build's comparisons): its smallest p must pass
α/m, the next α/(m − 1), and so on ([Chance](#chance)). Where a line's
values form two clusters (a gap wider than either's own spread, at least 3
values in each), its cell shows each cluster's median and share.

The words:

{words_list(rules)}
- **p ≤ x**: an exact permutation test's least possible p: the data could
  say less chance, the test cannot.
- An interval's ends are printed to two decimals, and to more only where one
  tick of its figures is finer; an end printed as 1.00 lies within a tick
  of 1, and its word follows the unrounded end. An open end is printed as
  open.{stage_words(facts)}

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
