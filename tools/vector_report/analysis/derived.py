"""Everything analysis derives from one record, as one frozen typed value,
`Derived`, gathered from the studies, each of which holds its own types
beside the code that makes them:

    lines        the counted figures, each line's summary, the facts, growth
    steps        the ladder's steps
    comparisons  the loop forms and append runs against each other
    layouts      where the code sits, the lesson's pair
    control      the aligned control
    goals        a full run's goals, the second stage's plan
    against      earlier records beside this one
    host         what the host did, each attempt judged (judging)
    readings     the lines' clock readings checked against their printed
                 milliseconds, and what the figures take from them
    noise        the machine's noise, chance, what the design can detect
    crosscheck   the Google Benchmark cross-check
    axes         where the charts' axes run and are marked
    planned      the plan of the rounds, and what it should decide
    guards       the guards on the intervals' assumptions
    headlines    what the page cites first: the findings, what stayed
                 undecided, the run's limits (properties of Derived)

The writers (report.md and its pages, the README's block and the
handout, the charts, measurements.json) read these fields and only format
them: what a page decides (which line a finding cites, which lines a step
changes, where a p is at its floor) is a property of the derived values. The kinds of finding a
writer names, it reaches through headlines, imported from here, so that a
writer reaches the derived values through this module alone."""
from dataclasses import dataclass, field
from typing import Mapping, Optional

from . import headlines
from .against import Against
from .crossing import Residue
from .comparisons import Comparison, Dependence
from .control import AlignedProof, Control
from .crosscheck import CrossCheck, FloorSummary
from .goals import Goal
from .host import Host
from ..record.judging import Judgement
from .layouts import CrossingShare, Pair, Placed, Stack
from .axes import Axis
from .lines import Facts, FaultCost, Growth, Line, Value
from .noise import Chance, Design, Noise
from .planned import PlanView
from .readings import Readings
from ..base.policy import Analysis
from .guards import Guards
from .steps import Step
from ..base.schema import optional

__all__ = ["Derived", "Growth", "headlines"]  # what the writers name


@dataclass(frozen=True)
class Derived:
    """Everything the writers show, derived from one record under one policy."""
    policy: Analysis  # the rules it was derived with, which the page words
    interval: str
    warm_up_rounds: int
    classification: tuple[Judgement, ...]
    host: Host
    lines: tuple[Line, ...]
    steps: tuple[Step, ...]
    comparisons: tuple[Comparison, ...]
    placement: tuple[Placed, ...]
    placement_residues: Mapping[str, Residue]
    placement_stack: Mapping[str, Stack]
    crossing_shares: Mapping[str, CrossingShare]  # per build that ran every layout, where any
    floors: Mapping[str, FloorSummary]
    benchmark_rounds: Mapping[str, tuple]
    facts: Facts
    values: Mapping[str, Mapping[str, tuple[Value, ...]]]
    cross_check: Optional[CrossCheck]
    noise: Noise
    chance: Optional[Chance]
    design: Design
    growth: Mapping[str, Growth]
    pair: Optional[Pair]
    goals: tuple[Goal, ...]
    controls: tuple[Control, ...]
    dependence: tuple[Dependence, ...]
    aligned_proof: tuple[AlignedProof, ...]
    first_touch_ms: Optional[float]  # the featured build's second append run less its third
    copy_measurable: tuple  # the steps that change the copy measurably after Holm
    plan: Optional[PlanView] = None  # the rounds' plan and what it should decide
    guards: Optional[Guards] = None  # the intervals' assumptions checked
    against: tuple[Against, ...] = ()  # earlier records beside this one, where given
    goals_held_to: Optional[str] = None  # the date of the earlier run the goals' widths are held to
    # the cost of one page fault from the timed rounds, which the growth's split is made at
    fault_cost: Optional[FaultCost] = None
    # the charts' axes, by chart (axes.chart_axes): the ladder's forests one
    # scale for all their panels, each layout chart its own
    chart_axes: Mapping[str, Axis] = field(default_factory=dict)
    # the clock readings checked against the printed milliseconds; None
    # where no attempt has them (then every figure is as printed)
    readings: Optional[Readings] = optional()

    @property
    def findings(self):
        """The findings report.md cites first (headlines.findings)."""
        return headlines.findings(self)

    @property
    def undecided(self):
        """Of the run's worded ratios, how many cannot tell, and why."""
        return headlines.undecided(self)

    @property
    def limits(self):
        """What bounds the run's figures (headlines.limits)."""
        return headlines.limits(self)

    def line(self, timed):
        """A timed line's figures, by its entry in timed_lines."""
        return next(line for line in self.lines
                    if (line.program, line.place) == (timed.program, timed.place))

    def step(self, configuration, below=None):
        return next((step for step in self.steps if step.configuration == configuration
                     and below in (None, step.below)), None)

    def comparison(self, program, place, other):
        return next((c for c in self.comparisons
                     if (c.program, c.place, c.other) == (program, place, other)), None)

