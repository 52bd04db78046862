"""Loop forms and append runs against each other: the two lines' ratio
paired by run (both ran in the same process) and, where a build ran every
layout every round, layout by layout, beside the ratio over all runs
(pooled_runs, which never gives a verdict). A configuration's comparisons
are a family for Holm's correction, their layout tests too.

Over the layouts the verdict is what the layouts' own intervals say of the
winner: the same side in every layout, one side in some and neither in the
rest, or faster in one and slower in another, which alone "depends on the
layout". The additive fit's F test says whether the layouts differ in how
much. Over the layouts the unit is the placement (where the loop starts
modulo 64): paddings that agree modulo 64 place every loop alike, so two
layouts at one placement are one value, their geometric mean; 8 paddings at
4 placements give 4 values, and a t interval over them (3 degrees of
freedom, so a wide one)."""
from dataclasses import dataclass, replace
from math import log, sqrt
from statistics import fmean, median
from typing import Mapping, Optional, Union

from . import blocks
from .blocks import Test
from .lines import Value, offsets_of
from ..base.schema import optional
from ..base.statistics import (decimals_of, LayoutRatio, Ratio, Reach, correct, correct_tests,
                               log_t, paired_ratio, verdict)
from ..base.verdicts import Verdict


@dataclass(frozen=True)
class AcrossLayouts:
    """A comparison with the layout as the unit (analysis.across_layouts)."""
    FAMILY_NOUN = "comparisons"  # what its Holm family counts, in words
    unit: str
    n: int
    pairs: int
    median: float
    ci95: Optional[tuple]
    verdict: Verdict                  # the layouts' median's, or TOO_FEW_PLACEMENTS
    p_value: float
    layouts: tuple[LayoutRatio, ...]
    layout_test: Test
    placements: int                   # distinct offsets modulo 64 among the layouts
    winner: Verdict                   # what the layouts' own intervals say (layouts_say)
    faster_in: int                    # layouts whose interval lies below 1
    slower_in: int                    # and above
    same_in: int                      # holding 1 within the equivalence bounds
    bounds: tuple = ()
    # the widest layout's interval, its farther end from its median as a
    # share of it: differences among the layouts finer than it go unseen
    widest_layout: Optional[float] = optional()
    holm_verdict: Optional[Verdict] = optional()
    family: Optional[int] = optional()
    withheld: Optional[Verdict] = optional()
    ratios: Optional[tuple] = optional()  # the layouts' medians
    reach: Optional[Reach] = optional()

    @property
    def said(self):
        """The comparison's verdict: who wins, layout by layout."""
        return self.winner

    @property
    def over_placements(self):
        """The verdict of the ratio over the placements, after the correction."""
        return self.holm_verdict or self.verdict

    @property
    def by_layout(self):
        """Its layouts' least and greatest ratio."""
        medians = [layout.median for layout in self.layouts]
        return (min(medians), max(medians)) if medians else None

    @property
    def too_few_in(self):
        """Layouts with too few runs for an interval of their own."""
        return sum(layout.verdict is Verdict.TOO_FEW_RUNS for layout in self.layouts)

    @property
    def undecided_in(self):
        """Layouts whose own interval holds 1 and reaches past a bound."""
        return sum(layout.verdict is Verdict.UNDECIDED for layout in self.layouts)

    @property
    def decimals(self):
        """The decimals its figures support: its layouts' least."""
        return min((layout.decimals for layout in self.layouts), default=decimals_of(None))


@dataclass(frozen=True)
class EveryLayout:
    """A comparison in a build that ran every layout every round: over all
    runs, and with the layout as the unit, which its verdict cites."""
    pooled_runs: Ratio
    across_layouts: AcrossLayouts

    @property
    def cited(self):
        return self.across_layouts


@dataclass(frozen=True)
class Comparison:
    """Two lines against each other per configuration (analysis.comparisons)."""
    program: str
    place: int
    other: int
    question: str
    results: Mapping[str, Union[EveryLayout, Ratio, None]]


@dataclass(frozen=True)
class Dependence:
    """On how many of a build's loop-form comparisons the winner changes with the layout."""
    configuration: str
    depends: int
    comparisons: int
    questions: tuple = ()   # the comparisons whose winner changes


def paired_columns(values, configuration, program, place, other, offset=None):
    """Two lines' values, run by run, where both have one: (these, those)."""
    pairs = [(run.ms[place], run.ms[other]) for run in values[configuration][program]
             if (offset is None or run.code_offset == offset)
             and None not in (run.ms[place], run.ms[other])]
    return [these for these, _ in pairs], [those for _, those in pairs]


def comparisons(values, compared, every_layout, rules):
    """Per comparison and configuration: the paired ratio of the two lines,
    and for the builds of every_layout the ratio with the layout as the unit
    beside the one over all runs (pooled_runs); corrected by Holm over a
    configuration's comparisons, and their layout tests likewise."""
    results = {}  # (comparison, configuration): its result before the correction
    for n, (program, place, other, _) in enumerate(compared):
        for name in values:
            pooled = paired_ratio(*paired_columns(values, name, program, place, other),
                                  rules)
            results[(n, name)] = (
                EveryLayout(pooled_runs=pooled,
                            across_layouts=across_layouts(values, name, program, place, other,
                                                          rules))
                if name in every_layout and pooled else pooled)
    for name in values:  # a configuration's comparisons are a family
        keys = [(n, name) for n in range(len(compared))]
        cited = correct([results[key] and results[key].cited for key in keys], rules)
        across = [(key, found) for key, found in zip(keys, cited)
                  if isinstance(results[key], EveryLayout)]
        tests = correct_tests([found.layout_test for _, found in across],
                              lambda test: Verdict.LAYOUTS_DIFFER, rules.alpha)
        for key, found in zip(keys, cited):
            if not isinstance(results[key], EveryLayout):
                results[key] = found
        for (key, found), test in zip(across, tests):
            results[key] = replace(results[key],
                                   across_layouts=replace(found, layout_test=test))
    return tuple(Comparison(program=program, place=place, other=other, question=question,
                            results={name: results[(n, name)] for name in values})
                 for n, (program, place, other, question) in enumerate(compared))


def layouts_say(layouts):
    """Who wins, from each layout's own interval: DEPENDS_ON_THE_LAYOUT only
    where one layout's lies wholly below 1 and another's wholly above."""
    said = [layout.verdict for layout in layouts]
    faster, slower = said.count(Verdict.FASTER), said.count(Verdict.SLOWER)
    if faster and slower:
        return Verdict.DEPENDS_ON_THE_LAYOUT
    if faster or slower:
        every = (faster or slower) == len(said)
        return ((Verdict.FASTER_IN_EVERY_LAYOUT if every else Verdict.FASTER_IN_SOME_LAYOUTS)
                if faster else
                (Verdict.SLOWER_IN_EVERY_LAYOUT if every else Verdict.SLOWER_IN_SOME_LAYOUTS))
    if not said or Verdict.TOO_FEW_RUNS in said:
        return Verdict.TOO_FEW_RUNS
    return Verdict.SAME if all(found is Verdict.SAME for found in said) else Verdict.UNDECIDED


def across_layouts(values, name, program, place, other, rules):
    """The comparison in each layout (paired by run) and what their
    intervals say of the winner; over the layouts, the placements' ratios
    (each the geometric mean of its layouts'), with their t interval and p
    where there are at least 3; and the F test of the per-run ratios, rounds
    as blocks, for whether the layouts differ."""
    layouts, ratio_runs = [], []
    for offset in offsets_of(values, name):
        ratio = paired_ratio(*paired_columns(values, name, program, place, other, offset),
                             rules)
        if ratio:
            layouts.append(LayoutRatio(**vars(ratio), code_offset=offset))
    for run in values[name][program]:
        if None not in (run.ms[place], run.ms[other]) and run.ms[other] > 0:
            ratio_runs.append(Value(round=run.round, code_offset=run.code_offset,
                                    ms=(run.ms[place] / run.ms[other],)))
    medians = [layout.median for layout in layouts]
    by_placement = {}
    for layout in layouts:
        by_placement.setdefault(layout.code_offset % 64, []).append(log(layout.median))
    placed = [fmean(logs) for logs in by_placement.values()]
    # each placement's value is known no better than its pairs' ticks allow
    floor = sqrt(fmean((layout.spread_floor or 0.0) ** 2 / layout.pairs
                       for layout in layouts)) if layouts else 0.0
    over = log_t(placed, rules.confidence, floor) if placed else None
    ci95 = over and over.ratio_ci
    _, rows = blocks.grid(ratio_runs, 0, [layout.code_offset for layout in layouts],
                          rules.every_figure)
    said = [layout.verdict for layout in layouts]
    return AcrossLayouts(unit="placement", n=len(layouts), pairs=len(placed),
                         median=over.ratio if over else median(medians), ci95=ci95,
                         verdict=(verdict(ci95, rules.equivalence) if ci95
                                  else Verdict.TOO_FEW_PLACEMENTS),
                         p_value=over.p_value if over else 1.0, layouts=tuple(layouts),
                         layout_test=blocks.layout_test(rows),
                         placements=len(placed),
                         winner=layouts_say(layouts), faster_in=said.count(Verdict.FASTER),
                         slower_in=said.count(Verdict.SLOWER),
                         same_in=said.count(Verdict.SAME), bounds=rules.equivalence,
                         widest_layout=max((max(layout.median / layout.ci95[0],
                                                layout.ci95[1] / layout.median) - 1
                                            for layout in layouts if layout.ci95), default=None),
                         ratios=tuple(medians))


def dependence(compared, every_layout):
    """Per build that ran every layout: on how many loop-form comparisons
    the winner changes with the layout."""
    found = []
    for name in every_layout:
        tests = [(c.question, c.results[name].cited) for c in compared
                 if c.program == "loopbench" and isinstance(c.results.get(name), EveryLayout)]
        if tests:
            differ = tuple(question for question, across in tests
                           if across.winner is Verdict.DEPENDS_ON_THE_LAYOUT)
            found.append(Dependence(configuration=name, comparisons=len(tests),
                                    depends=len(differ), questions=differ))
    return tuple(found)
