"""Medians, their distribution-free intervals, and paired ratios with a
verdict. The interval of a median comes from order statistics: with n
values sorted, the j-th smallest and the j-th largest bound the median with
at least the policy's confidence (95% today) when the binomial(n, 1/2)
chance of fewer than j values below the median is at most half of what is
left (2.5%). It needs no assumption about the distribution, and at 95% at
least 6 values.

A ratio's verdict comes from its interval: faster or slower where it
excludes 1; the same where it holds 1 within the policy's equivalence
bounds; undecided where it holds 1 and reaches past one. Each also gets the
two-sided sign test's p-value, the test that matches those intervals, and
Holm's correction within its family (one table of the report): with n pairs
the smallest p is 2/2^n, and Holm's first threshold for a family of m
verdicts is alpha/m, so a faster or slower the correction withholds says
whether its pairs were too few for that or split too evenly.

The levels come from the analysis's policy (policy.Analysis), passed in."""
import random
from dataclasses import dataclass, replace
from math import ceil, comb, exp, log, log2
from statistics import median
from typing import Optional

from scipy import stats

from .schema import optional
from .verdicts import MEASURABLE, WITHHELD, Verdict

# How every figure's interval is made, at the policy's level.
METHOD = "order statistics"


def interval_words(confidence):
    """The interval every figure carries, in words: "order statistics, 95%"."""
    return f"{METHOD}, {confidence:.1%}".replace(".0%", "%")


@dataclass(frozen=True)
class Cluster:
    share: float
    median: float


@dataclass(frozen=True)
class Summary:
    """A line's median [interval] over its units (statistics.summary)."""
    ms: tuple
    median: float
    ci95: Optional[tuple]
    clusters: Optional[tuple[Cluster, ...]] = optional()
    pooled_runs: Optional["Summary"] = optional()  # over every run, where a round held several


@dataclass(frozen=True)
class Reach:
    """The smallest ratios, below and above 1, that a verdict's design could
    have told from 1 in `chance` of `draws` designs drawn from its own
    ratios, at the threshold of its family (statistics.reach); None: no
    ratio at all."""
    faster: Optional[float]
    slower: Optional[float]
    chance: float
    draws: int
    threshold: float


# A ratio made of one build's figure over the other's in each round.
PAIRS = "pairs"


@dataclass(frozen=True)
class Ratio:
    """A paired ratio (statistics.paired_ratio); holm_verdict and family once
    Holm's correction has been made within its family (statistics.correct)."""
    FAMILY_NOUN = "comparisons"  # what its Holm family counts, in words
    median: float
    ci95: Optional[tuple]
    verdict: Verdict
    pairs: int
    dropped_pairs: int
    p_value: float
    difference: float
    bounds: tuple = ()                    # the equivalence bounds its verdict was decided by
    unit: str = PAIRS                     # what it is made of (unpaired.UNIT: figures within rounds)
    holm_verdict: Optional[Verdict] = optional()
    family: Optional[int] = optional()
    withheld: Optional[Verdict] = optional()  # why the correction withheld a faster or slower
    ratios: Optional[tuple] = optional()  # the paired ratios it is made of
    reach: Optional[Reach] = optional()   # where no difference was told

    @property
    def said(self):
        """The verdict shown: after the correction where one was made."""
        return self.holm_verdict or self.verdict

    @property
    def cited(self):
        return self


@dataclass(frozen=True)
class LayoutRatio(Ratio):
    """A comparison's ratio within one layout."""
    code_offset: int = 0


def interval_rank(n, confidence):
    """The largest rank j (from 1) whose order statistics bound the median
    at the confidence, or 0 when n values are too few for any."""
    rank, below = 0, 0.0
    while True:
        below += comb(n, rank) / 2**n  # P(at most `rank` values below the median)
        if below > (1 - confidence) / 2:
            return rank
        rank += 1


def median_ci95(values, confidence):
    """(low, high) around the median of values at the confidence, or None
    for too few."""
    ordered = sorted(values)
    rank = interval_rank(len(ordered), confidence)
    if rank == 0:
        return None
    return (ordered[rank - 1], ordered[len(ordered) - rank])


def least_rounds_for_interval(confidence):
    """The fewest values that give a median an interval."""
    n = 1
    while interval_rank(n, confidence) == 0:
        n += 1
    return n


def summary(values, confidence, pooled_runs=None):
    return Summary(ms=tuple(values), median=median(values), ci95=median_ci95(values, confidence),
                   clusters=clusters(values), pooled_runs=pooled_runs)


def verdict(ci95, bounds):
    """What an interval of a ratio (this time over that one) shows, against
    1 and the equivalence bounds (low, high)."""
    if ci95 is None:
        return Verdict.TOO_FEW_RUNS
    low, high = ci95
    if high < 1:
        return Verdict.FASTER
    if low > 1:
        return Verdict.SLOWER
    if bounds[0] <= low and high <= bounds[1]:
        return Verdict.SAME
    return Verdict.UNDECIDED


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


def sign_p(above, below):
    """The two-sided sign test's p for counts on either side (exact)."""
    n = above + below
    if n == 0:
        return 1.0
    return min(1.0, 2 * sum(comb(n, k) for k in range(min(above, below) + 1)) / 2**n)


def reach(ratios, threshold, rules):
    """The smallest ratios, below and above 1, that a design like this one
    would tell from 1 in rules.reach_chance of rules.reach_draws draws, with the interval excluding 1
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
    rank = interval_rank(n, rules.confidence)
    allowed = max((b for b in range(n // 2 + 1) if sign_p(n - b, b) <= threshold),
                  default=None)  # values on the wrong side, fewer than half
    if not rank or allowed is None:
        return Reach(faster=None, slower=None, chance=rules.reach_chance,
                     draws=rules.reach_draws, threshold=threshold)
    k = min(rank, allowed + 1)
    centre = median(logs)
    residuals = [value - centre for value in logs]
    draw = random.Random(f"reach {n} {threshold}")
    ups, downs = [], []
    draws = rules.reach_draws
    for _ in range(draws):
        drawn = sorted(draw.choices(residuals, k=n))
        ups.append(-drawn[k - 1])      # the shift up past which this draw tells
        downs.append(-drawn[n - k])    # and down
    ups.sort()
    downs.sort()
    at = ceil(rules.reach_chance * draws) - 1
    return Reach(faster=exp(downs[draws - 1 - at]), slower=exp(ups[at]),
                 chance=rules.reach_chance, draws=draws, threshold=threshold)


def paired_ratio(these, those, rules):
    """The ratio of paired values (the same run, or the same round), as its
    median, interval, verdict and sign-test p-value, with the median of the
    paired differences; pairs with a zero below are left out and counted."""
    pairs = list(zip(these, those))
    ratios = [this / that for this, that in pairs if that > 0]
    if not ratios:
        return None
    ci95 = median_ci95(ratios, rules.confidence)
    return Ratio(median=median(ratios), ci95=ci95, verdict=verdict(ci95, rules.equivalence),
                 pairs=len(ratios), dropped_pairs=len(pairs) - len(ratios),
                 p_value=sign_test(ratios), difference=median(this - that for this, that in pairs),
                 bounds=rules.equivalence, ratios=tuple(ratios))


def holm(p_values, alpha):
    """Holm's step-down procedure over one family: for each p-value, in the
    order given, whether it stays significant at alpha for the whole family."""
    order = sorted(range(len(p_values)), key=lambda i: p_values[i])
    kept = [False] * len(p_values)
    for step, i in enumerate(order):
        if p_values[i] > alpha / (len(p_values) - step):
            break  # this one and every larger p-value fail
        kept[i] = True
    return kept


def rounds_needed(family, alpha):
    """The fewest pairs whose unanimous sign test survives Holm's first
    threshold in a family of this size: 2/2^n <= alpha/m."""
    return ceil(log2(2 * family / alpha))


# The verdicts beside which a ratio says what its design could have told.
TOLD_NOTHING = (Verdict.SAME, Verdict.UNDECIDED, Verdict.FASTER_WITHHELD,
                Verdict.SLOWER_WITHHELD)


def withheld_because(ratio, first_threshold):
    """Why the correction withheld a faster or slower: too few pairs, where
    even all of them on one side could not pass the family's first
    threshold; else pairs too evenly split. An unpaired comparison runs
    only where its design can pass that threshold, so there the ranks
    within rounds were too evenly split."""
    if ratio.unit != PAIRS:
        return Verdict.RANKS_TOO_CLOSE
    telling = sum(1 for value in ratio.ratios if value != 1) if ratio.ratios else ratio.pairs
    return (Verdict.TOO_FEW_PAIRS if sign_p(telling, 0) > first_threshold
            else Verdict.TOO_CLOSE)


def correct(ratios, rules):
    """One family's ratios (None for a missing one) again, each with its
    Holm verdict and the family's size: the interval's verdict where the
    correction keeps it or it tells no difference, else that faster or
    slower withheld, with why."""
    present = [ratio for ratio in ratios if ratio is not None]
    kept = iter(holm([ratio.p_value for ratio in present], rules.alpha))
    corrected = []
    for ratio in ratios:
        if ratio is None:
            corrected.append(None)
            continue
        stays = next(kept) or ratio.verdict not in MEASURABLE
        holm_verdict = ratio.verdict if stays else WITHHELD[ratio.verdict]
        corrected.append(replace(
            ratio, holm_verdict=holm_verdict, family=len(present),
            withheld=None if stays else withheld_because(ratio, rules.alpha / len(present)),
            reach=reach(ratio.ratios, rules.alpha / len(present), rules)
            if holm_verdict in TOLD_NOTHING and ratio.ratios else None))
    return corrected


def correct_tests(tests, says, alpha):
    """One family of tests again (those without a p-value as they are), each
    with its Holm verdict: says(test) where the correction keeps it; found
    but withheld where its p alone is within alpha; else not found."""
    present = [test for test in tests if test.p_value is not None]
    kept = iter(holm([test.p_value for test in present], alpha))
    corrected = []
    for test in tests:
        if test.p_value is None:
            corrected.append(test)
            continue
        corrected.append(replace(
            test, holm_verdict=says(test) if next(kept)
            else Verdict.FOUND_WITHHELD if test.p_value <= alpha
            else Verdict.NOT_FOUND, family=len(present)))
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
