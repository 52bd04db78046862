"""Earlier records set beside this one: verdict by verdict, the ratios side
by side, whether the ladder's steps replicate, and where the processors are
the same kind, the lines' figures; the bounds two runs agree within are the
policy's.

A step ratio replicates on the same kind of processor where the two runs'
ratios agree within their intervals: z, their log difference over the root
of their squared standard errors, lies within the normal quantile at the
policy's confidence (1.96 at 95%). Each standard error is read back from its
ratio's interval, exp(mean ± t·se), at the ratio's own degrees of freedom.
On another processor the ratio itself may move, which neither interval
allows for, so there the two ratios are held to the policy's near and far
bounds instead."""
from dataclasses import dataclass
from math import log, sqrt
from statistics import median
from typing import Mapping, Optional

from scipy import stats

from ..base.schema import optional
from ..base.statistics import t_quantile
from ..base.verdicts import Verdict


@dataclass(frozen=True)
class AgainstRow:
    """One verdict then and now. Shown apart from the values they were
    derived as, they are worded in their short form (verdict_words.SHORT)."""
    SHORT_WORDS = True
    question: str
    line: str
    before: Verdict
    after: Verdict
    changed: bool
    width_before: Optional[float]
    width_after: Optional[float]
    ratio_before: Optional[float] = None
    ratio_after: Optional[float] = None
    step: bool = False  # a step's line, not a comparison within a build
    ci_before: Optional[tuple] = optional()
    ci_after: Optional[tuple] = optional()
    # now's log ratio less then's over their standard errors' root sum of
    # squares (None: one of them has no interval)
    z: Optional[float] = optional()

    @property
    def change(self):
        """The ratio now over then (None: one of them has none)."""
        return (self.ratio_after / self.ratio_before
                if self.ratio_before and self.ratio_after else None)


@dataclass(frozen=True)
class FigureRow:
    """A timed line's figure in one build, then and now, with their 95%
    intervals (None: too few rounds for one)."""
    program: str
    name: str
    configuration: str
    before: float
    after: float
    ci_before: Optional[tuple]
    ci_after: Optional[tuple]

    @property
    def change(self):
        return self.after / self.before


@dataclass(frozen=True)
class LineFigures:
    """The lines' figures of two records of the same processor set side by
    side (line_figures_against): how many lie within the policy's near and
    far bounds of the earlier one, and of those with an interval in both, how many lie
    each within the other's."""
    rows: tuple[FigureRow, ...]
    within_near: int
    within_far: int
    with_intervals: int
    inside_each_other: int
    apart: tuple[FigureRow, ...] = ()  # further apart than the policy's far bound
    median_change: Optional[float] = None  # now over then, the median over the rows


@dataclass(frozen=True)
class Replication:
    """The ladder's step lines of two records, ratio by ratio (replication):
    of those with an interval in both, how many agree within their
    intervals, |z| below z_bound, and those that do not; and of those with a
    ratio in both, how many lie within the policy's near and far bounds of
    each other. The first is the test on the same kind of processor, the
    second on another or an unnamed one (Against.same_processor)."""
    lines: int           # step lines with a ratio in both records
    with_intervals: int  # of them, with an interval in both
    agree: int           # of those, |z| < z_bound
    z_bound: float
    within_near: int
    within_far: int
    disagree: tuple[AgainstRow, ...] = ()  # |z| at or past the bound, the largest first


@dataclass(frozen=True)
class Against:
    """An earlier record's verdicts beside these (against, compare)."""
    date: str
    duration_s: float
    attempts: int
    bracketed: bool
    rows: tuple[AgainstRow, ...]
    held: int = 0
    median_width_ratio: Optional[float] = None  # now over then, the median over the verdicts
    cpu_then: Optional[Mapping] = None
    cpu_now: Optional[Mapping] = None
    same_processor: Optional[bool] = None  # None: a record names no processor
    ratios: int = 0         # the ratios set side by side
    within_near: int = 0    # of them, within the near bound of the earlier one
    within_far: int = 0
    line_figures: Optional[LineFigures] = optional()  # None: the processors differ, or one is unnamed
    source: Optional[str] = optional()  # the file it was read from, where given
    changed: tuple[AgainstRow, ...] = ()  # the verdicts that changed
    apart: tuple[AgainstRow, ...] = ()    # the ratios further apart than the far bound
    reversed: tuple[AgainstRow, ...] = ()  # faster in one record, slower in the other
    replication: Optional[Replication] = optional()  # the step lines, ratio by ratio
    # the comparisons' ratios (loop forms, append runs), apart from the
    # steps': how many, and of them within the near and far bounds
    comparison_ratios: int = 0
    comparisons_near: int = 0
    comparisons_far: int = 0


# The verdicts that give a direction, by the ratio's own interval or in
# every layout: where one record says faster and the other slower, the
# finding reversed, not only its certainty.
FASTER_SAID = (Verdict.FASTER, Verdict.FASTER_IN_EVERY_LAYOUT)
SLOWER_SAID = (Verdict.SLOWER, Verdict.SLOWER_IN_EVERY_LAYOUT)


def reverses(then, now):
    return ((then in FASTER_SAID and now in SLOWER_SAID)
            or (then in SLOWER_SAID and now in FASTER_SAID))


def within(change, bound):
    return max(change, 1 / change) <= bound


# What tells two processors apart for the comparison of records: where
# these differ, milliseconds do not compare, ratios may.
PROCESSOR_KEYS = ("vendor", "family", "model", "caches")


def same_processor(cpu, other):
    """Whether two records' processors are the same kind; None where one
    record names none."""
    if not cpu or not other:
        return None
    return all(cpu.get(key) == other.get(key) for key in PROCESSOR_KEYS)


def inside(value, interval):
    return interval[0] <= value <= interval[1]


def log_error(ratio, confidence):
    """A ratio's standard error on the log scale, read back from its
    interval exp(mean ± t·se) at its degrees of freedom (pairs − 1 where it
    names none); None without an interval."""
    if not ratio or not ratio.ci95:
        return None
    freedom = ratio.freedom or ratio.pairs - 1
    if freedom <= 0:
        return None
    low, high = ratio.ci95
    return (log(high) - log(low)) / (2 * t_quantile(1 - (1 - confidence) / 2, freedom))


def z_of(then, now, confidence):
    """Now's log ratio less then's, over the root of their squared standard
    errors; None where either has no interval, or neither any width."""
    errors = (log_error(then, confidence), log_error(now, confidence))
    if None in errors or not then.geometric_mean or not now.geometric_mean:
        return None
    spread = sqrt(errors[0] ** 2 + errors[1] ** 2)
    return (log(now.geometric_mean) - log(then.geometric_mean)) / spread if spread > 0 else None


def z_bound(confidence):
    """The |z| two ratios of the same kind of processor agree within: the
    normal quantile at the confidence, two-sided."""
    return float(stats.norm.ppf(1 - (1 - confidence) / 2))


def replication(rows, rules):
    """The step lines of two records (rows: compare's), ratio by ratio."""
    steps = [row for row in rows if row.step and row.change]
    tested = [row for row in steps if row.z is not None]
    bound = z_bound(rules.confidence)
    return Replication(
        lines=len(steps), with_intervals=len(tested),
        agree=sum(1 for row in tested if abs(row.z) < bound), z_bound=bound,
        within_near=sum(1 for row in steps if within(row.change, rules.near)),
        within_far=sum(1 for row in steps if within(row.change, rules.far)),
        disagree=tuple(sorted((row for row in tested if abs(row.z) >= bound),
                              key=lambda row: -abs(row.z))))


def line_figures_against(before, after, rules):
    """Every timed line's median in every build both records hold, then and
    now; meaningful only where the processors are the same kind."""
    then = {(line.program, line.place): line for line in before.lines}
    rows = tuple(
        FigureRow(program=line.program, name=line.name, configuration=name,
                  before=then[key].results[name].geometric_mean, after=summary.geometric_mean,
                  ci_before=then[key].results[name].ci95, ci_after=summary.ci95)
        for line in after.lines
        if (key := (line.program, line.place)) in then
        for name, summary in line.results.items()
        if summary and summary.geometric_mean > 0 and then[key].results.get(name)
        and then[key].results[name].geometric_mean > 0)
    both = [row for row in rows if row.ci_before and row.ci_after]
    return LineFigures(rows=rows, within_near=sum(1 for row in rows if within(row.change, rules.near)),
                   within_far=sum(1 for row in rows if within(row.change, rules.far)),
                   apart=tuple(row for row in rows if not within(row.change, rules.far)),
                   with_intervals=len(both),
                   inside_each_other=sum(1 for row in both if inside(row.after, row.ci_before)
                                         and inside(row.before, row.ci_after)),
                   median_change=median(row.change for row in rows) if rows else None)


def against(derived, record, earlier, before, rules, name=None):
    """An earlier record set beside this one: verdict by verdict, the
    ratios side by side, and where the processors are the same kind, the
    lines' figures."""
    rows = compare(before, derived, rules.confidence)
    ratios = sorted(row.width_after / row.width_before for row in rows
                    if row.width_after and row.width_before)
    changes = [row.change for row in rows if row.change]
    compared = [row.change for row in rows if row.change and not row.step]
    same = same_processor(earlier.machine.get("cpu"), record.machine.get("cpu"))
    return Against(
        date=earlier.date, source=name, duration_s=earlier.duration_s,
        attempts=len(earlier.runs),
        bracketed=before.host.clean_share is not None, rows=rows,
        held=sum(1 for row in rows if not row.changed),
        median_width_ratio=ratios[len(ratios) // 2] if ratios else None,
        cpu_then=earlier.machine.get("cpu"), cpu_now=record.machine.get("cpu"),
        same_processor=same, ratios=len(changes),
        within_near=sum(1 for change in changes if within(change, rules.near)),
        within_far=sum(1 for change in changes if within(change, rules.far)),
        changed=tuple(row for row in rows if row.changed),
        apart=tuple(row for row in rows if row.change and not within(row.change, rules.far)),
        reversed=tuple(row for row in rows if reverses(row.before, row.after)),
        replication=replication(rows, rules), comparison_ratios=len(compared),
        comparisons_near=sum(1 for change in compared if within(change, rules.near)),
        comparisons_far=sum(1 for change in compared if within(change, rules.far)),
        line_figures=line_figures_against(before, derived, rules) if same else None)


def compare(old, new, confidence):
    """Two analyses of the same questions, an older record's and a newer
    one's: per verdict (a step's line, a comparison in a build), both
    verdicts after correction, whether it changed, the intervals' widths
    relative to their medians, and both ratios with their intervals and z
    (their intervals at the confidence)."""
    def verdicts(derived):
        """Each verdict by its question and line, with whether it is a step's."""
        found = {}
        for step in derived.steps:
            for row in step.lines:
                found[(f"`{step.configuration}` over `{step.below}`", row.name)] = \
                    (row.ratio, True)
        for comparison in derived.comparisons:
            for name, result in comparison.results.items():
                found[(f"{comparison.question}, `{name}`", comparison.program)] = \
                    (result and result.cited, False)
        return found

    def width(ratio):
        if not ratio or not ratio.ci95:
            return None
        return (ratio.ci95[1] - ratio.ci95[0]) / ratio.geometric_mean

    before, after = verdicts(old), verdicts(new)
    rows = []
    for key, (then, step) in before.items():
        now = after.get(key, (None, step))[0]
        if not then or not now:
            continue
        # the verdicts after correction; the family's size, which differs
        # between records of other configurations, stays out
        rows.append(AgainstRow(question=key[0], line=key[1], before=then.said, after=now.said,
                               changed=then.said != now.said, width_before=width(then),
                               width_after=width(now), ratio_before=then.geometric_mean,
                               ratio_after=now.geometric_mean, step=step, ci_before=then.ci95,
                               ci_after=now.ci95, z=z_of(then, now, confidence)))
    return tuple(rows)
