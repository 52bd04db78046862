"""Two builds' clean figures of a line compared unpaired within rounds,
where pairing by round would keep too few of them: van Elteren's form of
the rank-sum test, stratified by round (so that the hour's drift between
rounds stays out of it), with the Hodges-Lehmann estimate of the ratio (the
median of the ratios of every figure of one side to every figure of the
other in the same round) and its interval by inverting the test's normal
approximation. The unit is the figure within its round."""
from collections import Counter
from math import comb, exp, log, sqrt
from statistics import NormalDist, median

from scipy import stats

from .statistics import Ratio, verdict

UNIT = "figures within rounds, unpaired"


def strata(these, those):
    """The rounds both sides have figures in: [(logs of these, logs of those)]."""
    return [([log(v) for v in these[r] if v > 0], [log(v) for v in those[r] if v > 0])
            for r in sorted(set(these) & set(those))
            if any(v > 0 for v in these[r]) and any(v > 0 for v in those[r])]


def weighted_rank_sum(rounds, shift=0.0):
    """van Elteren's statistic, these shifted down by shift (a log ratio):
    (its value less its mean, its standard deviation) under no difference,
    ties sharing their ranks (and their variance corrected)."""
    total, mean, variance = 0.0, 0.0, 0.0
    for these, those in rounds:
        joined = [value - shift for value in these] + those
        ranks = stats.rankdata(joined)
        n, m = len(these), len(those)  # each at least 1 (strata)
        size = n + m
        total += sum(ranks[:n]) / (size + 1)
        mean += n / 2
        ties = sum(c ** 3 - c for c in Counter(joined).values()) / (size * (size - 1))
        variance += n * m * (size + 1 - ties) / (12 * (size + 1) ** 2)
    return total - mean, sqrt(variance)


def smallest_p(rounds):
    """The least two-sided p any outcome of this design gives: every figure
    of one side above every figure of the other in every round."""
    chance = 1.0
    for these, those in rounds:
        chance /= comb(len(these) + len(those), len(these))
    return min(1.0, 2 * chance)


def stratified_ratio(these, those, rules):
    """The ratio of two sides' figures ({round: [figures]}), unpaired within
    rounds: its Hodges-Lehmann estimate, the interval inverting van
    Elteren's test at the policy's level, the verdict of the one rule, and
    the test's two-sided p; pairs counts the figures compared. None where no
    round has figures of both."""
    rounds = strata(these, those)
    if not rounds:
        return None
    differences = sorted(a - b for these, those in rounds for a in these for b in those)
    estimate = median(differences)
    z = NormalDist().inv_cdf(1 - rules.alpha / 2)
    centred, spread = weighted_rank_sum(rounds)
    p_value = 1.0 if spread == 0 else min(1.0, 2 * (1 - NormalDist().cdf(abs(centred) / spread)))
    ci95 = None
    if spread > 0 and smallest_p(rounds) <= rules.alpha:
        ci95 = (exp(inverted(rounds, differences, -z)), exp(inverted(rounds, differences, z)))
        if not ci95[0] * (1 - 1e-9) <= exp(estimate) <= ci95[1] * (1 + 1e-9):
            ci95 = None  # the normal approximation does not hold this design
    figures = sum(len(a) + len(b) for a, b in rounds)
    added = median(exp(a) - exp(b) for these, those in rounds for a in these for b in those)
    return Ratio(median=exp(estimate), ci95=ci95, verdict=verdict(ci95, rules.equivalence),
                 pairs=figures, dropped_pairs=0, p_value=p_value, difference=added,
                 bounds=rules.equivalence, unit=UNIT)


def per_round(runs, place):
    """{round: every clean figure of the line in that round, of any layout}."""
    found = {}
    for run in runs:
        if run.ms[place] is not None:
            found.setdefault(run.round, []).append(run.ms[place])
    return found


def inverted(rounds, differences, z):
    """The shift at which the standardised statistic crosses z (it falls as
    the shift grows): the interval's end, found by bisection between the
    least and the greatest difference."""
    low, high = differences[0] - 1e-9, differences[-1] + 1e-9
    for _ in range(60):
        middle = (low + high) / 2
        centred, spread = weighted_rank_sum(rounds, middle)
        if (centred / spread if spread else 0.0) > -z:  # every figure tied: no side
            low = middle
        else:
            high = middle
    return (low + high) / 2
