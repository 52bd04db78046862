"""Where the code sits: per loop line of the builds that ran every layout
every round, where its loop sits in each layout, each layout's effect with
the round taken out, the tests of the layouts and of crossing a 64-byte
line, the variance shares; once per build whether crossing explains the
layouts' effects and whether the stack's start does; and the lesson's pair
of layouts."""
from dataclasses import dataclass, replace
from math import sqrt, tanh
from statistics import fmean
from typing import Mapping, Optional

from scipy import stats

from math import log

from . import blocks, coverage, crossing as placements
from .blocks import LayoutEffect, NullCheck, Test, Variance, paired_by_round
from .crossing import CrossingTest, PlacementTest
from ..base.additive import parts
from ..base.configurations import EVERY_LAYOUT
from .lines import offsets_of
from .over_layouts import side_of
from ..base.schema import optional
from ..base.statistics import Ratio, Summary, correct_tests, summary
from ..base.timed_lines import PROGRAMS, of
from ..base.verdicts import Verdict


@dataclass(frozen=True)
class LayoutPlace:
    code_offset: int
    loop_offset_mod_64: int
    crosses_64: bool
    loop_bytes: int
    lines_64: int


@dataclass(frozen=True)
class Span:
    """The least and greatest of some figures, each with its interval where
    it has one (so that a page renders each as it does beside it)."""
    low: float
    high: float
    low_ci: Optional[tuple] = optional()
    high_ci: Optional[tuple] = optional()

    @property
    def ends(self):
        return ((self.low, self.low_ci), (self.high, self.high_ci))


@dataclass(frozen=True)
class Placed:
    """A loop line in a build that ran every layout (analysis.placement)."""
    program: str
    place: int
    name: str
    configuration: str
    layouts: tuple[LayoutPlace, ...]
    rounds: int
    layout_effects: tuple[LayoutEffect, ...]
    layout_test: Test
    variance: Optional[Variance]
    crossing_effect: CrossingTest
    removes_effect: bool
    null: Optional[NullCheck]
    control: Verdict
    effect_span: Optional[Span] = optional()  # the least and greatest layout effect
    missing: Optional[tuple] = optional()  # per layout, its empty cells among the rounds kept
    absent: tuple = ()  # the layouts left out, without any clean figure of the line
    # What decided the control (analysis.control_verdict): for KEEPS the
    # layout and its family-level interval wholly outside the bounds; for
    # INCONCLUSIVE why, and where an interval straddles a bound, which.
    control_because: Optional[Verdict] = optional()
    control_layout: Optional[int] = optional()
    control_interval: Optional[tuple] = optional()
    control_level: Optional[float] = optional()
    spreads: Optional[blocks.Spreads] = optional()  # whether the layouts' spreads are alike
    # does where the loop starts matter: its placements against the layouts
    # at one placement; and how many parts sharing no round its rounds fall
    # in (its effects are then each part's own, and no placement is tested)
    placement_test: Optional[PlacementTest] = optional()
    parts: int = 1
    # an aligned build's line: the layout × build interaction with its plain
    # build's same line (control.interaction)
    interaction: Optional[Test] = optional()


@dataclass(frozen=True)
class StackModulus:
    modulus: int = optional()
    verdict: Optional[Verdict] = optional()  # ONE_STACK_START: every run started at `at`
    at: Optional[int] = optional()
    rho: Optional[float] = optional()
    p_value: Optional[float] = optional()
    # The |rho| that a test over as many runs finds at alpha with the
    # reach's chance (Fisher's z, with Spearman's variance 1.06/(n-3)).
    could_find: Optional[float] = optional()


@dataclass(frozen=True)
class Stack:
    """The residuals against where the stack started (analysis.stack_test)."""
    verdict: Optional[Verdict] = optional()  # TOO_FEW_STACK_STARTS, with have the runs
    have: Optional[int] = optional()
    runs: Optional[int] = optional()
    method: Optional[str] = optional()
    mod_64: Optional[StackModulus] = optional()
    mod_4096: Optional[StackModulus] = optional()


@dataclass(frozen=True)
class CrossingShare:
    """How much of the layouts' effect crossing a 64-byte line explains in a
    build's loop lines (crossing_shares): of each line's layout share of the
    variance, the part between the crossing and the other layouts, its least
    and greatest over the lines with both kinds; and on the line the layouts
    move most, its slowest placement and the crossing placement that runs
    fastest, which crossing alone does not explain."""
    configuration: str
    lines: int
    low: float
    high: float
    line: str
    place: int                       # loopbench's line the layouts move most
    layout_share: float
    crossing_share: float
    slowest_at: int
    slowest: float
    slowest_crosses: bool
    fastest_crossing_at: Optional[int] = optional()
    fastest_crossing: Optional[float] = optional()
    # on that line, the crossing layouts' least and greatest effect, the
    # others', and the slowest layout's code offset
    crossing_span: Optional[Span] = optional()
    other_span: Optional[Span] = optional()
    slowest_layout: Optional[int] = optional()
    crossing_layouts: Optional[int] = optional()
    other_layouts: Optional[int] = optional()


@dataclass(frozen=True)
class PairBuild:
    crossing_ms: Summary
    within_ms: Summary
    ratio: Optional[Ratio]
    crosses: Mapping[str, bool]


@dataclass(frozen=True)
class Pair:
    """The lesson's two layouts, each build's figure in each (analysis.layout_pair)."""
    line: str
    crossing: int
    within: int
    builds: Mapping[str, PairBuild]


def placement(lines, values, code_placement, names, rules):
    """Per loop line and configuration of names (each ran every layout every
    round): where the line's per-element loop sits in each layout (read from
    that layout's binary), each layout's effect with the rounds taken out,
    Friedman's test of the layouts, the variance shares, and the crossing
    layouts' effect over the others'; the tests corrected by Holm over a
    configuration's lines of one program; the control's verdict is
    decided after (control.decide).
    code_placement[configuration][program][offset]: {main_address, loops}."""
    found = []
    for name in (name for name in names if name in code_placement):  # the binaries read
        every = offsets_of(values, name)
        for line in lines:
            program, place = line.program, line.place
            if not values[name][program]:
                continue  # a build that did not time this program
            # under the rule that keeps every clean figure, a layout without
            # any is named and left out, and the others make the design
            absent = tuple(offset for offset in every if rules.every_figure
                           and not any(run.code_offset == offset and run.ms[place]
                                       for run in values[name][program]))
            offsets = [offset for offset in every if offset not in absent]
            if len(offsets) < blocks.LEAST_LAYOUTS:
                offsets, absent = every, ()
            loops = [code_placement[name][program][str(offset)]["loops"][place]
                     for offset in offsets]
            if loops[0] is None:
                continue  # the copy: no loop of its own
            crossing = [loop["crosses_64"] for loop in loops]
            _, rows = blocks.grid(values[name][program], place, offsets, rules.every_figure)
            # the tick's rounding at the resolution the line's figures have
            tick = side_of(values[name][program], place)
            tick = tick.tick_floor if tick else 0.0
            effects = blocks.layout_effects(rows, offsets, crossing, rules, tick) if rows else ()
            medians = [e.effect.geometric_mean for e in effects]
            split = len(parts(tuple(tuple(value is not None for value in row) for row in rows),
                              tuple(range(len(offsets))))) if rows else 1
            logs = [log(m) for m in medians] if split == 1 else []
            found.append(Placed(
                program=program, place=place, name=line.name, configuration=name,
                layouts=tuple(LayoutPlace(code_offset=offset,
                                          loop_offset_mod_64=loop["offset_mod_64"],
                                          crosses_64=loop["crosses_64"], loop_bytes=loop["bytes"],
                                          lines_64=loop["lines_64"])
                              for offset, loop in zip(offsets, loops)),
                rounds=len(rows), layout_effects=effects,
                layout_test=blocks.layout_test(rows, tick),
                missing=blocks.missing(rows) if rows else None, absent=absent,
                variance=blocks.variance(rows, crossing) if rows else None,
                crossing_effect=(placements.crossing_effect(logs, crossing, offsets) if logs else
                                 CrossingTest(method="none", verdict=Verdict.LAYOUTS_IN_PARTS)),
                placement_test=(placements.placement_test(logs, offsets) if logs else
                                PlacementTest(method="none", verdict=Verdict.LAYOUTS_IN_PARTS)),
                parts=split,
                removes_effect=removes_effect(effects, rules.equivalence),
                null=null_checks(rows, offsets, crossing, rules, f"{name} {place}", tick),
                spreads=blocks.spreads(rows) if rows else None,
                control=Verdict.INCONCLUSIVE,  # decided below
                effect_span=span_of(effects)))
    for name in names:  # one family per configuration and program
        for program in PROGRAMS:
            family = [n for n, entry in enumerate(found)
                      if (entry.configuration, entry.program) == (name, program)]
            tests = correct_tests([found[n].layout_test for n in family],
                                  lambda test: Verdict.LAYOUTS_DIFFER, rules.alpha)
            crossings = correct_tests(
                [found[n].crossing_effect for n in family],
                lambda test: Verdict.CROSSING_SLOWER if test.geometric_mean > 1
                else Verdict.CROSSING_FASTER, rules.alpha)
            placed = correct_tests([found[n].placement_test for n in family],
                                   lambda test: Verdict.PLACEMENTS_DIFFER, rules.alpha)
            for n, test, crossing, placement in zip(family, tests, crossings, placed):
                found[n] = replace(found[n], layout_test=test, placement_test=placement,
                                   crossing_effect=cannot_pass(crossing, rules.alpha))
    return tuple(found)


def null_checks(rows, offsets, crossing, rules, seed, floor_sd):
    """The design without any layout effect (blocks.null_checks), its
    coverage where the policy plants the effects found in designs made as
    this one ran (coverage.layout_coverage)."""
    found = blocks.null_checks(rows, crossing, rules, seed, floor_sd)
    if found is None or not rules.coverage_planted:
        return found
    share, error, least = coverage.layout_coverage(
        rows, lambda made: blocks.layout_effects(made, offsets, crossing, rules, floor_sd), rules,
        seed)
    return replace(found, coverage=share, coverage_se=error, least_layout_coverage=least)


def cannot_pass(test, alpha):
    """A crossing test the correction did not keep, marked CANNOT_PASS where
    even its least possible p lies above Holm's first threshold: then no
    effect, however large, could have passed, and its p says nothing."""
    if test.family is None or test.holm_verdict not in (Verdict.FOUND_WITHHELD,
                                                         Verdict.NOT_FOUND):
        return test
    threshold = alpha / test.family
    if test.smallest_p <= threshold:
        return test
    return replace(test, holm_verdict=Verdict.CANNOT_PASS, threshold=threshold)


def crossing_shares(placed, name):
    """CrossingShare of a build's loopbench loop lines, or None where no
    line has both crossing and other layouts."""
    entries = [entry for entry in placed
               if (entry.configuration, entry.program) == (name, "loopbench") and entry.variance
               and entry.variance.layout > 0 and entry.layout_effects
               and blocks.both_kinds([layout.crosses_64 for layout in entry.layouts])]
    if not entries:
        return None
    shares = [entry.variance.crossing / entry.variance.layout for entry in entries]
    most = max(entries, key=lambda entry: entry.variance.layout)
    where = {layout.code_offset: layout for layout in most.layouts}
    slowest = max(most.layout_effects, key=lambda found: found.effect.geometric_mean)
    crossing = [found for found in most.layout_effects if found.crosses_64]
    others = [found for found in most.layout_effects if not found.crosses_64]
    fastest = min(crossing, key=lambda found: found.effect.geometric_mean) if crossing else None
    return CrossingShare(
        configuration=name, lines=len(entries), low=min(shares), high=max(shares),
        line=most.name, place=most.place, layout_share=most.variance.layout,
        crossing_share=most.variance.crossing,
        slowest_at=where[slowest.code_offset].loop_offset_mod_64,
        slowest=slowest.effect.geometric_mean, slowest_crosses=slowest.crosses_64,
        fastest_crossing_at=where[fastest.code_offset].loop_offset_mod_64 if fastest else None,
        fastest_crossing=fastest.effect.geometric_mean if fastest else None,
        crossing_span=span_of(crossing), other_span=span_of(others),
        slowest_layout=slowest.code_offset, crossing_layouts=len(crossing),
        other_layouts=len(others))


def span_of(effects):
    """The least and greatest of some layout effects with their intervals,
    None without any."""
    if not effects:
        return None
    low = min(effects, key=lambda found: found.effect.geometric_mean).effect
    high = max(effects, key=lambda found: found.effect.geometric_mean).effect
    return Span(low=low.geometric_mean, high=high.geometric_mean, low_ci=low.ci95, high_ci=high.ci95)


def removes_effect(effects, bounds):
    """Whether every layout's effect interval lies within the bounds."""
    low, high = bounds
    intervals = [found.effect.ci95 for found in effects]
    return bool(intervals) and all(ci and low <= ci[0] and ci[1] <= high for ci in intervals)


def residue_test(placed, values, name, rules):
    """Across a configuration's loop lines (loopbench's), whether crossing
    explains the placements' effects (crossing.residue_test), answered at
    alpha; lines whose rounds fall in parts sharing no round, or that left a
    layout out, take no part."""
    offsets, alpha = offsets_of(values, name), rules.alpha
    lines = [([log(found.effect.geometric_mean) for found in entry.layout_effects],
              [layout.crosses_64 for layout in entry.layouts])
             for entry in placed
             if (entry.configuration, entry.program) == (name, "loopbench") and not entry.absent
             and entry.parts == 1 and entry.layout_effects]
    found = placements.residue_test(lines, offsets)
    if found.p_value is None:
        return found
    return replace(found, explains=Verdict.MORE_THAN_CHANCE if found.p_value <= alpha
                   else Verdict.NO_MORE_THAN_CHANCE)


def rho_found(runs, rules):
    """The least |rho| Spearman's test over this many runs finds at the
    policy's alpha with the reach's chance."""
    normal = stats.norm.ppf
    z = normal(1 - rules.alpha / 2) + normal(rules.reach_chance)
    return float(tanh(z * sqrt(1.06 / (runs - 3)))) if runs > 3 else None


def stack_test(runs, values, placed, name, rules):
    """Whether what the rounds and layouts leave over follows where the
    stack started: per run, the mean over loopbench's loop lines of the
    two-way residual of log ms, against the stack's start modulo 64 and
    modulo 4096, by Spearman's rank correlation."""
    offsets = offsets_of(values, name)
    starts = {(run["round"], run["layout"]["code_offset"]): run["layout"].get("stack_start")
              for run in runs if (run["configuration"], run["program"]) == (name, "loopbench")}
    residuals = {}
    places = [entry.place for entry in placed
              if (entry.configuration, entry.program) == (name, "loopbench")]
    for place in places:
        rounds, rows = blocks.grid(values[name]["loopbench"], place, offsets, rules.every_figure)
        if not rows:
            continue  # no round with a clean figure in every layout
        for number, row in zip(rounds, blocks.residuals(rows)):
            for offset, residual in zip(offsets, row):
                if residual is not None:
                    residuals.setdefault((number, offset), []).append(residual)
    cells = [(fmean(found), starts[cell]) for cell, found in residuals.items()
             if starts.get(cell) is not None]
    if len(cells) < 3:
        return Stack(verdict=Verdict.TOO_FEW_STACK_STARTS, have=len(cells))
    moduli = {}
    for modulus in (64, 4096):
        positions = [start % modulus for _, start in cells]
        if len(set(positions)) == 1:
            moduli[modulus] = StackModulus(modulus=modulus, verdict=Verdict.ONE_STACK_START,
                                           at=positions[0])
            continue
        test = stats.spearmanr([r for r, _ in cells], positions)
        moduli[modulus] = StackModulus(modulus=modulus, rho=float(test.statistic),
                                       p_value=float(test.pvalue),
                                       could_find=rho_found(len(cells), rules))
    return Stack(runs=len(cells), method="Spearman's rank correlation", mod_64=moduli[64],
                 mod_4096=moduli[4096])


def layout_pair(values, pair, code_placement, rules):
    """For the lesson's pair of layouts (None: no pair), per build that ran
    both: the line's figure in each layout over the rounds, and the crossing
    layout's time over the other's, paired by round; with whether the line's
    loop crosses a 64-byte boundary there, read from that build's binary."""
    if not pair or pair.program is None:
        return None
    program, place = pair.program, pair.place
    builds = {}
    for name in (name for name in EVERY_LAYOUT if name in values):  # both layouts a round
        runs = values[name][program]
        each = {offset: {run.round: run.ms[place] for run in runs
                         if run.code_offset == offset and run.ms[place] is not None}
                for offset in (pair.crossing, pair.within)}
        if not all(each.values()):
            continue
        builds[name] = PairBuild(
            crossing_ms=summary(list(each[pair.crossing].values()), rules.confidence),
            within_ms=summary(list(each[pair.within].values()), rules.confidence),
            ratio=paired_by_round(each[pair.crossing], each[pair.within], rules),
            crosses={str(offset): code_placement[name][program][str(offset)]["loops"][place]
                     ["crosses_64"] for offset in (pair.crossing, pair.within)})
    return Pair(line=of(program, place).name, crossing=pair.crossing, within=pair.within,
                builds=builds)
