"""The guards that check how often an interval holds the truth, each in
designs made as the run's own design ran, never from independent draws:

- a step's ratio over layouts: its rounds as they were kept, in their
  time order, grouped into its units as they were; each unit's effect drawn
  whole from the units' own spread (a unit is its layouts, drawn anew), what
  is left within the units drawn in blocks of consecutive rounds (the host
  drifts from minute to minute), and an every-layout side's layouts drawn
  anew from their own effects; the truth is a ratio of 1;
- a build's layout effects: the rounds' levels and the layouts' effects as
  the fit found them planted, the fit's residuals drawn as whole rounds in
  blocks of consecutive rounds (so that a layout keeps its own spread and
  the hour its drift), into the cells the run kept, its empty cells empty.

Each is drawn a fixed number of times from a seed, so a record derives the
same guards every time."""
from dataclasses import dataclass
from math import exp, sqrt
from statistics import fmean

import numpy as np
from scipy import stats

from . import blocks
from .blocks import blocks_of, drawn_design
from .over_layouts import design_of, interval, side_of
from ..base.statistics import LEAST_VALUES

ROUNDS, UNITS = "rounds", "units"  # the intervals a design can be checked for


@dataclass(frozen=True)
class Held:
    """One step line's interval's coverage in designs made like its own."""
    configuration: str
    below: str
    line: str
    share: float


@dataclass(frozen=True)
class StepCoverage:
    """How often the steps' intervals held the truth in designs made as the
    run's ran: the median and least share over the step lines with an
    interval, those below the floor (the least first), the draws a line had."""
    median: float
    least: float
    lines: int
    below: tuple[Held, ...]
    floor: float
    draws: int
    method: str = UNITS


def standardised(values):
    """Values less their mean over their spread (n − 1 undone): the shape
    their spread leaves, or () where they have none."""
    values = np.asarray(values, dtype=float)
    if len(values) < 2 or values.std(ddof=1) == 0:
        return ()
    return tuple((values - values.mean()) / values.std(ddof=1) * sqrt(len(values) / (len(values) - 1)))


def held(design, draws, generator, confidence, shapes, method=UNITS):
    """The share of draws of designs made like this one whose interval at
    the confidence holds the truth (a log ratio of 0): method UNITS, the
    interval over its units (over_layouts.interval); ROUNDS, Student's t over
    its rounds as if each were independent. shapes: (units', layouts') the
    standardised shapes a unit's and a layout's effect are drawn from, at
    this design's own spreads (a line's own 8 units are too few to draw
    from: draws of them repeat and leave no spread)."""
    logs, rounds = np.array(design.logs), len(design.logs)
    unit_of = np.empty(rounds, dtype=int)
    for k, unit in enumerate(design.units):
        unit_of[list(unit)] = k
    means = np.array(design.unit_means)
    count = len(means)
    made = (means.std(ddof=1) * generator.choice(shapes[0], size=(draws, count)))[:, unit_of]
    left = [(logs[i] - means[k]) * sqrt(len(unit) / (len(unit) - 1))
            for k, unit in enumerate(design.units) if len(unit) > 1 for i in unit]
    if left:
        made = made + blocks_of(left, rounds, generator, draws)
    effects = None
    if len(design.effects) >= 2:
        drawn = np.std(design.effects, ddof=1) * generator.choice(
            shapes[1], size=(draws, len(design.effects)))
        made = made + drawn.mean(axis=1)[:, None]  # the layouts' mean moves every round
        effects = drawn - drawn.mean(axis=1)[:, None]
    if method == ROUNDS:
        error = made.std(axis=1, ddof=1) / sqrt(rounds)
        half = stats.t.ppf(1 - (1 - confidence) / 2, rounds - 1) * error
        return float(np.mean(np.abs(made.mean(axis=1)) <= half))
    unit_means = np.stack([made[:, list(unit)].mean(axis=1) for unit in design.units], axis=1)
    mean, error, _, quantile = interval(unit_means, effects, design.floor, confidence)
    return float(np.mean(np.abs(mean) <= quantile * error))


def shapes_of(designs):
    """The standardised shapes of every design's units and of its layouts'
    effects, pooled."""
    units = [z for design in designs for z in standardised(design.unit_means)]
    layouts = [z for design in designs for z in standardised(design.effects)]
    return tuple(units) or (0.0,), tuple(layouts) or (0.0,)


def step_designs(values, steps):
    """Every step line's Design, keyed by (configuration, below, line)."""
    found = {}
    for configuration, below, _ in steps:
        for program in sorted(set(values[configuration]) & set(values[below])):
            these, those = values[configuration][program], values[below][program]
            for place in range(len(these[0].ms) if these and those else 0):
                first, second = side_of(these, place), side_of(those, place)
                design = first and second and design_of(first, second)
                if design and len(design.units) >= LEAST_VALUES:
                    found[(configuration, below, f"{program} {place}")] = design
    return found


def step_coverage(values, steps, rules, draws=None, seed=0):
    """Every step line's interval checked in designs made as its own ran
    (held); None where no line has an interval."""
    draws = draws or rules.step_draws
    generator = np.random.default_rng(seed)
    designs = step_designs(values, steps)
    shapes = shapes_of(designs.values())
    found = [Held(configuration=key[0], below=key[1], line=key[2],
                  share=held(design, draws, generator, rules.confidence, shapes))
             for key, design in designs.items()]
    if not found:
        return None
    shares = sorted(item.share for item in found)
    return StepCoverage(median=float(np.median(shares)), least=shares[0], lines=len(found),
                        below=tuple(sorted((item for item in found
                                            if item.share < rules.least_coverage),
                                           key=lambda item: item.share)),
                        floor=rules.least_coverage, draws=draws)


def layout_coverage(rows, layout_effects, rules, seed):
    """How often the layouts' intervals hold the effect each layout truly
    has, in designs made from this one: its rounds' levels and the layouts'
    effects as the fit found them planted, its residuals drawn as whole
    rounds in blocks of consecutive rounds into the cells the run kept
    (a source round's empty cell filled from the same layout's other
    rounds); (the share held, its standard error over the draws, the least
    layout's own share). layout_effects(rows): the fit's LayoutEffects."""
    generator = np.random.default_rng(list(str(seed).encode()))
    planted = blocks.fit(rows)[1]
    shares, by_layout, tried = [], [0] * len(planted), [0] * len(planted)
    base = blocks.design_base(rows)
    for _ in range(rules.null_draws):
        made = drawn_design(rows, planted, generator, base=base)
        held_now = []
        for j, (found, effect) in enumerate(zip(layout_effects(made), planted)):
            if found.effect.ci95:
                holds = found.effect.ci95[0] <= exp(effect) <= found.effect.ci95[1]
                held_now.append(holds)
                by_layout[j] += holds
                tried[j] += 1
        if held_now:
            shares.append(sum(held_now) / len(held_now))
    if not shares:
        return None, None, None
    mean = fmean(shares)
    spread = sqrt(sum((share - mean) ** 2 for share in shares) / max(1, len(shares) - 1))
    return mean, spread / sqrt(len(shares)), min(held / n for held, n in zip(by_layout, tried)
                                                  if n)
