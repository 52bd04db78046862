"""Blocks with empty cells: the additive fit of rounds and layouts on the
logs by least squares over the cells there are, and Skillings and Mack's
test that the layouts do not differ, its p by permutation within rounds."""
from math import sqrt

import numpy as np
from scipy import stats


def fit(rows, groups=None):
    """The additive fit on the logs over the cells there are, by least
    squares: each round's level and each layout's effect (their mean over
    the layouts 0); groups[j]: the effect layout j shares with others
    (default its own). In a complete design the levels are the rounds'
    means."""
    values = np.array([[np.nan if value is None else value for value in row] for row in rows])
    there = ~np.isnan(values)
    at_round, at_layout = np.nonzero(there)
    groups = np.array(groups if groups is not None else range(values.shape[1]))
    count = groups.max() + 1
    design = np.zeros((len(at_round), len(rows) + count))
    design[np.arange(len(at_round)), at_round] = 1
    design[np.arange(len(at_round)), len(rows) + groups[at_layout]] = 1
    found = np.linalg.lstsq(design, values[there], rcond=None)[0]
    each = found[len(rows):][groups]
    centre = each.mean()
    return list(found[:len(rows)] + centre), list(each - centre)


def fit_by_kind(rows, crossing):
    """What a fit of round + crossing (the layouts in two groups) leaves over."""
    levels, each = fit(rows, [0 if crosses else 1 for crosses in crossing])
    return sum((value - level - effect) ** 2 for row, level in zip(rows, levels)
               for value, effect in zip(row, each) if value is not None)


def skillings_mack_parts(rows):
    """Per round with at least two figures: the cells it has and their
    weighted, centred ranks (ties share their rank), each weighted by
    sqrt(12 / (k + 1)) for its k figures; and the generalised inverse of
    their sums' covariance under no layout effect (its diagonal the sum of
    k - 1 over the rounds a layout is in, off it minus the rounds two
    layouts share), which permuting within rounds leaves as it is."""
    n = len(rows[0])
    parts, cover = [], np.zeros((n, n))
    for row in rows:
        there = [j for j, value in enumerate(row) if value is not None]
        k = len(there)
        if k < 2:
            continue
        ranks = stats.rankdata([row[j] for j in there])
        parts.append((np.array(there), sqrt(12 / (k + 1)) * (ranks - (k + 1) / 2)))
        for j in there:
            for other in there:
                cover[j, other] += k - 1 if j == other else -1
    return parts, np.linalg.pinv(cover)


def skillings_mack_test(rows, draws, seed):
    """Skillings and Mack's test that the layouts do not differ, for blocks
    with missing cells: SM = A' S⁻ A, A the layouts' sums of weighted
    centred ranks; its p by permutation of each round's figures among the
    cells it has, draws times (which permutes its ranks alike): (SM, p), p
    at least 1 / (draws + 1)."""
    parts, inverse = skillings_mack_parts(rows)
    n = len(rows[0])
    observed = np.zeros(n)
    for there, scores in parts:
        observed[there] += scores
    statistic = float(observed @ inverse @ observed)
    generator = np.random.default_rng(list(f"skillings-mack {seed}".encode()))
    sums = np.zeros((draws, n))
    for there, scores in parts:
        order = np.argsort(generator.random((draws, len(there))), axis=1)
        sums[:, there] += scores[order]
    drawn = np.einsum("dn,nm,dm->d", sums, inverse, sums)
    return statistic, float((np.sum(drawn >= statistic - 1e-9) + 1) / (draws + 1))
