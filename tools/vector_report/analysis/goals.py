"""A full run's goals, set before it in the policy: per goal line the
widest layout interval (held to an earlier run's where given), the
control's verdict and the intervals' coverage."""
from dataclasses import dataclass
from statistics import median

from typing import Optional

from . import host
from ..base.configurations import ALIGNED
from ..base.schema import optional
from ..base.verdicts import Verdict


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
    """A layout interval's farther end from its effect: as a share of the
    effect where the policy says so, else on the ratio's own scale."""
    low, high = effect.ci95
    reach = max(high - effect.geometric_mean, effect.geometric_mean - low)
    return reach / effect.geometric_mean if rules.goal_share_of_effect else reach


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
