"""Where the charts' axes run and where they are marked, derived with the
data they show, so that the charts only draw: the ladder's forests on one
log scale for every panel (a panel's ratios read against the others'), each
layout chart on its own."""
from dataclasses import dataclass
from math import ceil, floor, log10

from ..base.configurations import ALIGNED, LESSON_STEPS
from ..base.timed_lines import FEATURED_LINE, LOOPBENCH


@dataclass(frozen=True)
class Axis:
    """A log axis from low to high, marked at ticks (in order, 1 among them)."""
    low: float
    high: float
    ticks: tuple


def nice_step(span, marks):
    """A step of 1, 2 or 5 times a power of ten that cuts span into about
    marks parts."""
    raw = span / marks
    power = 10 ** floor(log10(raw))
    return next(power * m for m in (1, 2, 5, 10) if power * m >= raw)


def spaced_ticks(low, high, marks=5):
    """Where a log axis from low to high is marked: over a narrow span
    evenly spaced ratios (0.95, 1, 1.05), over a wide one 1, 2 and 5 in each
    decade; 1 always among them."""
    if high / low < 3:
        step = nice_step(high - low, marks)
        found = {round(step * k, 6) for k in range(ceil(low / step), floor(high / step) + 1)}
    else:
        found = {m * 10 ** e for e in range(floor(log10(low)), ceil(log10(high)) + 1)
                 for m in (1, 2, 5) if low <= m * 10 ** e <= high}
    return tuple(sorted(found | {1}))


def ratio_axis(ratios):
    """One axis for some ratios with their intervals, 1 always on it, with a
    tenth of its span (on the log scale) to spare at each end; None for none."""
    bounds = [1.0]
    for ratio in ratios:
        bounds += list(ratio.ci95 or (ratio.geometric_mean,) * 2)
    low, high = min(bounds), max(bounds)
    pad = (high / low) ** (1 / 10) if high > low else 1.1
    return Axis(low=low / pad, high=high * pad, ticks=spaced_ticks(low / pad, high * pad))


def forest_axis(steps):
    """The axis every panel of a forest of steps shares."""
    ratios = [row.ratio for step in steps for row in step.lines if row.ratio]
    return ratio_axis(ratios) if ratios else None


def layout_entries(placed, plain, shares):
    """The plain build's and its aligned control's placement entries of the
    loop line the words cite (the one its layouts move most, else the
    featured line), those with layout effects, plain first."""
    aligned = next(name for name, of_plain in ALIGNED.items() if of_plain == plain)
    place = shares[plain].place if plain in shares else FEATURED_LINE.place
    entries = [next((e for e in placed if (e.configuration, e.program, e.place)
                     == (name, LOOPBENCH, place)), None) for name in (plain, aligned)]
    return tuple(entry for entry in entries if entry and entry.layout_effects)


def layout_axis(entries):
    """A layout chart's axis: its effects' intervals, a tenth to spare."""
    bounds = [end for entry in entries for found in entry.layout_effects
              for end in (found.effect.ci95 or (found.effect.geometric_mean,) * 2)]
    low, high = min(bounds) / 1.1, max(bounds) * 1.1
    return Axis(low=low, high=high, ticks=spaced_ticks(low, high))


def chart_axes(steps, placed, shares):
    """{chart: Axis}: "ladder" and "lesson", the forests of every step and of
    the lesson's, and "layouts-<plain build>" for each layout chart."""
    axes = {"ladder": forest_axis(steps),
            "lesson": forest_axis([step for step in steps
                                   if (step.configuration, step.below) in LESSON_STEPS])}
    for plain in ALIGNED.values():
        entries = layout_entries(placed, plain, shares)
        if entries:
            axes[f"layouts-{plain}"] = layout_axis(entries)
    return {name: axis for name, axis in axes.items() if axis is not None}
