"""Medians, their distribution-free intervals, and paired ratios with a
verdict. The interval of a median comes from order statistics: with n
values sorted, the j-th smallest and the j-th largest bound the median with
at least 95% confidence when the binomial(n, 1/2) chance of fewer than j
values below the median is at most 2.5%. It needs no assumption about the
distribution, and at least 6 values."""
from math import comb
from statistics import median

CONFIDENCE = 0.95


def interval_rank(n):
    """The largest rank j (from 1) whose order statistics bound the median
    at 95%, or 0 when n values are too few for any."""
    rank, below = 0, 0.0
    while True:
        below += comb(n, rank) / 2**n  # P(at most `rank` values below the median)
        if below > (1 - CONFIDENCE) / 2:
            return rank
        rank += 1


def median_ci95(values):
    """[low, high] around the median of values, or None for too few."""
    ordered = sorted(values)
    rank = interval_rank(len(ordered))
    if rank == 0:
        return None
    return [ordered[rank - 1], ordered[len(ordered) - rank]]


def summary(values):
    return {"ms": list(values), "median": median(values), "ci95": median_ci95(values)}


def verdict(ci95):
    """What an interval of a ratio (this time over that one) shows."""
    if ci95 is None:
        return "too few runs for an interval"
    low, high = ci95
    if high < 1:
        return "faster"
    if low > 1:
        return "slower"
    return "no measurable difference"


def paired_ratio(these, those):
    """The ratio of paired values (the same run, or the same round), as its
    median, interval and verdict; pairs with a zero below are left out."""
    ratios = [this / that for this, that in zip(these, those) if that > 0]
    if not ratios:
        return None
    ci95 = median_ci95(ratios)
    return {"median": median(ratios), "ci95": ci95, "verdict": verdict(ci95),
            "pairs": len(ratios)}
