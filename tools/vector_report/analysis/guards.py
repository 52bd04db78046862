"""The guards on the intervals' assumptions, gathered for the page: how
often the steps' intervals and the layouts' intervals hold the truth in
designs made as this run's ran (coverage.py), per line and per layout;
whether each loop line's layouts spread alike, as the pooled interval
assumes, and how far a refit without each layout's slowest figure moves
them."""
from dataclasses import dataclass
from statistics import median
from typing import Optional

from .coverage import StepCoverage


@dataclass(frozen=True)
class Guards:
    steps: Optional[StepCoverage]
    # the layouts' intervals, with the observed effects planted: the median
    # over the loop lines of their least layout's coverage, and the lines
    # whose least layout lies below the floor
    layout_lines: int
    least_layout_median: Optional[float]
    layouts_below: int
    layout_se: Optional[float]  # one layout's coverage's standard error over the draws
    # the loop lines whose layouts' residual spreads differ (Brown-Forsythe
    # at alpha) of those tested, and the largest move of a layout's effect
    # without each layout's slowest figure
    spreads_tested: int
    spreads_unlike: int
    robust_shift: Optional[float]
    floor: float
    alpha: float


def guards(placed, held, rules):
    """The guards of one record (Guards)."""
    least = [entry.null.least_layout_coverage for entry in placed
             if entry.null and entry.null.least_layout_coverage is not None]
    tested = [entry.spreads for entry in placed if entry.spreads]
    shifts = [spread.robust_shift for spread in tested if spread.robust_shift is not None]
    return Guards(
        steps=held, layout_lines=len(least),
        least_layout_median=median(least) if least else None,
        layouts_below=sum(share < rules.least_coverage for share in least),
        layout_se=(rules.confidence * rules.alpha / rules.null_draws) ** 0.5 if least else None,
        spreads_tested=sum(spread.alike_p is not None for spread in tested),
        spreads_unlike=sum(spread.alike_p is not None and spread.alike_p < rules.alpha
                           for spread in tested),
        robust_shift=max(shifts) if shifts else None,
        floor=rules.least_coverage, alpha=rules.alpha)
