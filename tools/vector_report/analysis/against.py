"""Earlier records set beside this one: verdict by verdict, the ratios side
by side, and where the processors are the same kind, the medians; the
bounds two runs agree within are the policy's."""
from dataclasses import dataclass
from statistics import median
from typing import Mapping, Optional

from ..base.schema import optional
from ..base.verdicts import Verdict


@dataclass(frozen=True)
class AgainstRow:
    """One verdict then and now. Shown apart from the values they were
    derived as, they are worded in their short form (cells.SHORT)."""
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

    @property
    def change(self):
        """The ratio now over then (None: one of them has none)."""
        return (self.ratio_after / self.ratio_before
                if self.ratio_before and self.ratio_after else None)


@dataclass(frozen=True)
class MedianRow:
    """A timed line's median in one build, then and now, with their 95%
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
class Medians:
    """The medians of two records of the same processor set side by side
    (medians_against): how many lie within the policy's near and far bounds
    of the earlier one, and of those with an interval in both, how many lie
    each within the other's."""
    rows: tuple[MedianRow, ...]
    within_near: int
    within_far: int
    with_intervals: int
    inside_each_other: int
    apart: tuple[MedianRow, ...] = ()  # further apart than the policy's far bound
    median_change: Optional[float] = None  # now over then, the median over the rows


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
    medians: Optional[Medians] = optional()  # None: the processors differ, or one is unnamed
    source: Optional[str] = optional()  # the file it was read from, where given
    changed: tuple[AgainstRow, ...] = ()  # the verdicts that changed
    apart: tuple[AgainstRow, ...] = ()    # the ratios further apart than the far bound
    steps_near: int = 0        # step lines whose two ratios lie within the near bound
    steps_near_agree: int = 0  # of them, those whose verdicts are the same
    reversed: tuple[AgainstRow, ...] = ()  # faster in one record, slower in the other


# A verdict that says the opposite direction: where one record says faster
# and the other slower, the finding reversed, not only its certainty.
OPPOSITE = {Verdict.FASTER: Verdict.SLOWER, Verdict.SLOWER: Verdict.FASTER}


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


def medians_against(before, after, rules):
    """Every timed line's median in every build both records hold, then and
    now; meaningful only where the processors are the same kind."""
    then = {(line.program, line.place): line for line in before.lines}
    rows = tuple(
        MedianRow(program=line.program, name=line.name, configuration=name,
                  before=then[key].results[name].median, after=summary.median,
                  ci_before=then[key].results[name].ci95, ci_after=summary.ci95)
        for line in after.lines
        if (key := (line.program, line.place)) in then
        for name, summary in line.results.items()
        if summary and summary.median > 0 and then[key].results.get(name)
        and then[key].results[name].median > 0)
    both = [row for row in rows if row.ci_before and row.ci_after]
    return Medians(rows=rows, within_near=sum(1 for row in rows if within(row.change, rules.near)),
                   within_far=sum(1 for row in rows if within(row.change, rules.far)),
                   apart=tuple(row for row in rows if not within(row.change, rules.far)),
                   with_intervals=len(both),
                   inside_each_other=sum(1 for row in both if inside(row.after, row.ci_before)
                                         and inside(row.before, row.ci_after)),
                   median_change=median(row.change for row in rows) if rows else None)


def against(derived, record, earlier, before, rules, name=None):
    """An earlier record set beside this one: verdict by verdict, the
    ratios side by side, and where the processors are the same kind, the
    medians."""
    rows = compare(before, derived)
    ratios = sorted(row.width_after / row.width_before for row in rows
                    if row.width_after and row.width_before)
    changes = [row.change for row in rows if row.change]
    same = same_processor(earlier.machine.get("cpu"), record.machine.get("cpu"))
    steps_near = [row for row in rows if row.step and row.change and within(row.change, rules.near)]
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
        steps_near=len(steps_near),
        steps_near_agree=sum(1 for row in steps_near if not row.changed),
        reversed=tuple(row for row in rows if OPPOSITE.get(row.before) is row.after),
        medians=medians_against(before, derived, rules) if same else None)


def compare(old, new):
    """Two analyses of the same questions, an older record's and a newer
    one's: per verdict (a step's line, a comparison in a build), both
    verdicts after correction, whether it changed, and the intervals'
    widths relative to their medians."""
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
        return (ratio.ci95[1] - ratio.ci95[0]) / ratio.median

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
                               width_after=width(now), ratio_before=then.median,
                               ratio_after=now.median, step=step))
    return tuple(rows)
