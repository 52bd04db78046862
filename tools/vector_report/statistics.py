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
import random
from dataclasses import replace
from math import ceil, comb, exp, log, log2
from statistics import median

from scipy import stats

from .derived import Cluster, Ratio, Reach, Summary
from .verdicts import MEASURABLE, Verdict

CONFIDENCE = 0.95
# The interval every figure carries.
INTERVAL = "order statistics, 95%"
ALPHA = 1 - CONFIDENCE


def interval_rank(n, confidence=CONFIDENCE):
    """The largest rank j (from 1) whose order statistics bound the median
    at the confidence (95%), or 0 when n values are too few for any."""
    rank, below = 0, 0.0
    while True:
        below += comb(n, rank) / 2**n  # P(at most `rank` values below the median)
        if below > (1 - confidence) / 2:
            return rank
        rank += 1


def median_ci95(values, confidence=CONFIDENCE):
    """(low, high) around the median of values, or None for too few; at 95%
    unless another confidence is asked for."""
    ordered = sorted(values)
    rank = interval_rank(len(ordered), confidence)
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


# The reach of a verdict: the smallest ratio its design could have told
# from 1 this share of the time, over REACH_DRAWS designs drawn from its own
# ratios.
REACH_CHANCE = 0.9
REACH_DRAWS = 400


def sign_p(above, below):
    """The two-sided sign test's p for counts on either side (exact)."""
    n = above + below
    if n == 0:
        return 1.0
    return min(1.0, 2 * sum(comb(n, k) for k in range(min(above, below) + 1)) / 2**n)


def reach(ratios, threshold):
    """The smallest ratios, below and above 1, that a design like this one
    would tell from 1 in REACH_CHANCE of draws, with the interval excluding 1
    and the sign test passing threshold: the verdict's ratios are centred
    on their median (log scale) and drawn again with replacement, and a
    shift moves every value alike. For a shift up, the interval excludes 1
    once its j-th smallest value does, and the sign test passes once at most
    b values lie below 1, b the most it allows: so a draw tells a ratio from
    1 past the min(j, b+1)-th smallest of its values, sign reversed. None
    where no shift can pass: too few values for an interval, or too few for
    the sign test to reach the threshold."""
    logs = [log(r) for r in ratios if r > 0]
    n = len(logs)
    rank = interval_rank(n)
    allowed = max((b for b in range(n // 2 + 1) if sign_p(n - b, b) <= threshold),
                  default=None)  # values on the wrong side, fewer than half
    if not rank or allowed is None:
        return Reach(faster=None, slower=None, chance=REACH_CHANCE, draws=REACH_DRAWS,
                     threshold=threshold)
    k = min(rank, allowed + 1)
    centre = median(logs)
    residuals = [value - centre for value in logs]
    draw = random.Random(f"reach {n} {threshold}")
    ups, downs = [], []
    for _ in range(REACH_DRAWS):
        drawn = sorted(draw.choices(residuals, k=n))
        ups.append(-drawn[k - 1])      # the shift up past which this draw tells
        downs.append(-drawn[n - k])    # and down
    ups.sort()
    downs.sort()
    at = ceil(REACH_CHANCE * REACH_DRAWS) - 1
    return Reach(faster=exp(downs[REACH_DRAWS - 1 - at]), slower=exp(ups[at]),
                 chance=REACH_CHANCE, draws=REACH_DRAWS, threshold=threshold)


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
                 difference=median(this - that for this, that in pairs), ratios=tuple(ratios))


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
        holm_verdict = ratio.verdict if stays else Verdict.NOT_MEASURABLE_AFTER_CORRECTION
        corrected.append(replace(
            ratio, holm_verdict=holm_verdict, family=len(present),
            reach=None if holm_verdict in MEASURABLE or not ratio.ratios
            else reach(ratio.ratios, ALPHA / len(present))))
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
