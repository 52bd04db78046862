"""The rounds as blocks. A configuration that runs every layout once in
every round is a block design: rounds x layouts, one run per cell. The
machine's speed changes from minute to minute, so a layout is judged
against its own round, whose layouts run back to back: on the logs, each
figure is its round's level plus its layout's effect plus what is left,
fitted by least squares over the cells there are (additive.py), so that a
round that lost some layouts' figures still counts and a missing slow
layout moves no other layout's effect. A layout's effect is its time over
its round's level; its interval is Student's t from the spread the fit
leaves, pooled over every cell (at least the tick's rounding), which exists
with any number of rounds and takes empty cells as they come.

Tests: the fit's F test (do these layouts differ?); the claims about the
placement, which count placements, are crossing.py's. A design's null
checks keep its own pattern of empty cells."""
from collections import Counter
from math import exp, isnan, log, sqrt
from statistics import fmean, median


from dataclasses import dataclass
from typing import Optional

import numpy as np
from scipy import stats

from ..base.additive import effect_errors, f_test, fit, fit_by_kind
from ..base.schema import optional
from ..base.statistics import log_t, paired_ratio, t_quantile, tick_sd
from ..base.verdicts import Verdict
from .crossing import both_kinds


@dataclass(frozen=True)
class Test:
    """The F test of the layouts (blocks.layout_test), with its degrees of
    freedom: where it could not be made, verdict says why, with the layouts
    or rounds it had and needs."""
    FAMILY_NOUN = "tests"  # what its Holm family counts, in words
    method: str
    statistic: Optional[float] = optional()
    p_value: Optional[float] = optional()
    verdict: Optional[Verdict] = optional()
    have: Optional[int] = optional()
    need: Optional[int] = optional()
    holm_verdict: Optional[Verdict] = optional()
    family: Optional[int] = optional()
    freedom: Optional[tuple] = optional()  # the layouts' and the residual's


@dataclass(frozen=True)
class Spread:
    geometric_mean: float
    ci95: Optional[tuple]
    n: int


@dataclass(frozen=True)
class LayoutEffect:
    """A layout's time over its round's level (blocks.layout_effects), and
    its interval at the level of the family of the line's layouts."""
    code_offset: int
    crosses_64: bool
    effect: Spread
    family_ci: Optional[tuple] = optional()
    family_level: Optional[float] = optional()


@dataclass(frozen=True)
class Variance:
    round: float
    layout: float
    crossing: float
    residual: float


@dataclass(frozen=True)
class Share:
    median: float
    p95: float


@dataclass(frozen=True)
class NullCheck:
    """The design without any layout effect (blocks.null_checks)."""
    draws: int
    pass_without_effect: float
    layout_share: Share
    smallest_effect: Optional[float]
    coverage: Optional[float] = optional()  # of the layouts' 95% intervals, without effect
    # where the observed effects were planted (policy.Analysis.coverage_planted):
    # the standard error of the coverage over the draws
    coverage_se: Optional[float] = optional()
    # the least of the layouts' own coverages (each layout's share of draws
    # whose interval held its planted effect)
    least_layout_coverage: Optional[float] = optional()


@dataclass(frozen=True)
class Spreads:
    """Whether the layouts' residual spreads are alike, as the pooled
    interval assumes (blocks.spreads): each layout's spread of the additive
    fit's residuals (a log SD), the Brown–Forsythe test's p that they are
    alike, and how far a refit without each layout's slowest figure moves
    any layout's effect (a share)."""
    per_layout: tuple
    alike_p: Optional[float]
    robust_shift: Optional[float]


# A layout test needs at least this many layouts and rounds.
LEAST_LAYOUTS, LEAST_ROUNDS = 3, 2


def by_round(runs, place):
    """{round: the line's level in that round}: its one figure where a round
    holds one layout; where rounds hold several, the additive fit's level of
    the round (on the logs, round + layout, over every figure there is), so
    that a round that lost some layouts' figures still counts and a missing
    slow layout does not move it."""
    offsets = list(dict.fromkeys(run.code_offset for run in runs))
    cells = {}
    for run in runs:
        value = run.ms[place]
        if value is not None and value > 0:
            cells[(run.round, run.code_offset)] = value
    per_round = Counter(number for number, _ in cells)
    if max(per_round.values(), default=0) <= 1:  # one layout a round: its figure
        return {number: value for (number, _), value in sorted(cells.items())}
    rounds = sorted(per_round)
    rows = [[log(cells[(number, offset)]) if (number, offset) in cells else None
             for offset in offsets] for number in rounds]
    used = [j for j in range(len(offsets)) if any(row[j] is not None for row in rows)]
    rows = [[row[j] for j in used] for row in rows]
    return {number: exp(level) for number, level in zip(rounds, fit(rows)[0])}


def paired_by_round(these, those, rules):
    """The ratio of two sets of {round: value}, paired on their common rounds."""
    common = sorted(set(these) & set(those))
    return paired_ratio([these[r] for r in common], [those[r] for r in common], rules)


def grid(runs, place, offsets, every_figure=False):
    """The rounds and their log ms as rows of [layout] in the order of
    offsets (a log has no 0: a non-positive value is no figure). Without
    every_figure, only the rounds in which every layout has a figure; with
    it, every round with figures of at least two layouts, None in the empty
    cells, and none at all where a layout has no figure in any round."""
    cells = {(run.round, run.code_offset): run.ms[place] for run in runs}
    rounds, rows = [], []
    for number in sorted({run.round for run in runs}):
        row = [cells.get((number, offset)) for offset in offsets]
        row = [log(value) if value is not None and value > 0 else None for value in row]
        there = sum(value is not None for value in row)
        if there == len(row) or (every_figure and there >= 2):
            rounds.append(number)
            rows.append(row)
    if rows and not all(any(row[j] is not None for row in rows) for j in range(len(offsets))):
        return [], []  # a layout without any figure: no design to fit
    return rounds, rows


def complete(rows):
    return all(value is not None for row in rows for value in row)


def levels(rows):
    """Each round's level: in a complete design its mean, else the additive
    fit's (which a missing slow layout does not move)."""
    if complete(rows):
        return [fmean(row) for row in rows]
    return fit(rows)[0]


def centred(rows):
    """Each log value less its round's level: the log of the layout's
    effect in that round (None in an empty cell)."""
    return [[None if value is None else value - level for value in row]
            for row, level in zip(rows, levels(rows))]


def residuals(rows):
    """What a two-way fit (round + layout) leaves over in each cell."""
    if complete(rows):
        grand = fmean(value for row in rows for value in row)
        layout_means = [fmean(column) for column in zip(*rows)]
        return [[value - fmean(row) - mean + grand for value, mean in zip(row, layout_means)]
                for row in rows]
    fitted, effects = fit(rows)
    return [[None if value is None else value - level - effect
             for value, effect in zip(row, effects)] for row, level in zip(rows, fitted)]


def layout_means(rows):
    """Each layout's mean log effect: in a complete design the mean of its
    centred values, else the additive fit's."""
    if complete(rows):
        return [fmean(column) for column in zip(*centred(rows))]
    return fit(rows)[1]


def missing(rows):
    """Per layout, its empty cells among the rounds kept."""
    return tuple(sum(row[j] is None for row in rows) for j in range(len(rows[0])))


def spread(values, confidence):
    """The geometric mean [t interval] of ratios over their units (the rounds)."""
    found = log_t([log(value) for value in values], confidence)
    return Spread(geometric_mean=found.ratio, ci95=found.ratio_ci, n=len(values))


def floor(rows):
    """The tick's rounding in the logs of a design's figures, where each is
    a figure of whole milliseconds (a line's own figures carry their own
    resolution: over_layouts.Side.tick_floor)."""
    return tick_sd([exp(value) for row in rows for value in row if value is not None])


def layout_effects(rows, offsets, crossing, rules, floor_sd=None):
    """Per layout, its time over its round's level from the additive fit:
    the effect, its t interval at the policy's level from its own
    residuals' spread, and its interval at the level of the family of the
    line's layouts (that level for all of them at once, by Bonferroni); a
    layout with fewer than two figures has no interval of its own."""
    effects, errors, freedoms = effect_errors(rows, floor(rows) if floor_sd is None else floor_sd)
    family = 1 - rules.alpha / len(offsets)
    found = []
    for j, (offset, crosses) in enumerate(zip(offsets, crossing)):
        n = sum(row[j] is not None for row in rows)
        own = within = None
        if errors and n >= 2 and errors[j] > 0:  # no spread to measure: no interval
            own = t_interval(effects[j], errors[j], freedoms[j], rules.confidence)
            within = t_interval(effects[j], errors[j], freedoms[j], family)
        found.append(LayoutEffect(code_offset=offset, crosses_64=crosses,
                                  effect=Spread(geometric_mean=exp(effects[j]), ci95=own, n=n),
                                  family_ci=within, family_level=family))
    return tuple(found)


def t_interval(mean, error, freedom, confidence):
    """exp(mean ± t * error), at the confidence with these degrees of freedom."""
    half = t_quantile(1 - (1 - confidence) / 2, freedom) * error
    return (exp(mean - half), exp(mean + half))


def too_small(rows):
    """Why a layout test cannot be made, with the layouts or rounds there
    are and needs: (verdict, have, need), or None."""
    if not rows:
        return Verdict.NO_ROUND_RAN_EVERY_LAYOUT, None, None
    if len(rows[0]) < LEAST_LAYOUTS:
        return Verdict.TOO_FEW_LAYOUTS, len(rows[0]), LEAST_LAYOUTS
    if len(rows) < LEAST_ROUNDS:
        return Verdict.TOO_FEW_ROUNDS, len(rows), LEAST_ROUNDS
    return None


def layout_test(rows, floor_sd=None):
    """The additive fit's F test that the layouts do not differ, rounds as
    blocks, over the cells there are, the residual spread at least floor_sd
    (by default the tick's rounding of figures in ms: rows of log ms)."""
    method = "the additive fit's F test, rounds as blocks"
    why = too_small(rows)
    if why:
        return Test(method=method, verdict=why[0], have=why[1], need=why[2])
    found = f_test(rows, floor(rows) if floor_sd is None else floor_sd)
    if found is None:
        return Test(method=method, verdict=Verdict.TOO_FEW_ROUNDS, have=len(rows),
                    need=LEAST_ROUNDS + 1)
    statistic, p_value, between, freedom = found
    return Test(method=method, statistic=statistic, p_value=p_value, freedom=(between, freedom))


def variance(rows, crossing):
    """Sum-of-squares shares of log ms: round + layout + residual = 1, and
    of layout the part between the crossing and the other layouts. With one
    run per cell the residual holds the round x layout interaction."""
    if not complete(rows):
        return sequential_variance(rows, crossing)
    n_rounds, n_layouts = len(rows), len(rows[0])
    grand = fmean(value for row in rows for value in row)
    total = sum((value - grand) ** 2 for row in rows for value in row)
    if total == 0:
        return Variance(round=0.0, layout=0.0, crossing=0.0, residual=0.0)
    round_means = [fmean(row) for row in rows]
    layout_means = [fmean(column) for column in zip(*rows)]
    rounds = n_layouts * sum((mean - grand) ** 2 for mean in round_means)
    layouts = n_rounds * sum((mean - grand) ** 2 for mean in layout_means)
    between = 0.0
    for kind in (True, False):
        members = [mean for mean, crosses in zip(layout_means, crossing) if crosses == kind]
        if members:
            between += n_rounds * len(members) * (fmean(members) - grand) ** 2
    return Variance(round=rounds / total, layout=layouts / total, crossing=between / total,
                    residual=(total - rounds - layouts) / total)


def sequential_variance(rows, crossing):
    """Variance shares where cells are empty: the rounds' sum of squares
    first, then what the layouts add to a fit of rounds alone, and of that
    what crossing alone adds (round + crossing); the rest left over."""
    values = [value for row in rows for value in row if value is not None]
    grand = fmean(values)
    total = sum((value - grand) ** 2 for value in values)
    if total == 0:
        return Variance(round=0.0, layout=0.0, crossing=0.0, residual=0.0)
    means = [fmean(value for value in row if value is not None) for row in rows]
    after_rounds = sum((value - mean) ** 2 for row, mean in zip(rows, means)
                       for value in row if value is not None)
    left = sum(value ** 2 for row in residuals(rows) for value in row if value is not None)
    after_crossing = fit_by_kind(rows, crossing) if both_kinds(crossing) else after_rounds
    return Variance(round=(total - after_rounds) / total, layout=(after_rounds - left) / total,
                    crossing=max(0.0, after_rounds - after_crossing) / total,
                    residual=left / total)


def within(effects, bounds):
    """Whether every layout's effect interval lies within bounds."""
    low, high = bounds
    return bool(effects) and all(
        found.effect.ci95 and low <= found.effect.ci95[0] and found.effect.ci95[1] <= high
        for found in effects)


BLOCK = 3  # consecutive rounds drawn together


def blocks_of(values, count, generator, draws, block=BLOCK):
    """draws × count values drawn from values (in their order) as runs of
    block consecutive ones, each run starting anywhere (wrapping round): so
    that what drifts from minute to minute keeps its drift."""
    values = np.asarray(values)
    starts = generator.integers(0, len(values), size=(draws, -(-count // block)))
    index = (starts[:, :, None] + np.arange(block)[None, None, :]) % len(values)
    return values[index.reshape(draws, -1)[:, :count]]


def design_base(rows):
    """What every design drawn from these rows keeps (drawn_design): the
    rounds' levels, the additive fit's residuals, and their inflation for
    the fit's degrees of freedom."""
    cells = sum(value is not None for row in rows for value in row)
    freedom = cells - len(rows) - len(rows[0]) + 1
    return fit(rows)[0], residuals(rows), sqrt(cells / freedom) if freedom > 0 else 1.0


def drawn_design(rows, planted, generator, block=1, base=None):
    """A design made as this one ran: its rounds' levels, the planted
    layout effects, and the additive fit's residuals where they were, each
    block of consecutive rounds with a drawn sign (a wild bootstrap: every
    cell keeps the size of its own residual, so a layout keeps its own
    spread, the rounds their order and the hour its drift, and the design
    its empty cells), scaled up for the fit's degrees of freedom. base: the
    rows' design_base, where a caller draws many."""
    levels, left, inflate = base or design_base(rows)
    signs = np.repeat(generator.choice((-1.0, 1.0), size=-(-len(rows) // block)), block)
    return [[None if value is None else level + effect + sign * inflate * value
             for value, effect in zip(row, planted)]
            for row, level, sign in zip(left, levels, signs)]


def null_checks(rows, crossing, rules, seed=0, floor_sd=None):
    """What this design shows where the layouts have no effect at all,
    made from its own noise as it ran (drawn_design, no effect planted),
    rules.null_draws times. Returns the chance that every
    layout's interval still lies within bounds (a control that could not
    pass even without an effect decides nothing), the layout's share of the
    variance such designs show (its median and 95th percentile: the baseline
    of the observed share), and the smallest effect the design could tell
    from none (the median half-width of the layouts' intervals there), and
    how often the layouts' intervals held 1 there: their coverage, which the
    planted check (coverage.layout_coverage) replaces where the policy
    plants the effects found."""
    if len(rows) < LEAST_ROUNDS or len(rows[0]) < LEAST_LAYOUTS:
        return None
    generator = np.random.default_rng(list(f"null {seed}".encode()))
    passes, shares, widths, covered, intervals = 0, [], [], 0, 0
    offsets = list(range(len(rows[0])))
    bounds, draws = rules.equivalence, rules.null_draws
    base = design_base(rows)
    for _ in range(draws):
        null = drawn_design(rows, [0.0] * len(rows[0]), generator, base=base)
        effects = layout_effects(null, offsets, crossing, rules, floor_sd)
        passes += within(effects, bounds)
        shares.append(variance(null, crossing).layout)
        widths += [(found.effect.ci95[1] - found.effect.ci95[0]) / 2
                   for found in effects if found.effect.ci95]
        # without an effect every layout's true effect is 1: does its interval hold it?
        held = [found.effect.ci95[0] <= 1 <= found.effect.ci95[1]
                for found in effects if found.effect.ci95]
        covered, intervals = covered + sum(held), intervals + len(held)
    shares.sort()
    return NullCheck(draws=draws, pass_without_effect=passes / draws,
                     layout_share=Share(median=median(shares),
                                        p95=shares[int(0.95 * (len(shares) - 1))]),
                     smallest_effect=median(widths) if widths else None,
                     coverage=covered / intervals if intervals else None)


def spreads(rows):
    """The layouts' residual spreads (Spreads): each layout's log SD of the
    additive fit's residuals, Brown–Forsythe's test that they are alike
    (Levene's on the distances from each layout's median), and the largest
    move of a layout's effect in a refit without each layout's slowest
    figure. None where a layout has under 3 residuals."""
    leftover = residuals(rows)
    columns = [[row[j] for row in leftover if row[j] is not None] for j in range(len(rows[0]))]
    if min(len(column) for column in columns) < 3:
        return None
    per_layout = tuple(sqrt(fmean(value ** 2 for value in column)) for column in columns)
    alike = stats.levene(*columns, center="median").pvalue
    slowest = [max((r for r, row in enumerate(rows) if row[j] is not None),
                   key=lambda r: rows[r][j]) for j in range(len(rows[0]))]
    trimmed = [[None if slowest[j] == r else value for j, value in enumerate(row)]
               for r, row in enumerate(rows)]
    trimmed = [row for row in trimmed if sum(value is not None for value in row) >= 2]
    before, after = fit(rows)[1], fit(trimmed)[1] if trimmed else None
    shift = (max(abs(exp(b - a) - 1) for b, a in zip(before, after))
             if after is not None and len(after) == len(before) else None)
    return Spreads(per_layout=per_layout, alike_p=None if isnan(alike) else float(alike),
                   robust_shift=shift)
