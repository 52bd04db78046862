"""Figures, their intervals, and paired ratios with a verdict, all by one
method: Student's t on the logs. A line's figure over its rounds is the
geometric mean of its round figures, and its interval the t interval of
their mean log; a paired ratio is the geometric mean of the paired ratios,
its interval and its p from the t test on their logs (is their mean log
0?). Times are ratios of one another, so logs make a slowdown and the
matching speedup the same size; and a t interval exists from 3 values,
where an order-statistic interval of a median needs 6 and, with 6 to 8,
runs from the lowest to the highest at 97-99%, not the level it is called.
The tick counts whole milliseconds, so every figure is known only to half a
tick either way: a log's spread is taken at least that rounding's (a
uniform error of one tick, variance 1/12 tick^2, over the figure squared),
so that three equal ratios of whole ticks do not make an interval of no
width.

A ratio's verdict comes from its interval and one bound, b (policy.Analysis
.equivalence, ×1/b to ×b): faster or slower where the interval lies wholly
beyond it, below ×1/b or above ×b; the same where it lies wholly within it,
even where it excludes 1 (an effect smaller than the bound is no effect a
reader acts on, and two runs of one processor put their ratios that close);
can't tell where it reaches across a bound. Holm's correction runs within
its family (one table of the report), which the design fixes, on the p of
the test that the ratio lies beyond the bound on its side: a line with too
few units for a test counts in it with p 1.

The levels come from the analysis's policy (policy.Analysis), passed in."""
from functools import lru_cache
from dataclasses import dataclass, replace
from math import exp, log, sqrt
from statistics import fmean, median, stdev
from typing import Optional

from scipy import stats

from .schema import optional
from .verdicts import MEASURABLE, WITHHELD, Verdict

# How every figure's interval is made, at the policy's level.
METHOD = "Student's t on the logs"
# The fewest values a t interval is made from (2 would leave one degree of
# freedom, whose 95% interval is ±12.7 standard errors).
LEAST_VALUES = 3
TICK_MS = 1.0  # the tick counter's resolution


def interval_words(confidence):
    """The interval every figure carries, in words: "Student's t on the logs, 95%"."""
    return f"{METHOD}, {confidence:.1%}".replace(".0%", "%")


@dataclass(frozen=True)
class Cluster:
    share: float
    median: float


@dataclass(frozen=True)
class Summary:
    """A line's figure [interval] over its units (statistics.summary): the
    geometric mean of the units, and its interval."""
    ms: tuple
    geometric_mean: float
    ci95: Optional[tuple]
    clusters: Optional[tuple[Cluster, ...]] = optional()
    pooled_runs: Optional["Summary"] = optional()  # over every run, where a round held several
    # where it is a figure over layouts: its units (layouts, or rounds of
    # every layout), and its least and greatest figure by layout
    units: Optional[int] = optional()
    by_layout: Optional[tuple] = optional()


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
    """A paired ratio (statistics.paired_ratio): the geometric mean of the
    paired ratios and its interval; holm_verdict and family once Holm's
    correction has been made within its family (statistics.correct)."""
    FAMILY_NOUN = "comparisons"  # what its Holm family counts, in words
    geometric_mean: float
    ci95: Optional[tuple]
    verdict: Verdict
    pairs: int
    dropped_pairs: int
    p_value: float
    difference: float
    bounds: tuple = ()                    # the equivalence bounds its verdict was decided by
    unit: str = PAIRS                     # what it is made of: pairs, or placements
    holm_verdict: Optional[Verdict] = optional()
    family: Optional[int] = optional()
    withheld: Optional[Verdict] = optional()  # why the correction withheld a faster or slower
    ratios: Optional[tuple] = optional()  # the paired ratios it is made of
    reach: Optional[Reach] = optional()   # where no difference was told
    spread_floor: Optional[float] = optional()  # the tick's part of its logs' spread
    # the p of the test that it lies beyond the bound on its side (what
    # Holm's correction decides faster or slower by); None: as p_value
    p_bound: Optional[float] = optional()
    freedom: Optional[float] = optional()  # its t's degrees of freedom; None: pairs − 1

    @property
    def said(self):
        """The verdict shown: after the correction where one was made."""
        return self.holm_verdict or self.verdict

    @property
    def cited(self):
        return self

    @property
    def by_layout(self):
        """Its layouts' least and greatest ratio: none, over the runs."""
        return None


@dataclass(frozen=True)
class LayoutRatio(Ratio):
    """A comparison's ratio within one layout."""
    code_offset: int = 0


def least_rounds_for_interval(confidence):
    """The fewest values that give a figure an interval."""
    return LEAST_VALUES


@lru_cache(maxsize=4096)
def t_quantile(share, freedom):
    """Student's t quantile (scipy's is slow, and the designs repeat)."""
    return float(stats.t.ppf(share, freedom))


def tick_sd(values, tick=TICK_MS):
    """The spread the tick's rounding alone gives the logs of values: a
    uniform error of one tick (variance tick^2 / 12) over each value, in
    log terms its square over the value's, as a root mean square."""
    return sqrt(fmean(tick**2 / 12 / value**2 for value in values)) if values else 0.0


@dataclass(frozen=True)
class LogT:
    """The mean of some logs, its interval and its p (mean 0) by Student's t."""
    mean: float
    ci: Optional[tuple]
    p_value: float
    n: int
    sd: float
    freedom: float = 0.0    # the t's degrees of freedom
    quantile: float = 0.0   # the t quantile its interval was made with

    @property
    def ratio(self):
        """The mean back on the times' scale: a geometric mean."""
        return exp(self.mean)

    def p_bound(self, bound):
        """The two-sided p of the test that the mean log lies beyond log
        bound on its own side (|mean| > log bound): below alpha exactly where
        the interval at 1 − alpha lies wholly beyond the bound; 1 without an
        interval."""
        if self.ci is None:
            return 1.0
        error = (self.ci[1] - self.ci[0]) / 2 / self.quantile
        return min(1.0, float(2 * stats.t.sf((abs(self.mean) - log(bound)) / error, self.freedom)))

    @property
    def ratio_ci(self):
        """The interval back on the times' scale, or None."""
        return self.ci and (exp(self.ci[0]), exp(self.ci[1]))


def log_t(logs, confidence, floor_sd=0.0):
    """Student's t on logs: their mean, its interval at the confidence
    (None under LEAST_VALUES values) and the two-sided p that the mean is
    0, the logs' spread taken at least floor_sd."""
    n = len(logs)
    mean = fmean(logs)
    if n < LEAST_VALUES:
        return LogT(mean=mean, ci=None, p_value=1.0, n=n, sd=0.0)
    sd = max(stdev(logs), floor_sd)
    if sd == 0:  # equal values and no floor: no spread to measure, so no interval
        return LogT(mean=mean, ci=None, p_value=1.0, n=n, sd=0.0)
    return mean_t(mean, sd / sqrt(n), n - 1, confidence, n=n, sd=sd)


def mean_t(mean, error, freedom, confidence, n=0, sd=0.0):
    """A mean log with its standard error and degrees of freedom (as a
    Welch–Satterthwaite sum of variances has them): its t interval at the
    confidence, and its p that it is 0."""
    quantile = t_quantile(1 - (1 - confidence) / 2, freedom)
    return LogT(mean=mean, ci=(mean - quantile * error, mean + quantile * error),
                p_value=float(2 * stats.t.sf(abs(mean) / error, freedom)), n=n, sd=sd,
                freedom=freedom, quantile=quantile)


def summary(values, confidence, pooled_runs=None):
    """A line's figure over its units (rounds): the geometric mean, its t
    interval at the confidence, and its clusters where it has two."""
    positive = [value for value in values if value > 0]
    if not positive:  # every round printed 0 ms, the figure too
        return Summary(ms=tuple(values), geometric_mean=0.0, ci95=None,
                       clusters=clusters(values), pooled_runs=pooled_runs)
    found = log_t([log(value) for value in positive], confidence, tick_sd(positive))
    return Summary(ms=tuple(values), geometric_mean=found.ratio, ci95=found.ratio_ci,
                   clusters=clusters(values), pooled_runs=pooled_runs)


def verdict(ci95, bounds):
    """What an interval of a ratio (this time over that one) shows against
    the bounds (low, high): faster wholly below low, slower wholly above
    high, the same wholly within them, else undecided."""
    if ci95 is None:
        return Verdict.TOO_FEW_RUNS
    low, high = ci95
    if high < bounds[0]:
        return Verdict.FASTER
    if low > bounds[1]:
        return Verdict.SLOWER
    if bounds[0] <= low and high <= bounds[1]:
        return Verdict.SAME
    return Verdict.UNDECIDED


def reach(ratio, threshold, rules):
    """The smallest ratios, below and above 1, that a design like this one
    (as many units, as spread) would tell beyond the bound in
    rules.reach_chance of designs at the threshold: the test passes there
    once the true mean log lies (t at the threshold + t at the chance)
    standard errors past the bound (the normal approximation of its power,
    with the t quantiles). None where there is no interval."""
    if ratio.ci95 is None:
        return Reach(faster=None, slower=None, chance=rules.reach_chance, draws=0,
                     threshold=threshold)
    freedom = ratio.freedom or ratio.pairs - 1
    error = log(ratio.ci95[1] / ratio.ci95[0]) / 2 / t_quantile(1 - rules.alpha / 2, freedom)
    shift = (t_quantile(1 - threshold / 2, freedom)
             + t_quantile(rules.reach_chance, freedom)) * error
    beyond = log(rules.equivalence[1]) + shift  # the bound first, then the test's reach past it
    return Reach(faster=exp(-beyond), slower=exp(beyond), chance=rules.reach_chance, draws=0,
                 threshold=threshold)


def paired_ratio(these, those, rules):
    """The ratio of paired values (the same run, or the same round): the
    geometric mean of the paired ratios, its t interval, verdict and p on
    their logs, with the median of the paired differences; pairs with a
    value of 0 ms are left out and counted."""
    pairs = list(zip(these, those))
    kept = [(this, that) for this, that in pairs if this > 0 and that > 0]
    if not kept:
        return None
    ratios = [this / that for this, that in kept]
    floor = sqrt(fmean(tick_sd([this]) ** 2 + tick_sd([that]) ** 2 for this, that in kept))
    found = log_t([log(ratio) for ratio in ratios], rules.confidence, floor)
    ci95 = found.ratio_ci
    return Ratio(geometric_mean=found.ratio, ci95=ci95, verdict=verdict(ci95, rules.equivalence),
                 pairs=len(ratios), dropped_pairs=len(pairs) - len(ratios),
                 p_value=found.p_value, difference=median(this - that for this, that in pairs),
                 bounds=rules.equivalence, ratios=tuple(ratios), spread_floor=floor,
                 p_bound=found.p_bound(rules.equivalence[1]), freedom=found.freedom or None)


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


# The verdicts beside which a ratio says what its design could have told.
TOLD_NOTHING = (Verdict.SAME, Verdict.UNDECIDED, Verdict.FASTER_WITHHELD,
                Verdict.SLOWER_WITHHELD)


def withheld_because(ratio, first_threshold):
    """Why the correction withheld a faster or slower: its values' spread
    leaves its p above the family's threshold (any 3 values can pass it
    where their spread is small enough)."""
    return Verdict.TOO_CLOSE


def correct(ratios, rules):
    """One family's ratios (None for a missing one) again, each with its
    Holm verdict and the family's size: the interval's verdict where the
    correction keeps it or it tells no difference, else that faster or
    slower withheld, with why."""
    present = [ratio for ratio in ratios if ratio is not None]
    # the family is the design's lines: one without a ratio counts as p 1,
    # so that it never eases the others' thresholds
    missing = len(ratios) - len(present)
    kept = iter(holm([bound_p(ratio) for ratio in present] + [1.0] * missing, rules.alpha))
    corrected = []
    for ratio in ratios:
        if ratio is None:
            corrected.append(None)
            continue
        stays = next(kept) or ratio.verdict not in MEASURABLE
        holm_verdict = guarded(ratio, ratio.verdict if stays else WITHHELD[ratio.verdict])
        corrected.append(replace(
            ratio, holm_verdict=holm_verdict, family=len(ratios),
            withheld=None if stays else withheld_because(ratio, rules.alpha / len(ratios)),
            reach=reach(ratio, rules.alpha / len(ratios), rules)
            if holm_verdict in TOLD_NOTHING and ratio.ratios else None))
    return corrected


def bound_p(ratio):
    """The p Holm's correction decides a ratio's faster or slower by."""
    found = getattr(ratio, "p_bound", None)
    return found if found is not None else ratio.p_value


def guarded(ratio, said):
    """A decided verdict (faster, slower, the same) of paired ratios
    undecided where they fall in two clusters that disagree on it: one
    cluster's median not beyond the bound (faster, slower) or outside it
    (the same), for the mean then describes neither. Two clusters both
    faster still say faster. (A ratio over layouts has no such guard: its
    clusters are its layouts, which its span by layout shows.) (A leave-one-out guard on the fewest values
    would never act: a t interval on 3 logs that excludes a bound lies 2.48
    standard deviations past it, and leaving one value out moves the mean
    of the others by at most 0.58 of them.)"""
    found = clusters(ratio.ratios or ()) if said in (Verdict.FASTER, Verdict.SLOWER,
                                                    Verdict.SAME) and ratio.unit == PAIRS \
        else None
    if not found:
        return said
    low, high = ratio.bounds or (1.0, 1.0)
    agree = {Verdict.FASTER: lambda m: m < low, Verdict.SLOWER: lambda m: m > high,
             Verdict.SAME: lambda m: low <= m <= high}[said]
    return said if all(agree(cluster.median) for cluster in found) else Verdict.TWO_CLUSTERS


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
