"""A full run's goals, set before it in the policy, and the second stage's
plan: per goal line the widest layout interval (held to an earlier run's
where given), the control's verdict and the intervals' coverage; the
every-layout builds' rounds against the others'; and how many extra rounds
the second stage asks for, fixed once from the full rounds' spread."""
from dataclasses import dataclass
from math import exp
from statistics import median

import numpy as np
from typing import Optional

from . import blocks, host
from .configurations import ALIGNED
from .lines import counted, offsets_of
from .schema import optional
from .settings import DRAWN, FEW_FULL_ROUNDS, NO_GOAL_LINE, NO_INTERVAL, ExtraPlan
from .statistics import interval_rank, least_rounds_for_interval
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
    goal: Optional[float] = optional()  # the share its widest interval was held to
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
    coverage_se: Optional[float] = optional()  # its standard error over the draws, where stated
    # its layouts without an interval (too few clean figures) or without any figure
    without_interval: Optional[int] = optional()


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
        widths = [farther(e.effect, rules) for e in entry.layout_effects if e.effect.ci95]
        everything = [ms for figures in by_layout.values() for ms in figures]
        goal = goal_for(median(everything) if everything else None, rules)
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
            coverage_se=entry.null.coverage_se if entry.null else None,
            coverage_met=(entry.null.coverage >= rules.least_coverage
                          if entry.null and entry.null.coverage is not None else None),
            effect_met=effect_met(widest, len(widths) == len(entry.layout_effects)
                                  and not entry.absent, rules, then, goal),
            goal=goal,
            without_interval=len(entry.layout_effects) - len(widths) + len(entry.absent)))
    return tuple(found)


def farther(effect, rules):
    """A layout interval's farther end from its median: as a share of the
    median where the policy says so, else on the ratio's own scale."""
    low, high = effect.ci95
    reach = max(high - effect.median, effect.median - low)
    return reach / effect.median if rules.goal_share_of_median else reach


def goal_for(median_ms, rules):
    """The share a line's widest layout interval is held to: the policy's,
    or one tick of the line's median where it is under the policy's bound."""
    if (rules.goal_tick_below_ms is not None and median_ms
            and median_ms < rules.goal_tick_below_ms):
        return max(rules.goal_share, rules.goal_tick_ms / median_ms)
    return rules.goal_share


def effect_met(widest, every_layout, rules, widest_before=None, goal=None):
    """The layout interval's goal: every layout has one, and the widest is
    within the goal's share (goal: the line's, by default the policy's), or
    at most the policy's narrowing of the earlier run's."""
    goal = rules.goal_share if goal is None else goal
    return (widest is not None and every_layout
            and (widest <= goal
                 or (widest_before is not None and rules.narrowing is not None
                     and widest <= rules.narrowing * widest_before)))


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


# Where a goal line has no effects to plan from, the plan asks for as many
# rounds as the stage allows.
AS_MANY_AS_ALLOWED = 10**6


def widest_share(effects, rounds, rules, draws, seed):
    """The widest layout interval's farther end from its median, measured as
    the goal measures it (farther), that designs of this many rounds give, drawn from each layout's
    per-round effects (draws of them): the value that the reach's chance of
    them stay within. The draws are smoothed (each log drawn with
    replacement, plus a normal of Silverman's bandwidth from the logs'
    robust spread), for a median drawn from few values alone keeps to their
    gaps however many rounds are drawn."""
    generator = np.random.default_rng(list(seed.encode()))
    rank = interval_rank(rounds, rules.confidence)
    if rank == 0:
        return None
    widest = np.zeros(draws)
    for values in effects:
        logs = np.log(np.asarray(values))
        spread = 1.4826 * np.median(np.abs(logs - np.median(logs)))
        bandwidth = 1.06 * spread * len(logs) ** -0.2
        drawn = np.sort(np.exp(generator.choice(logs, size=(draws, rounds))
                               + bandwidth * generator.standard_normal((draws, rounds))), axis=1)
        middle = np.median(drawn, axis=1)
        reach = np.maximum(middle - drawn[:, rank - 1], drawn[:, rounds - rank] - middle)
        widest = np.maximum(widest, reach / middle if rules.goal_share_of_median else reach)
    return float(np.quantile(widest, rules.reach_chance))


def rounds_for_goal(effects, rounds, most, rules, seed, goal=None):
    """The fewest rounds in all, from rounds to most, whose drawn designs
    meet the goal's share (widest_share; goal: the line's, by default the
    policy's); None where even most do not."""
    goal = rules.goal_share if goal is None else goal
    low, high = rounds, most
    if widest_share(effects, high, rules, rules.reach_draws, seed) > goal:
        return None
    while low < high:  # the share narrows as rounds are added
        middle = (low + high) // 2
        if widest_share(effects, middle, rules, rules.reach_draws, seed) <= goal:
            high = middle
        else:
            low = middle + 1
    return low


def extra_rounds_needed(runs, labels, settings, rounds, rules, least_full_rounds):
    """The second stage's plan (settings.ExtraPlan), fixed once from the full
    rounds: for each loop line of the goal builds, designs of more rounds
    drawn from its layouts' per-round effects (every clean figure where the
    policy keeps every one), and the fewest rounds whose widest layout
    interval lies within the goal's share in the reach's chance of them; a
    few slow figures move a median's interval little, so they decide little.
    The line that needs most decides, up to the measuring's most times the
    full rounds. settings: the run's (record.Settings), whose live host
    rules judge the attempts; rules: policy.Analysis."""
    if rounds < least_full_rounds:
        return ExtraPlan(reason=FEW_FULL_ROUNDS, full_rounds=rounds, asked=0,
                         least_full_rounds=least_full_rounds)
    classification, _ = host.classify(runs, labels, settings, settings.judged_live)
    values = counted(runs, classification)
    most = rounds * (1 + settings.measuring.most_extra_factor)
    needs, lacking = [], []
    for name in (name for name in rules.goal_builds if name in values):
        offsets = offsets_of(values, name)
        for place, _ in enumerate(labels.get("loopbench", ())):
            if of("loopbench", place).kind != "loop":
                continue
            _, rows = blocks.grid(values[name]["loopbench"], place, offsets, rules.every_figure)
            effects = [[exp(row[j]) for row in blocks.centred(rows) if row[j] is not None]
                       for j in range(len(offsets))] if rows else []
            fewest = min((len(found) for found in effects), default=0)
            if fewest < least_rounds_for_interval(rules.confidence):
                # the fewest rounds first, then by build and line name
                lacking.append((fewest, name, of("loopbench", place).name, place))
                continue
            figures = [run.ms[place] for run in values[name]["loopbench"] if run.ms[place]]
            total = rounds_for_goal(effects, rounds, most, rules, f"plan {name} {place}",
                                    goal_for(median(figures), rules))
            needs.append((most + 1 if total is None else total, name, place, total is None))
    if lacking:
        fewest, name, _, place = min(lacking)
        return ExtraPlan(reason=NO_INTERVAL, full_rounds=rounds, asked=AS_MANY_AS_ALLOWED,
                         configuration=name, place=place, lacking=len(lacking),
                         complete_rounds=fewest,
                         least_rounds=least_rounds_for_interval(rules.confidence))
    if not needs:
        return ExtraPlan(reason=NO_GOAL_LINE, full_rounds=rounds, asked=0)
    total, name, place, beyond = max(needs)
    return ExtraPlan(reason=DRAWN, full_rounds=rounds, asked=max(0, min(total, most) - rounds),
                     configuration=name, place=place, total_rounds=None if beyond else total,
                     goal_share=rules.goal_share, most_rounds=most, chance=rules.reach_chance,
                     draws=rules.reach_draws)
