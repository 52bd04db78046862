"""Loop forms and append runs against each other: the two lines' ratio,
run by run (both ran in the same process), with the layout as the unit
(over_layouts): where a build runs one layout a round, the rounds that
repeat a layout are one unit; where it runs every layout, the rounds'
levels with its layouts' spread, and each layout's own ratio over the
rounds. A configuration's comparisons are a family for Holm's correction
and for their layouts' intervals, and so are their layout tests: where a
build ran every layout, the additive fit's F test of the per-run ratios,
rounds as blocks, says whether the layouts differ in how much, at the
figures' own tick."""
from dataclasses import dataclass
from typing import Mapping, Optional

from . import blocks
from .blocks import Test
from .over_layouts import OverLayouts, decide, over_layouts, ratio_side
from ..base.statistics import correct, correct_tests
from ..base.verdicts import Verdict


@dataclass(frozen=True)
class Comparison:
    """Two lines against each other per configuration (analysis.comparisons),
    and where a build ran every layout, whether its layouts differ in the
    ratio."""
    program: str
    place: int
    other: int
    question: str
    results: Mapping[str, Optional[OverLayouts]]
    layout_tests: Mapping[str, Test]


@dataclass(frozen=True)
class Dependence:
    """On how many of a build's loop-form comparisons the winner changes with the layout."""
    configuration: str
    depends: int
    comparisons: int
    questions: tuple = ()   # the comparisons whose winner changes


def layout_test(side):
    """The F test that a ratio's layouts do not differ, rounds as blocks,
    the residual spread at least its figures' ticks'."""
    offsets = list(side.effects)
    rounds = sorted(side.levels)
    rows = [[side.cells.get((r, offset)) for offset in offsets] for r in rounds]
    rows = [row for row in rows if sum(value is not None for value in row) >= 2]
    return blocks.layout_test(rows, floor_sd=side.tick_floor)


def comparisons(values, compared, every_layout, rules):
    """Per comparison and configuration: the ratio of the two lines with
    the layout as the unit, corrected by Holm over a configuration's
    comparisons and its layouts decided at that family's level; for the
    builds of every_layout the F test of their layouts, corrected likewise."""
    results, tests = {}, {}
    for n, (program, place, other, _) in enumerate(compared):
        for name in values:
            side = ratio_side(values[name][program], place, other)
            results[(n, name)] = side and over_layouts(side, None, rules)
            if side and name in every_layout and side.effects is not None:
                tests[(n, name)] = layout_test(side)
    for name in values:  # a configuration's comparisons are a family
        keys = [(n, name) for n in range(len(compared))]
        for key, found in zip(keys, decide(correct([results[key] for key in keys], rules),
                                           rules)):
            results[key] = found
        tested = [key for key in keys if key in tests]
        for key, test in zip(tested, correct_tests([tests[key] for key in tested],
                                                    lambda test: Verdict.LAYOUTS_DIFFER,
                                                    rules.alpha)):
            tests[key] = test
    return tuple(Comparison(program=program, place=place, other=other, question=question,
                            results={name: results[(n, name)] for name in values},
                            layout_tests={name: tests[(n, name)] for name in values
                                          if (n, name) in tests})
                 for n, (program, place, other, question) in enumerate(compared))


def dependence(compared, every_layout):
    """Per build that ran every layout: on how many loop-form comparisons
    the winner changes with the layout."""
    found = []
    for name in every_layout:
        tests = [(c.question, c.results[name]) for c in compared
                 if c.program == "loopbench" and name in c.layout_tests and c.results.get(name)]
        if tests:
            differ = tuple(question for question, ratio in tests
                           if ratio.said is Verdict.DEPENDS_ON_THE_LAYOUT)
            found.append(Dependence(configuration=name, comparisons=len(tests),
                                    depends=len(differ), questions=differ))
    return tuple(found)
