"""The ladder's steps: what each step adds to each line, in ms and as the
ratio of its build over the one below, with the layout as the unit
(over_layouts: the rounds paired, grouped where they share a layout),
corrected by Holm over the step's lines (a family), its layouts decided at
the family's level, and tallied per kind of line."""
from dataclasses import dataclass, replace
from math import exp, log
from statistics import median
from typing import Mapping, Optional

from .over_layouts import BY_LAYOUT, OverLayouts, decide, over_layouts, side_of
from ..base.schema import optional
from ..base.statistics import correct
from ..base.timed_lines import by_kind, of
from ..base.verdicts import CHANGED, GUARDED, WITHHELD, Verdict


@dataclass(frozen=True)
class Tally:
    """A step's ratios on some lines: their range, and how many say each
    verdict after Holm's correction."""
    low: float
    high: float
    faster: int
    slower: int
    faster_withheld: int
    slower_withheld: int
    same: int
    undecided: int
    too_few_runs: int
    bounds: tuple = ()        # the equivalence bounds "the same" was decided by
    depends: int = 0          # whose winner changes with the layout


@dataclass(frozen=True)
class StepRow:
    program: str
    place: int
    name: str
    below_ms: float
    ms: float
    added_ms: Optional[float]
    ratio: Optional[OverLayouts]
    # the two builds' figures over the rounds the ratio pairs (this, below),
    # geometric means as the ratio is one: their quotient is the ratio
    paired_ms: Optional[tuple] = optional()

    @property
    def short(self):
        """The line's short name."""
        return of(self.program, self.place).short


@dataclass(frozen=True)
class Step:
    """A step of the ladder (analysis.step_costs); tally per kind of line
    (append, loop, copy), None where no line of the kind has a ratio."""
    configuration: str
    below: str
    adds: str
    lines: tuple[StepRow, ...]
    tally: Mapping[str, Optional[Tally]] = optional()

    def saying(self, *verdicts):
        """Its lines whose ratio says one of these verdicts after the
        correction, the largest effect first."""
        return tuple(sorted((row for row in self.lines if row.ratio and row.ratio.said in verdicts),
                            key=lambda row: -abs(log(row.ratio.geometric_mean))))

    @property
    def changes(self):
        """The lines it makes faster or slower, over the layouts or in every one."""
        return self.saying(*CHANGED)

    @property
    def depends(self):
        """The lines whose winner changes with the layout, or that layouts
        decide in some and leave the others undecided."""
        return self.saying(*DEPENDS)

    @property
    def held_back(self):
        """The lines whose interval excludes 1 and the correction withholds."""
        return self.saying(*WITHHELD.values())

    @property
    def same(self):
        return self.saying(Verdict.SAME)

    @property
    def cant_tell(self):
        """The lines it cannot tell, for too few rounds, too wide an interval,
        or paired ratios in two clusters that disagree."""
        return self.saying(Verdict.TOO_FEW_RUNS, Verdict.UNDECIDED, Verdict.TWO_CLUSTERS)

    @property
    def too_few(self):
        return self.saying(Verdict.TOO_FEW_RUNS)

    @property
    def too_wide(self):
        return self.saying(Verdict.UNDECIDED)

    @property
    def two_clusters(self):
        return self.saying(Verdict.TWO_CLUSTERS)

    @property
    def faster(self):
        return self.saying(Verdict.FASTER, Verdict.FASTER_IN_EVERY_LAYOUT)

    @property
    def slower(self):
        return self.saying(Verdict.SLOWER, Verdict.SLOWER_IN_EVERY_LAYOUT)

    @property
    def depends_by_layout(self):
        """The least and greatest ratio by layout over the lines whose
        layouts disagree, None without any."""
        ends = [end for row in self.depends if row.ratio.span for end in row.ratio.span]
        return (min(ends), max(ends)) if ends else None

    @property
    def cited(self):
        """The line a finding cites: the one it changes most, else the one it
        moves most of those held back, of those the same, of the rest."""
        for found in (self.changes, self.held_back, self.depends, self.same, self.cant_tell):
            if found:
                return found[0]
        return None


# A step's line whose layouts disagree; and one decided: changed (CHANGED),
# or the same.
DEPENDS = tuple(v for v in BY_LAYOUT if v not in CHANGED)
DECIDED = CHANGED + (Verdict.SAME,)


def tally(rows):
    """A step's effect on some lines: the range of ratios, and how many of
    them say each verdict after Holm's correction."""
    ratios = [row.ratio for row in rows if row.ratio]
    if not ratios:
        return None
    said = [r.said for r in ratios]
    return Tally(low=min(r.geometric_mean for r in ratios), high=max(r.geometric_mean for r in ratios),
                 faster=said.count(Verdict.FASTER) + said.count(Verdict.FASTER_IN_EVERY_LAYOUT),
                 slower=said.count(Verdict.SLOWER) + said.count(Verdict.SLOWER_IN_EVERY_LAYOUT),
                 depends=sum(verdict in DEPENDS for verdict in said),
                 faster_withheld=said.count(Verdict.FASTER_WITHHELD),
                 slower_withheld=said.count(Verdict.SLOWER_WITHHELD),
                 same=said.count(Verdict.SAME),
                 undecided=sum(verdict in (Verdict.UNDECIDED,) + GUARDED for verdict in said),
                 too_few_runs=said.count(Verdict.TOO_FEW_RUNS), bounds=ratios[0].bounds)


def span(rows):
    """The least and greatest ratio of some rows, None without any."""
    medians = [row.ratio.geometric_mean for row in rows]
    return (min(medians), max(medians)) if medians else None


def step_costs(lines, values, steps, rules):
    """Per step: what it adds to each line, in ms (the median of the
    rounds' differences) and as the ratio of its build over the one below
    with the layout as the unit, corrected by Holm over the step's lines and
    its layouts decided at the family's level."""
    costs = []
    for configuration, below, adds in steps:
        rows = []
        for line in lines:
            program, place = line.program, line.place
            if not {configuration, below} <= set(line.results):
                continue  # a build that did not time this program
            these = side_of(values[configuration][program], place)
            those = side_of(values[below][program], place)
            common = sorted(set(these.levels) & set(those.levels))
            ratio = over_layouts(these, those, rules, difference=median(
                exp(these.levels[r]) - exp(those.levels[r]) for r in common) if common else None)
            rows.append(StepRow(program=program, place=place, name=line.name,
                                below_ms=line.results[below].geometric_mean,
                                ms=line.results[configuration].geometric_mean,
                                added_ms=ratio.difference if ratio else None, ratio=ratio,
                                paired_ms=ratio.sides if ratio else None))
        rows = [replace(row, ratio=ratio) for row, ratio in
                zip(rows, decide(correct([row.ratio for row in rows], rules), rules))]
        costs.append(Step(configuration=configuration, below=below, adds=adds, lines=tuple(rows),
                          tally={kind: tally(found) for kind, found in by_kind(rows).items()}))
    return tuple(costs)


