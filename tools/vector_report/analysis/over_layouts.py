"""Ratios and figures whose unit is the code layout, never the round.

A ratio claims what a reader's own build would show in a layout not among
those measured: the layout-averaged ratio. A build that runs one layout a
round moves to another each round and comes back to it as many rounds
later as it has layouts, so rounds repeat layouts; a build that runs every
layout a round is averaged over the same layouts in every round. So:

- A round's figure of a one-layout build is its layout's; of an
  every-layout build, the round's level over its layouts (blocks.by_round),
  beside each layout's effect over that level.
- Rounds that share a layout of a one-layout side are one unit, whatever
  the other side ran: the units are the groups of rounds that share no
  layout of either side (where each side's layout falls in one pair of
  layouts only, each layout pair), and a unit's value is its rounds' mean
  log ratio.
- An every-layout side adds its layouts' mean effect, and their spread over
  their count to the ratio's variance; where both sides run every layout,
  the two builds' effects are paired by layout.
- The ratio is the mean of its units' logs plus that mean effect; its
  variance the sum of those parts, its degrees of freedom Welch and
  Satterthwaite's, its interval Student's t. Its n is its units.
- By layout: each unit (where a side runs one layout a round) or each
  layout (where both run every layout) has its own ratio and interval, at
  the level of the family of every layout of the table's lines (Bonferroni,
  decided with the family); who wins, layout by layout, words the ratio
  where its own interval cannot tell (layouts_say), and its span by layout
  is their least and greatest ratio.

A layout's padding is the unit here. The 8 layouts hold each of the 4
placements (the code's offset modulo 64) twice, so their mean is the mean
over every placement; counting the paddings, not the placements, takes the
placements' spread into the interval as if it were sampled, which widens it
where two layouts at one placement run alike. Claims about the placement
itself (does crossing a 64-byte line cost?) count placements (layouts.py).
"""
from dataclasses import dataclass, replace
from math import exp, log, sqrt
from statistics import fmean, stdev
from typing import Optional

import numpy as np
from scipy import stats

from ..base.additive import fitted
from ..base.schema import optional
from ..base.statistics import (LEAST_VALUES, Ratio, mean_t, t_quantile, verdict)
from ..base.verdicts import Verdict

LAYOUTS = "layouts"  # what an over-layouts ratio's n counts


@dataclass(frozen=True)
class Side:
    """One build's line (or one line over another, run by run) as a ratio's
    side: per round its log level, and per round its layout where it runs
    one a round, or per layout its effect where it runs every layout; its
    every figure by (round, layout), and per round the tick's variance in
    its level's log."""
    levels: dict
    layout: Optional[dict]
    effects: Optional[dict]
    cells: dict
    tick_var: dict
    cell_tick_var: dict = None

    @property
    def tick_floor(self):
        """The tick's rounding in its figures' logs, as a root mean square."""
        found = list((self.cell_tick_var or {}).values())
        return sqrt(fmean(found)) if found else 0.0


def side_of(runs, place):
    """The line's Side from its counted values (lines.Value), or None
    without any figure."""
    cells, ticks = {}, {}
    for run in runs:
        value = run.ms[place]
        if value is not None and value > 0:
            cells[(run.round, run.code_offset)] = log(value)
            ticks[(run.round, run.code_offset)] = tick_variance(value, run.tick(place))
    return side_from(cells, ticks)


def ratio_side(runs, place, other):
    """One line over another, run by run (both ran in the same process), as
    a Side of their log ratios, each with both figures' ticks; or None."""
    cells, ticks = {}, {}
    for run in runs:
        these, those = run.ms[place], run.ms[other]
        if these and those and these > 0 and those > 0:
            cells[(run.round, run.code_offset)] = log(these / those)
            ticks[(run.round, run.code_offset)] = (tick_variance(these, run.tick(place))
                                                   + tick_variance(those, run.tick(other)))
    return side_from(cells, ticks)


def tick_variance(value, tick):
    """The variance the tick's rounding alone gives a figure's log: a
    uniform error of one tick (variance tick^2 / 12) over the figure."""
    return tick ** 2 / 12 / value ** 2


def side_from(cells, ticks):
    """A Side from its cells {(round, layout): log value} and their ticks'
    variances."""
    if not cells:
        return None
    rounds = sorted({r for r, _ in cells})
    offsets = list(dict.fromkeys(offset for _, offset in cells))
    by_round = {r: [offset for rr, offset in cells if rr == r] for r in rounds}
    if max(len(found) for found in by_round.values()) == 1:
        return Side(levels={r: cells[(r, by_round[r][0])] for r in rounds},
                    layout={r: by_round[r][0] for r in rounds}, effects=None, cells=cells,
                    tick_var={r: ticks[(r, by_round[r][0])] for r in rounds},
                    cell_tick_var=ticks)
    rows = [[cells.get((r, offset)) for offset in offsets] for r in rounds]
    found = fitted(rows)
    # a level over the figures a round has is known to the tick's rounding
    # over their count
    return Side(levels=dict(zip(rounds, found.levels)), layout=None,
                effects=dict(zip(offsets, found.effects)), cells=cells,
                tick_var={r: fmean(ticks[(r, offset)] for offset in by_round[r])
                          / len(by_round[r]) for r in rounds}, cell_tick_var=ticks)


def units_of(rounds, *layouts):
    """The rounds in groups that share no layout of any one-layout side
    (layouts: per side {round: layout}, or None for an every-layout side):
    rounds joined by a shared layout, and by rounds joined so."""
    group = {r: r for r in rounds}

    def root(r):
        while group[r] != r:
            group[r] = group[group[r]]
            r = group[r]
        return r

    for each in (found for found in layouts if found is not None):
        first = {}
        for r in rounds:
            seen = first.setdefault(each[r], r)
            group[root(r)] = root(seen)
    found = {}
    for r in rounds:
        found.setdefault(root(r), []).append(r)
    return list(found.values())


@dataclass(frozen=True)
class Part:
    """One unit's or layout's log ratio in an over-layouts ratio, with its
    standard error and degrees of freedom (None: no spread to measure), and
    once its family is known its interval and verdict at the family's level."""
    key: str
    mean: float
    rounds: int
    error: Optional[float] = None
    freedom: Optional[float] = None
    ci: Optional[tuple] = optional()
    verdict: Optional[Verdict] = optional()

    @property
    def geometric_mean(self):
        return exp(self.mean)


@dataclass(frozen=True)
class OverLayouts(Ratio):
    """A ratio with the layout as its unit (over_layouts): pairs counts its
    units, rounds the rounds it pairs; its layouts' parts, their span, and
    once decided (decide) who wins layout by layout."""
    rounds: int = 0
    parts: tuple["Part", ...] = ()
    span: Optional[tuple] = optional()
    winner: Optional[Verdict] = optional()
    part_level: Optional[float] = optional()  # the parts' intervals' level
    # of its layouts (its parts), how many say faster, slower, the same
    layouts: int = 0
    faster_in: int = 0
    slower_in: int = 0
    same_in: int = 0
    # the two sides' figures over its units, as the ratio is their quotient
    sides: Optional[tuple] = optional()

    @property
    def said(self):
        """Its word: its own interval's, after the correction; where that
        cannot tell, what its layouts say one by one, where they say more."""
        found = self.holm_verdict or self.verdict
        if found in (Verdict.UNDECIDED, Verdict.TOO_FEW_RUNS) and self.winner in BY_LAYOUT:
            return self.winner
        return found

    @property
    def by_layout(self):
        return self.span



# What the layouts, one by one, can say of a ratio whose own interval cannot.
BY_LAYOUT = (Verdict.FASTER_IN_EVERY_LAYOUT, Verdict.SLOWER_IN_EVERY_LAYOUT,
             Verdict.DEPENDS_ON_THE_LAYOUT)


def satterthwaite(terms):
    """A sum of variances (variance, degrees of freedom) and its degrees of
    freedom by Welch and Satterthwaite; (0, 0) without any spread."""
    total = sum(variance for variance, _ in terms)
    if total <= 0:
        return 0.0, 0.0
    return total, total ** 2 / sum(variance ** 2 / freedom for variance, freedom in terms
                                   if variance > 0)


def name(offset):
    return f"+{offset}"


@dataclass(frozen=True)
class Design:
    """What a ratio over layouts is made of: its rounds in order and their
    log ratios, its units (each the indices of its rounds), the tick's floor
    on the spread of its units' means, and the every-layout effects it
    carries (their mean and spread)."""
    rounds: tuple
    logs: tuple
    units: tuple
    floor: float
    effects: tuple
    cycle: int = 0   # the layouts a one-layout side ran in turn (0: both ran every layout)

    @property
    def unit_means(self):
        return tuple(fmean(self.logs[i] for i in unit) for unit in self.units)


def design_of(first, second=None):
    """first's line over second's (None: first's values are already the log
    ratios, as a comparison's are) as a Design on the rounds both have; None
    without a common round."""
    sides = [first] + ([second] if second else [])
    rounds = sorted(set.intersection(*(set(side.levels) for side in sides)))
    if not rounds:
        return None
    at = {r: i for i, r in enumerate(rounds)}
    units = units_of(rounds, *(side.layout for side in sides))
    ticks = [sum(sum(side.tick_var[r] for side in sides) for r in unit) / len(unit) ** 2
             for unit in units]
    return Design(rounds=tuple(rounds),
                  logs=tuple(first.levels[r] - (second.levels[r] if second else 0.0)
                             for r in rounds),
                  units=tuple(tuple(at[r] for r in unit) for unit in units),
                  floor=sqrt(fmean(ticks)),
                  effects=tuple(layout_effects(first, second).values()),
                  cycle=max((len(set(side.layout.values())) for side in sides
                             if side.layout is not None), default=0))


def interval(means, effects, floor, confidence):
    """The mean log over layouts, its standard error and degrees of freedom,
    and the t quantile at the confidence, for draws at once: means (draws ×
    units), effects (draws × layouts, or None). Its variance is the units'
    spread (at least the tick's floor) over their count, plus the
    every-layout effects' spread over theirs; its degrees of freedom Welch
    and Satterthwaite's. Arrays of one value a draw."""
    count = means.shape[1]
    mean = means.mean(axis=1)
    terms = []
    if count >= 2:
        terms.append((np.maximum(means.var(axis=1, ddof=1), floor ** 2) / count, count - 1))
    if effects is not None and effects.shape[1] >= 2:
        mean = mean + effects.mean(axis=1)
        terms.append((effects.var(axis=1, ddof=1) / effects.shape[1], effects.shape[1] - 1))
    if not terms:
        zero = np.zeros_like(mean)
        return mean, zero, zero, zero
    total = sum(variance for variance, _ in terms)
    shares = sum(np.divide(variance ** 2, freedom) for variance, freedom in terms)
    freedom = np.divide(total ** 2, shares, out=np.zeros_like(total), where=shares > 0)
    quantile = stats.t.ppf(1 - (1 - confidence) / 2, np.maximum(freedom, 1e-9))
    return mean, np.sqrt(total), freedom, quantile


def over_layouts(first, second, rules, difference=None):
    """first's line over second's (None: first's values are already the log
    ratios, as a comparison's are) as an OverLayouts, on the rounds both
    have; None without a common round. difference: the median of the
    rounds' differences in ms, where the sides are times."""
    design = design_of(first, second)
    if design is None:
        return None
    sides = [first] + ([second] if second else [])
    means = design.unit_means
    effects = np.array([design.effects]) if design.effects else None
    mean, error, freedom, _ = (float(value[0]) for value in interval(
        np.array([means]), effects, design.floor, rules.confidence))
    found = (mean_t(mean, error, freedom, rules.confidence, n=len(means))
             if len(means) >= LEAST_VALUES and error > 0 else None)
    ci95 = found and found.ratio_ci
    logs = dict(zip(design.rounds, design.logs))
    units = [[design.rounds[i] for i in unit] for unit in design.units]
    effect_of = layout_effects(first, second)
    every = ([(np.var(design.effects, ddof=1) / len(design.effects), len(design.effects) - 1)]
             if len(design.effects) >= 2 else [])
    parts = parts_of(first, second, units, logs, effect_of, every)
    spans = [part.mean for part in parts]
    if spans and effect_of and any(side.layout is not None for side in sides):
        # a unit's ratio is the every-layout side's mean over its layouts:
        # its layouts move it further
        spans = [min(spans) + min(effect_of.values()), max(spans) + max(effect_of.values())]
    return OverLayouts(
        geometric_mean=exp(mean), ci95=ci95, verdict=verdict(ci95, rules.equivalence),
        pairs=len(means), dropped_pairs=0, p_value=found.p_value if found else 1.0,
        difference=difference, bounds=rules.equivalence, unit=LAYOUTS,
        ratios=tuple(exp(value) for value in means), spread_floor=design.floor,
        p_bound=found.p_bound(rules.equivalence[1]) if found else 1.0,
        freedom=found.freedom if found else None, rounds=len(design.rounds), parts=parts,
        span=(exp(min(spans)), exp(max(spans))) if spans else None,
        sides=figures_of(sides, units, effect_of) if second else None)


def figures_of(sides, units, effects):
    """Each side's figure over the units, as the ratio is their quotient:
    its levels' mean over the units, plus its mean effect over the layouts
    the ratio takes effects of."""
    found = []
    for side in sides:
        level = fmean(fmean(side.levels[r] for r in unit) for unit in units)
        if effects and side.effects is not None:
            level += fmean(side.effects.get(offset, 0.0) for offset in effects)
        found.append(exp(level))
    return tuple(found)


def layout_effects(first, second):
    """The every-layout sides' mean effect per layout: first's less
    second's, paired by layout where both ran every layout; {} where
    neither did."""
    if first.effects is not None and second is not None and second.effects is not None:
        return {offset: effect - second.effects[offset]
                for offset, effect in first.effects.items() if offset in second.effects}
    if first.effects is not None:
        return dict(first.effects)
    if second is not None and second.effects is not None:
        return {offset: -effect for offset, effect in second.effects.items()}
    return {}


def parts_of(first, second, units, logs, effects, every):
    """The ratio by layout: where a side runs one layout a round, each unit
    (its rounds' mean, its error from the spread within the units, pooled,
    and the every-layout side's term); where both run every layout, each
    layout (its figures' log ratios paired by round, by t over the rounds).
    A part's spread is taken at least its figures' ticks'."""
    sides = [first] + ([second] if second else [])
    if all(side.layout is None for side in sides):
        parts = []
        for offset in (o for o in first.effects if second is None or o in second.effects):
            rounds = [r for r in sorted(logs) if (r, offset) in first.cells
                      and (second is None or (r, offset) in second.cells)]
            paired = [first.cells[(r, offset)] - (second.cells[(r, offset)] if second else 0.0)
                      for r in rounds]
            tick = sqrt(fmean(sum(side.cell_tick_var[(r, offset)] for side in sides)
                              for r in rounds)) if rounds else 0.0
            spread = max(stdev(paired), tick) if len(paired) >= LEAST_VALUES else 0.0
            parts.append(Part(key=name(offset), mean=fmean(paired) if paired else 0.0,
                              rounds=len(paired),
                              error=spread / sqrt(len(paired)) if spread > 0 else None,
                              freedom=len(paired) - 1 if spread > 0 else None))
        return tuple(part for part in parts if part.rounds)
    within = [logs[r] - fmean(logs[q] for q in unit) for unit in units for r in unit]
    freedom = sum(len(unit) - 1 for unit in units)
    spread = sqrt(sum(value ** 2 for value in within) / freedom) if freedom else 0.0
    parts = []
    for unit in units:
        key = " / ".join(", ".join(name(o) for o in dict.fromkeys(side.layout[r] for r in unit))
                         for side in sides if side.layout is not None)
        tick = sum(side.tick_var[r] for side in sides for r in unit) / len(unit) ** 2
        found = ([(max(spread ** 2 / len(unit), tick), freedom)] + every
                 if spread > 0 else [])
        variance, total = satterthwaite(found)
        parts.append(Part(key=key, mean=fmean(logs[r] for r in unit), rounds=len(unit),
                          error=sqrt(variance) if variance > 0 else None,
                          freedom=total if variance > 0 else None))
    return tuple(parts)


def decide(ratios, rules):
    """A family's over-layouts ratios (others and None as they are) with
    their parts' intervals and verdicts at the family's level, over every
    part of the family (Bonferroni), and who wins layout by layout."""
    count = sum(len(ratio.parts) for ratio in ratios if isinstance(ratio, OverLayouts))
    if not count:
        return list(ratios)
    level = 1 - rules.alpha / count
    decided = []
    for ratio in ratios:
        if not isinstance(ratio, OverLayouts):
            decided.append(ratio)
            continue
        parts = []
        for part in ratio.parts:
            ci = None
            if part.error:
                half = t_quantile(1 - (1 - level) / 2, part.freedom) * part.error
                ci = (exp(part.mean - half), exp(part.mean + half))
            parts.append(replace(part, ci=ci, verdict=verdict(ci, rules.equivalence)))
        said = [part.verdict for part in parts]
        decided.append(replace(ratio, parts=tuple(parts), part_level=level,
                               winner=layouts_say(parts), layouts=len(parts),
                               faster_in=said.count(Verdict.FASTER),
                               slower_in=said.count(Verdict.SLOWER),
                               same_in=said.count(Verdict.SAME)))
    return decided


def layouts_say(parts):
    """Who wins, from each layout's own interval: faster, or slower, in
    every layout; or depends on the layout, where one layout says faster or
    slower and another a different word that is decided (the same, or the
    other side): there the winner changes with the layout by more than the
    bound. Else undecided, or the same where every layout says so."""
    said = [part.verdict for part in parts]
    faster, slower, same = (said.count(v) for v in (Verdict.FASTER, Verdict.SLOWER,
                                                     Verdict.SAME))
    if said and faster == len(said):
        return Verdict.FASTER_IN_EVERY_LAYOUT
    if said and slower == len(said):
        return Verdict.SLOWER_IN_EVERY_LAYOUT
    if (faster and slower) or ((faster or slower) and same):
        return Verdict.DEPENDS_ON_THE_LAYOUT
    return Verdict.SAME if said and same == len(said) else Verdict.UNDECIDED
