"""What report.md cites first, decided from the derived record: one finding
a row, each a ratio with its interval, its n and its verdict, and the
anchor it is cited by; what stayed undecided over the run, and why; and
the limits of the run. Derived.findings, .undecided and .limits call these,
so that the page only formats them."""
from dataclasses import dataclass
from typing import Optional

from ..base.configurations import FEATURED
from ..base.statistics import TICK_MS
from ..base.timed_lines import AFTER_CLEAR, GROWING, LOOPBENCH, RESERVED, of
from ..base.verdicts import WITHHELD, Verdict

# What a finding is, and so the section that shows it.
STEP, COMPARISON, CROSSING, CONTROL = ("step", "comparison", "crossing", "control")

# The append runs a finding cites, first over second.
APPEND_FINDINGS = ((GROWING, RESERVED), (RESERVED, AFTER_CLEAR))


@dataclass(frozen=True)
class Finding:
    """One row of the findings: what it compares and the figure that says it."""
    anchor: str                       # its id on the page, to cite it by
    kind: str                         # STEP, COMPARISON, CROSSING or CONTROL
    configuration: str
    subject: str                      # a step's addition, a comparison's question
    below: Optional[str] = None       # a step's build below
    line: Optional[str] = None        # the timed line it cites, by its short name
    ratio: Optional[float] = None
    ci: Optional[tuple] = None
    n: Optional[int] = None
    unit: str = "rounds"              # what n counts
    said: Optional[Verdict] = None
    p_value: Optional[float] = None
    p_floor: Optional[float] = None   # the least p its exact test can give, where p is at it
    # its layouts' least and greatest ratio, each alone or (ratio, interval)
    by_layout: Optional[tuple] = None
    of: Optional[tuple] = None        # (k, n): on k of n lines or comparisons


def short(program, place):
    return of(program, place).short


def step_finding(step):
    row = step.cited
    if row is None:
        return None
    ratio = row.ratio
    return Finding(anchor=f"{step.configuration}-over-{step.below}", kind=STEP,
                   configuration=step.configuration, below=step.below, subject=step.adds,
                   line=short(row.program, row.place), ratio=ratio.geometric_mean, ci=ratio.ci95,
                   n=ratio.layouts or ratio.pairs, unit="layouts",
                   said=ratio.said,
                   p_value=ratio.p_value if ratio.ci95 else None,
                   of=(len(step.changes), sum(1 for line in step.lines if line.ratio)))


def comparison_finding(comparison, name):
    found = comparison.results.get(name)
    if found is None:
        return None
    return Finding(anchor=f"{name}-{comparison.question.replace(' ', '-')}", kind=COMPARISON,
                   configuration=name, subject=comparison.question, ratio=found.geometric_mean,
                   ci=found.ci95, n=found.layouts or found.pairs,
                   unit="layouts",
                   said=found.said, p_value=found.p_value if found.ci95 else None,
                   by_layout=found.span)


def crossing_finding(name, residue, share):
    if residue is None or residue.ratio is None:
        return None
    return Finding(anchor=f"{name}-crossing", kind=CROSSING, configuration=name,
                   subject="crossing a 64-byte line",
                   ratio=residue.ratio,
                   n=share.lines if share else None,
                   unit="loop lines", said=residue.said, p_value=residue.p_value,
                   p_floor=residue.smallest_p if residue.at_floor else None)


def control_finding(control, placed):
    spans = [entry.effect_span for entry in placed
             if (entry.configuration, entry.program) == (control.configuration, LOOPBENCH)
             and entry.effect_span]
    beyond = control.lines - len(control.plain_within)
    said = (Verdict.KEEPS if control.keeps else
            Verdict.REMOVES if beyond and len(control.removes) == beyond else
            Verdict.INCONCLUSIVE)
    low = min(spans, key=lambda found: found.low) if spans else None
    high = max(spans, key=lambda found: found.high) if spans else None
    return Finding(anchor=f"{control.configuration}-control", kind=CONTROL,
                   configuration=control.configuration, below=control.plain,
                   subject="loop heads aligned", said=said,
                   by_layout=(((low.low, low.low_ci), (high.high, high.high_ci))
                              if spans else None),
                   of=(len(control.removes), beyond))


def findings(derived):
    """Every finding of the record, in the page's order: the ladder's steps,
    the featured build's append runs, then where the code sits."""
    found = [step_finding(step) for step in derived.steps]
    for first, second in APPEND_FINDINGS:
        comparison = derived.comparison(first.program, first.place, second.place)
        if comparison:
            found.append(comparison_finding(comparison, FEATURED))
    for control in derived.controls:
        found.append(crossing_finding(control.plain, derived.placement_residues.get(control.plain),
                                      derived.crossing_shares.get(control.plain)))
        found.append(control_finding(control, derived.placement))
    # which loop form wins by layout is counted in the page's placement
    # table, build by build, not a finding of its own
    return tuple(finding for finding in found if finding)


@dataclass(frozen=True)
class Undecided:
    """Of the run's worded ratios (each step's lines, each comparison), how
    many cannot tell, and why; and how many the correction held back."""
    ratios: int
    too_few: int       # too few clean rounds (or placements) for an interval
    too_wide: int      # an interval that holds 1 and reaches past a bound
    held_back: int
    two_clusters: int = 0  # paired ratios in two clusters that disagree
    depends: int = 0       # whose layouts, one by one, disagree


def worded(derived):
    """The verdict of every ratio the page words: each step's lines', each
    comparison's."""
    said = [row.ratio.said for step in derived.steps for row in step.lines if row.ratio]
    for comparison in derived.comparisons:
        for found in comparison.results.values():
            if found is not None:
                said.append(found.said)
    return said


def undecided(derived):
    said = worded(derived)
    return Undecided(ratios=len(said),
                     too_few=sum(v in (Verdict.TOO_FEW_RUNS,)
                                 for v in said),
                     too_wide=sum(v is Verdict.UNDECIDED for v in said),
                     held_back=sum(v in WITHHELD.values() for v in said),
                     depends=sum(v is Verdict.DEPENDS_ON_THE_LAYOUT for v in said),
                     two_clusters=sum(v is Verdict.TWO_CLUSTERS for v in said))


@dataclass(frozen=True)
class Limits:
    """What bounds the run's figures: its rounds, the tick against its
    shortest figure, the clean share."""
    rounds: int
    least_values: int                 # the fewest values an interval is made from
    too_few: int                      # ratios with fewer
    shortest_ms: Optional[float]      # the least figure of any line and build
    shortest_ci: Optional[tuple]      # and its interval
    shortest_line: Optional[str]
    shortest_build: Optional[str]
    tick_ms: float
    clean_share: Optional[float]
    virtual: bool                     # a guest whose frequency governor cannot be read


def limits(derived):
    figures = [(result.geometric_mean, line, name, result.ci95) for line in derived.lines
               for name, result in line.results.items() if result.geometric_mean > 0]
    least = min(figures, key=lambda found: found[0], default=None)
    return Limits(rounds=derived.facts.rounds,
                  least_values=derived.design.least_rounds_for_interval,
                  too_few=undecided(derived).too_few,
                  shortest_ms=least and least[0], shortest_ci=least and least[3],
                  shortest_line=least and short(least[1].program, least[1].place),
                  shortest_build=least and least[2], tick_ms=TICK_MS,
                  clean_share=derived.host.clean_share,
                  virtual=derived.noise.governor is None)
