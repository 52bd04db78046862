"""A full run's goals, set before it in the policy, and the second stage's
plan: per goal line the widest layout interval (held to an earlier run's
where given), the control's verdict and the intervals' coverage; the
every-layout builds' rounds against the others'; and how many extra rounds
the second stage asks for, fixed once from the full rounds' spread."""
from dataclasses import dataclass
from math import ceil
from statistics import median
from typing import Optional

from . import blocks, host
from .configurations import ALIGNED
from .lines import counted, offsets_of
from .schema import optional
from .settings import FEW_FULL_ROUNDS, NO_GOAL_LINE, NO_INTERVAL, WIDEST, ExtraPlan
from .statistics import least_rounds_for_interval
from .timed_lines import of
from .verdicts import Verdict


@dataclass(frozen=True)
class Goal:
    """A full run's goals for one plain or aligned loop line (analysis.goals)."""
    configuration: str
    place: int
    name: str
    spread: Optional[float]
    widest_effect: Optional[float]
    control: Optional[Verdict]
    effect_met: bool
    # what decided the control (see Placed)
    control_because: Optional[Verdict] = optional()
    control_layout: Optional[int] = optional()
    control_interval: Optional[tuple] = optional()
    # the same line's widest layout interval in the earlier run it is held to
    widest_before: Optional[float] = optional()
    narrowed: Optional[float] = optional()  # the widest now over then
    # how often its layouts' nominal 95% intervals held 1 in designs without
    # effect drawn from the run's residuals (None: no such check ran), and
    # whether that reached the floor below which the level reached is read
    coverage: Optional[float] = optional()
    coverage_met: Optional[bool] = optional()


@dataclass(frozen=True)
class RoundsGoal:
    """The every-layout builds' rounds against the other builds' (analysis.
    rounds_goal): the fewest the former got, the most the latter got, and
    whether the former got at least `times` as many."""
    every_layout: int
    others: int
    times: int
    met: bool


def goals(placed, values, rules, earlier=()):
    """Per loop line of the policy's goal builds that ran every layout: the
    median over its layouts of the per-round spread of its figures (the log
    SD over the rounds, as a share), the widest half-width of a layout's
    effect interval (and the earlier run's, from its goals, where given,
    with now over then), the control's verdict, the intervals' coverage and
    whether it reaches the floor, and whether the interval's goal was met."""
    before = {(goal.configuration, goal.place): goal.widest_effect for goal in earlier}
    found = []
    for entry in placed:
        if entry.configuration not in rules.goal_builds or entry.program != "loopbench":
            continue
        by_layout = {}
        for run in values[entry.configuration]["loopbench"]:
            if run.ms[entry.place]:
                by_layout.setdefault(run.code_offset, []).append(run.ms[entry.place])
        spreads = [host.log_spread(ms) for ms in by_layout.values() if len(ms) >= 3]
        widths = [max(e.effect.ci95[1] - e.effect.median, e.effect.median - e.effect.ci95[0])
                  for e in entry.layout_effects if e.effect.ci95]
        spread = median(spreads) if spreads else None
        widest = max(widths) if widths else None
        then = before.get((entry.configuration, entry.place))
        aligned = entry.configuration in ALIGNED
        found.append(Goal(
            configuration=entry.configuration, place=entry.place, name=entry.name,
            spread=spread, widest_effect=widest,
            control=entry.control if aligned else None,
            control_because=entry.control_because if aligned else None,
            control_layout=entry.control_layout if aligned else None,
            control_interval=entry.control_interval if aligned else None,
            widest_before=then,
            narrowed=widest / then if widest is not None and then else None,
            coverage=entry.null.coverage if entry.null else None,
            coverage_met=(entry.null.coverage >= rules.least_coverage
                          if entry.null and entry.null.coverage is not None else None),
            effect_met=effect_met(widest, len(widths) == len(entry.layout_effects), rules,
                                  then)))
    return tuple(found)


def effect_met(widest, every_layout, rules, widest_before=None):
    """The layout interval's goal: every layout has one, and the widest is
    within the goal's share, or at most the policy's narrowing of the
    earlier run's."""
    return (widest is not None and every_layout
            and (widest <= rules.goal_share
                 or (widest_before is not None and widest <= rules.narrowing * widest_before)))


def rounds_goal(rounds_by_build, every_layout, rules):
    """The every-layout builds' loopbench rounds against the others'."""
    mine = [rounds_by_build[name]["loopbench"] for name in every_layout
            if name in rounds_by_build]
    others = [programs["loopbench"] for name, programs in rounds_by_build.items()
              if name not in every_layout]
    if not mine or not others:
        return None
    return RoundsGoal(every_layout=min(mine), others=max(others), times=rules.rounds_times,
                      met=min(mine) >= rules.rounds_times * max(others))


# Where a goal line has no width to plan from, the plan asks for as many
# rounds as the stage allows.
AS_MANY_AS_ALLOWED = 10**6


def extra_rounds_needed(runs, labels, settings, rounds, rules, least_full_rounds):
    """The second stage's plan (settings.ExtraPlan), fixed once from the full
    rounds' spread: for the loop lines of the goal builds, the widest
    layout-effect interval (its farther end's distance from the median);
    widths shrink about as one over the square root of the rounds, so
    reaching the goal's share takes rounds x (widest / share)^2 in all.
    settings: the run's (record.Settings), whose live host rules judge the
    attempts; rules: policy.Analysis."""
    if rounds < least_full_rounds:
        return ExtraPlan(reason=FEW_FULL_ROUNDS, full_rounds=rounds, asked=0,
                         least_full_rounds=least_full_rounds)
    classification, _ = host.classify(runs, labels, settings, settings.judged_live)
    values = counted(runs, classification)
    widest, lacking = None, []
    for name in (name for name in rules.goal_builds if name in values):
        offsets = offsets_of(values, name)
        for place, _ in enumerate(labels.get("loopbench", ())):
            if of("loopbench", place).kind != "loop":
                continue
            _, rows = blocks.grid(values[name]["loopbench"], place, offsets)
            effects = (blocks.layout_effects(rows, offsets, [False] * len(offsets), rules)
                       if rows else ())
            if not effects or not all(effect.effect.ci95 for effect in effects):
                # the fewest complete rounds first, then by build and line name
                lacking.append((len(rows), name, of("loopbench", place).name, place))
                continue
            for effect in effects:
                found = effect.effect
                width = max(found.ci95[1] - found.median, found.median - found.ci95[0])
                if widest is None or width > widest[0]:
                    widest = (width, name, place)
    if lacking:
        complete, name, _, place = min(lacking)
        return ExtraPlan(reason=NO_INTERVAL, full_rounds=rounds, asked=AS_MANY_AS_ALLOWED,
                         configuration=name, place=place, lacking=len(lacking),
                         complete_rounds=complete,
                         least_rounds=least_rounds_for_interval(rules.confidence))
    if widest is None:
        return ExtraPlan(reason=NO_GOAL_LINE, full_rounds=rounds, asked=0)
    width, name, place = widest
    total = ceil(rounds * (width / rules.goal_share) ** 2)
    return ExtraPlan(reason=WIDEST, full_rounds=rounds, asked=max(0, total - rounds),
                     widest=width, configuration=name, place=place, total_rounds=total,
                     goal_share=rules.goal_share)
