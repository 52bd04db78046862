"""Blocks, complete or with empty cells: the additive fit of rounds and
layouts on the logs by least squares over the cells there are, each
layout's effect with its standard error from the pooled residual spread,
and the F test that the layouts do not differ. No draws: a design's fit is
solved once for its pattern of empty cells, so the designs drawn from it
(the coverage checks) cost a product of matrices each."""
from functools import lru_cache
from math import sqrt

import numpy as np
from scipy import stats


@lru_cache(maxsize=1024)
def solver(mask, groups):
    """For a pattern of figures (mask[r][j]: round r has layout j's) and the
    layouts' groups: the cells in order, the map from their values to the
    parameters (each round's level, each group's effect past the first),
    the map from parameters to the groups' effects centred on their mean,
    those effects' covariance over the residual variance, and the fit's
    rank."""
    cells = tuple((r, j) for r, row in enumerate(mask) for j, there in enumerate(row) if there)
    rounds, count = len(mask), max(groups) + 1
    design = np.zeros((len(cells), rounds + count - 1))
    for i, (r, j) in enumerate(cells):
        design[i, r] = 1
        if groups[j]:
            design[i, rounds + groups[j] - 1] = 1
    inverse = np.linalg.pinv(design.T @ design)
    centring = np.zeros((count, rounds + count - 1))
    for g in range(1, count):
        centring[g, rounds + g - 1] = 1
    centring -= centring.mean(axis=0)
    return (cells, inverse @ design.T, centring, centring @ inverse @ centring.T,
            int(np.linalg.matrix_rank(design)))


def values_at(rows, cells):
    return np.array([rows[r][j] for r, j in cells])


def mask_of(rows):
    return tuple(tuple(value is not None for value in row) for row in rows)


def solve(rows, groups=None):
    """(parameters, the groups' centred effects, the cells, the solver)."""
    groups = tuple(groups if groups is not None else range(len(rows[0])))
    found = solver(mask_of(rows), groups)
    cells, to_parameters, centring = found[:3]
    parameters = to_parameters @ values_at(rows, cells)
    return parameters, centring @ parameters, groups, found


def fit(rows, groups=None):
    """The additive fit on the logs over the cells there are: each round's
    level and each layout's effect (their mean over the layouts 0);
    groups[j]: the effect layout j shares with others (default its own). In
    a complete design the levels are the rounds' means."""
    parameters, effects, groups, _ = solve(rows, groups)
    rounds = len(rows)
    # the parameters hold the first group's effect at 0; centred, it is
    # effects[0], so the groups' mean effect is -effects[0]
    levels = parameters[:rounds] - float(effects[0])
    return [float(level) for level in levels], [float(effects[g]) for g in groups]


def left_over(rows, groups=None):
    """The residual sum of squares of the fit, and its degrees of freedom."""
    parameters, _, _, (cells, _, _, _, rank) = solve(rows, groups)
    levels, effects = fit(rows, groups)
    total = sum((rows[r][j] - levels[r] - effects[j]) ** 2 for r, j in cells)
    return total, len(cells) - rank


def fit_by_kind(rows, crossing):
    """What a fit of round + crossing (the layouts in two groups) leaves over."""
    return left_over(rows, [0 if crosses else 1 for crosses in crossing])[0]


def effect_errors(rows, floor_sd=0.0):
    """Each layout's centred effect, its standard error from the pooled
    residual spread (taken at least floor_sd), and the residual degrees of
    freedom (0: no spread to pool, and no errors)."""
    _, effects, _, (cells, _, _, covariance, rank) = solve(rows)
    total, freedom = left_over(rows)
    if freedom <= 0:
        return [float(e) for e in effects], None, 0
    sd = max(sqrt(total / freedom), floor_sd)
    return ([float(e) for e in effects], [sd * sqrt(max(v, 0.0)) for v in np.diag(covariance)],
            freedom)


def f_test(rows, floor_sd=0.0):
    """The F test that the layouts do not differ: what the layouts add to a
    fit of rounds alone, per degree of freedom, over the residual variance
    (at least floor_sd squared). (F, p, the layouts' and the residual's
    degrees of freedom), or None where either has none."""
    full, freedom = left_over(rows)
    _, _, _, (cells, _, _, _, rank) = solve(rows)
    means = [np.mean([value for value in row if value is not None]) for row in rows]
    rounds_only = sum((rows[r][j] - means[r]) ** 2 for r, j in cells)
    between = rank - len(rows)
    if freedom <= 0 or between <= 0:
        return None
    residual = max(full / freedom, floor_sd ** 2)
    statistic = max(rounds_only - full, 0.0) / between / residual
    return float(statistic), float(stats.f.sf(statistic, between, freedom)), between, freedom
