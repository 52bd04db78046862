"""Medians, their distribution-free intervals, and paired ratios with a
verdict. The interval of a median comes from order statistics: with n
values sorted, the j-th smallest and the j-th largest bound the median with
at least 95% confidence when the binomial(n, 1/2) chance of fewer than j
values below the median is at most 2.5%. It needs no assumption about the
distribution, and at least 6 values.

Each verdict also gets the two-sided sign test's p-value, the test that
matches those intervals, and Holm's correction within its family (one table
of the report): with n pairs the smallest p is 2/2^n, and Holm's first
threshold for a family of m verdicts is 0.05/m."""
from dataclasses import replace
from math import ceil, comb, log2
from statistics import median

from scipy import stats

from .derived import Cluster, Ratio, Summary
from .verdicts import MEASURABLE, Verdict

CONFIDENCE = 0.95
# The interval every figure carries.
INTERVAL = "order statistics, 95%"
ALPHA = 1 - CONFIDENCE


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
    return (ordered[rank - 1], ordered[len(ordered) - rank])


def least_rounds_for_interval():
    """The fewest values that give a median an interval."""
    n = 1
    while interval_rank(n) == 0:
        n += 1
    return n


def summary(values, pooled_runs=None):
    return Summary(ms=tuple(values), median=median(values), ci95=median_ci95(values),
                   clusters=clusters(values), pooled_runs=pooled_runs)


def verdict(ci95):
    """What an interval of a ratio (this time over that one) shows."""
    if ci95 is None:
        return Verdict.TOO_FEW_RUNS
    low, high = ci95
    if high < 1:
        return Verdict.FASTER
    if low > 1:
        return Verdict.SLOWER
    return Verdict.NO_DIFFERENCE


def sign_test(ratios):
    """The two-sided sign test's p-value for a median ratio of 1: how likely
    as few values on one side as seen, were each side equally likely. Ratios
    of exactly 1 (ties, which the 1-ms tick makes common) tell neither way
    and are left out of the test; the interval keeps them among its values."""
    above = sum(1 for ratio in ratios if ratio > 1)
    below = sum(1 for ratio in ratios if ratio < 1)
    if above + below == 0:
        return 1.0
    return float(stats.binomtest(above, above + below).pvalue)


def paired_ratio(these, those):
    """The ratio of paired values (the same run, or the same round), as its
    median, interval, verdict and sign-test p-value, with the median of the
    paired differences; pairs with a zero below are left out and counted."""
    pairs = list(zip(these, those))
    ratios = [this / that for this, that in pairs if that > 0]
    if not ratios:
        return None
    ci95 = median_ci95(ratios)
    return Ratio(median=median(ratios), ci95=ci95, verdict=verdict(ci95), pairs=len(ratios),
                 dropped_pairs=len(pairs) - len(ratios), p_value=sign_test(ratios),
                 difference=median(this - that for this, that in pairs))


def holm(p_values):
    """Holm's step-down procedure over one family: for each p-value, in the
    order given, whether it stays significant at 5% for the whole family."""
    order = sorted(range(len(p_values)), key=lambda i: p_values[i])
    kept = [False] * len(p_values)
    for step, i in enumerate(order):
        if p_values[i] > ALPHA / (len(p_values) - step):
            break  # this one and every larger p-value fail
        kept[i] = True
    return kept


def rounds_needed(family):
    """The fewest pairs whose unanimous sign test survives Holm's first
    threshold in a family of this size: 2/2^n <= 0.05/m."""
    return ceil(log2(2 * family / ALPHA))


def correct(ratios):
    """One family's ratios (None for a missing one) again, each with its
    Holm verdict: the interval's verdict where the correction keeps it,
    else NOT_MEASURABLE_AFTER_CORRECTION, the family's size beside it."""
    present = [ratio for ratio in ratios if ratio is not None]
    kept = iter(holm([ratio.p_value for ratio in present]))
    corrected = []
    for ratio in ratios:
        if ratio is None:
            corrected.append(None)
            continue
        stays = next(kept) or ratio.verdict not in MEASURABLE
        corrected.append(replace(
            ratio, holm_verdict=ratio.verdict if stays
            else Verdict.NOT_MEASURABLE_AFTER_CORRECTION, family=len(present)))
    return corrected


def correct_tests(tests, says):
    """One family of tests again (those without a p-value as they are), each
    with its Holm verdict: says(test) where the correction keeps it."""
    present = [test for test in tests if test.p_value is not None]
    kept = iter(holm([test.p_value for test in present]))
    corrected = []
    for test in tests:
        if test.p_value is None:
            corrected.append(test)
            continue
        corrected.append(replace(
            test, holm_verdict=says(test) if next(kept)
            else Verdict.NOT_MEASURABLE_AFTER_CORRECTION if test.p_value <= ALPHA
            else Verdict.NO_DIFFERENCE, family=len(present)))
    return corrected


def clusters(values):
    """Two clusters, when the values form them: split at the widest gap
    between sorted neighbours, each side with at least 3 values, the gap
    wider than either side's own spread. [{share, median}] or None."""
    ordered = sorted(values)
    if len(ordered) < 6:
        return None
    gap, at = max((ordered[i + 1] - ordered[i], i + 1) for i in range(len(ordered) - 1))
    low, high = ordered[:at], ordered[at:]
    if len(low) < 3 or len(high) < 3 or gap <= max(low[-1] - low[0], high[-1] - high[0]):
        return None
    return tuple(Cluster(share=len(side) / len(ordered), median=median(side))
                 for side in (low, high))
