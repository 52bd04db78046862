"""The ladder's steps: what each step adds to each line, in ms and as the
ratio of its build over the one below, paired by round, corrected by Holm
over the step's lines (a family), and tallied per kind of line."""
from dataclasses import dataclass, replace
from typing import Mapping, Optional

from .blocks import by_round, paired_by_round
from .schema import optional
from .statistics import Ratio, correct
from .timed_lines import by_kind
from .verdicts import Verdict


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


@dataclass(frozen=True)
class StepRow:
    program: str
    place: int
    name: str
    below_ms: float
    ms: float
    added_ms: Optional[float]
    ratio: Optional[Ratio]


@dataclass(frozen=True)
class Step:
    """A step of the ladder (analysis.step_costs); tally per kind of line
    (append, loop, copy), None where no line of the kind has a ratio."""
    configuration: str
    below: str
    adds: str
    lines: tuple[StepRow, ...]
    tally: Mapping[str, Optional[Tally]] = optional()


def tally(rows):
    """A step's effect on some lines: the range of ratios, and how many of
    them say each verdict after Holm's correction."""
    ratios = [row.ratio for row in rows if row.ratio]
    if not ratios:
        return None
    said = [r.said for r in ratios]
    return Tally(low=min(r.median for r in ratios), high=max(r.median for r in ratios),
                 faster=said.count(Verdict.FASTER), slower=said.count(Verdict.SLOWER),
                 faster_withheld=said.count(Verdict.FASTER_WITHHELD),
                 slower_withheld=said.count(Verdict.SLOWER_WITHHELD),
                 same=said.count(Verdict.SAME), undecided=said.count(Verdict.UNDECIDED),
                 too_few_runs=said.count(Verdict.TOO_FEW_RUNS), bounds=ratios[0].bounds)


def step_costs(lines, values, steps, rules):
    """Per step: what it adds to each line, in ms (the median of the
    differences, paired by round as the ratio is) and as the paired ratio of
    the rounds, corrected by Holm over the step's lines."""
    costs = []
    for configuration, below, adds in steps:
        rows = []
        for line in lines:
            program, place = line.program, line.place
            if not {configuration, below} <= set(line.results):
                continue  # a build that did not time this program
            ratio = paired_by_round(by_round(values[configuration][program], place),
                                    by_round(values[below][program], place), rules)
            rows.append(StepRow(program=program, place=place, name=line.name,
                                below_ms=line.results[below].median,
                                ms=line.results[configuration].median,
                                added_ms=ratio.difference if ratio else None, ratio=ratio))
        rows = [replace(row, ratio=ratio)
                for row, ratio in zip(rows, correct([row.ratio for row in rows], rules))]
        costs.append(Step(configuration=configuration, below=below, adds=adds, lines=tuple(rows),
                          tally={kind: tally(found) for kind, found in by_kind(rows).items()}))
    return tuple(costs)
