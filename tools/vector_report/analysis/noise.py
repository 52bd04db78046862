"""How sure the figures are: the machine's load and clock policy and the
wide intervals; how many verdicts there are and what chance and Holm's
correction make of them; and what the block design can detect at best."""
from dataclasses import dataclass, replace
from statistics import median
from typing import Optional

from .crossing import smallest_p
from ..base.schema import optional
from ..base.statistics import least_rounds_for_interval
from ..base.verdicts import MEASURABLE


@dataclass(frozen=True)
class Load:
    moment: str
    load: float


@dataclass(frozen=True)
class Wide:
    width: float
    program: str
    name: str
    configuration: str


@dataclass(frozen=True)
class Noise:
    """The machine's load and clock policy, and the wide intervals (analysis.noise)."""
    loads: tuple[Load, ...]
    cores: int
    busy: int
    governor: Optional[str]
    wide_share: float
    wide: tuple[Wide, ...]
    widest: tuple[Wide, ...]   # the widest of them, as many as the page names
    intervals: int


@dataclass(frozen=True)
class Chance:
    """How many verdicts, and what chance and Holm make of them (analysis.chance)."""
    verdicts: int
    by_chance: float
    measurable: int
    kept: int
    largest_family: int
    alpha: float
    first_threshold: float      # Holm's first threshold in the largest family, alpha/m
    threshold_for_all: float    # the threshold were all verdicts one family
    reach_chance: float = 0.0   # the chance at which a verdict's reach is told (statistics.reach)


@dataclass(frozen=True)
class CrossingFloor:
    crossing: int
    layouts: int
    p: float


@dataclass(frozen=True)
class Design:
    """What the block design can detect at best (analysis.design)."""
    alpha: float
    least_rounds_for_interval: int
    loop_lines: Optional[int] = optional()
    # the least p the exact crossing test can reach, by how many of a line's
    # layouts cross and how many it has (a line keeps only the layouts with
    # a clean figure, so lines differ in both)
    smallest_crossing_p: tuple[CrossingFloor, ...] = ()
    crossing_threshold: Optional[float] = optional()  # Holm's first over the loop lines
    crossing_can_pass: Optional[bool] = optional()    # whether some line's least p passes it
    # how often the layouts' 95% intervals held 1 in designs without effect
    # drawn from the run's own residuals: over the goal builds' loop lines
    coverage_median: Optional[float] = optional()
    coverage_least: Optional[float] = optional()
    coverage_lines: Optional[int] = optional()
    coverage_floor: Optional[float] = optional()  # below it, the level reached is published
    coverage_below: Optional[int] = optional()    # the lines below it


def noise(state, lines, rules):
    """What made the measurements less sure, as pyperf and nanobench warn: a
    loaded machine (before, between and after the rounds; busy above half
    the cores), a clock policy that varies the clock speed, and the
    intervals too wide for differences under about half their width."""
    before = state["before"]
    readings = ([Load(moment="before the runs", load=before["load_average"])]
                + [Load(moment=f"after round {load['round']}", load=load["load_average"])
                   for load in state["rounds"]])
    wide = []
    for line in lines:
        for name, result in line.results.items():
            if result.ci95 and result.geometric_mean > 0:
                width = (result.ci95[1] - result.ci95[0]) / result.geometric_mean
                if width > rules.wide_interval:
                    wide.append((width, line.program, line.name, name))
    return Noise(loads=tuple(readings), cores=before["cores"],
                 busy=sum(1 for reading in readings if reading.load > before["cores"] / 2),
                 governor=before["governor"], wide_share=rules.wide_interval,
                 wide=tuple(Wide(*found) for found in sorted(wide, reverse=True)),
                 widest=tuple(Wide(*found) for found in sorted(wide, reverse=True))[
                     :rules.wide_shown],
                 intervals=sum(1 for line in lines for r in line.results.values() if r.ci95))


def chance(costs, compared, rules):
    """The verdicts' count, how many chance alone would make measurable, how
    many Holm's correction kept, and the thresholds."""
    ratios = ([row.ratio for step in costs for row in step.lines]
              + [r.cited for comparison in compared for r in comparison.results.values() if r])
    ratios = [ratio for ratio in ratios if ratio is not None]
    if not ratios:
        return None
    largest = max(r.family for r in ratios)
    return Chance(
        verdicts=len(ratios), by_chance=rules.alpha * len(ratios),
        measurable=sum(1 for r in ratios if r.verdict in MEASURABLE),
        kept=sum(1 for r in ratios if r.holm_verdict in MEASURABLE),
        largest_family=largest, alpha=rules.alpha, first_threshold=rules.alpha / largest,
        threshold_for_all=rules.alpha / len(ratios), reach_chance=rules.reach_chance)


def design(placed, rules):
    """What the design can detect at best: the fewest values an interval
    needs, and the crossing test's smallest p against its family."""
    found = Design(alpha=rules.alpha,
                   least_rounds_for_interval=least_rounds_for_interval(rules.confidence))
    if not placed:
        return found
    loop_lines = sum(1 for e in placed
                     if (e.configuration, e.program) == (placed[0].configuration, "loopbench"))
    # by placement: two layouts at one placement place every loop alike
    splits = sorted({(len({l.code_offset % 64 for l in entry.layouts if l.crosses_64}),
                      len({l.code_offset % 64 for l in entry.layouts}))
                     for entry in placed if entry.program == "loopbench"})
    coverage = sorted(e.null.coverage for e in placed
                      if e.configuration in rules.goal_builds and e.program == "loopbench"
                      and e.null and e.null.coverage is not None)
    # by how many of the placements cross: the smallest p the exact test can reach
    floors = tuple(CrossingFloor(k, n, smallest_p(k, n)) for k, n in splits if 0 < k < n)
    threshold = rules.alpha / max(loop_lines, 1)
    return replace(found, loop_lines=loop_lines,
                   smallest_crossing_p=floors,
                   crossing_threshold=threshold,
                   crossing_can_pass=any(floor.p <= threshold for floor in floors),
                   coverage_median=median(coverage) if coverage else None,
                   coverage_least=coverage[0] if coverage else None,
                   coverage_lines=len(coverage), coverage_floor=rules.least_coverage,
                   coverage_below=sum(1 for share in coverage if share < rules.least_coverage))
