"""Blocks, complete or with empty cells: the additive fit of rounds and
layouts on the logs by least squares over the cells there are, each
layout's effect with its standard error from the pooled residual spread,
and the F test that the layouts do not differ. No draws: a design's fit is
solved once for its pattern of empty cells, so the designs drawn from it
(the coverage checks) cost a product of matrices each."""
from dataclasses import dataclass
from functools import lru_cache
from math import sqrt
from statistics import fmean

import numpy as np
from scipy import stats


def parts(mask, groups):
    """The design's connected parts, each a set of groups: two groups are in
    one part where some round has figures of both, or of groups joined so."""
    part = list(range(max(groups) + 1))

    def root(g):
        while part[g] != g:
            part[g] = part[part[g]]
            g = part[g]
        return g

    for row in mask:
        present = [groups[j] for j, there in enumerate(row) if there]
        for g in present[1:]:
            part[root(g)] = root(present[0])
    found = {}
    for g in range(len(part)):
        found.setdefault(root(g), set()).add(g)
    return list(found.values())


@lru_cache(maxsize=1024)
def solver(mask, groups):
    """For a pattern of figures (mask[r][j]: round r has layout j's) and the
    layouts' groups: the cells in order, the map from their values to each
    round's level and each group's effect, those effects' covariance over
    the residual variance, and the fit's rank.

    Where the design falls into parts that share no round (rounds that each
    ran a few layouts, the same few again and again), a level and an effect
    can trade a constant within a part and fit as well; the groups of each
    part are then centred on their own mean, and its rounds' levels are at
    that mean: the part's layouts are taken to average alike. In a connected
    design that is the one centring, on all the groups."""
    cells = tuple((r, j) for r, row in enumerate(mask) for j, there in enumerate(row) if there)
    rounds, count = len(mask), max(groups) + 1
    design = np.zeros((len(cells), rounds + count - 1))
    for i, (r, j) in enumerate(cells):
        design[i, r] = 1
        if groups[j]:
            design[i, rounds + groups[j] - 1] = 1
    inverse = np.linalg.pinv(design.T @ design)
    # the parameters hold the first group's effect at 0; every group's
    # effect from them, then each part's mean taken from its groups' effects
    # and given to its rounds' levels
    effect = np.zeros((count, rounds + count - 1))
    for g in range(1, count):
        effect[g, rounds + g - 1] = 1
    to_fit = np.vstack([np.eye(rounds, rounds + count - 1), effect])
    for part in parts(mask, groups):
        mean = effect[sorted(part)].mean(axis=0)
        for g in part:
            to_fit[rounds + g] -= mean
        for r, row in enumerate(mask):
            if any(there and groups[j] in part for j, there in enumerate(row)):
                to_fit[r] += mean
    centred = to_fit[rounds:]
    where = np.array(cells, dtype=int).reshape(-1, 2)
    return (cells, to_fit @ inverse @ design.T, centred @ inverse @ centred.T,
            int(np.linalg.matrix_rank(design)), where[:, 0], where[:, 1])


@dataclass(frozen=True)
class Fitted:
    """The additive fit of a design: each round's level, each layout's
    effect (their mean 0), the residual sum of squares and its degrees of
    freedom, and the effects' covariance over the residual variance (by
    group, where layouts share an effect)."""
    levels: list
    effects: list
    left_over: float
    freedom: int
    covariance: np.ndarray
    rank: int
    layout_of: np.ndarray   # each cell's layout, in the cells' order
    residual: np.ndarray    # each cell's residual, in that order


def fitted(rows, groups=None):
    """The additive fit on the logs over the cells there are, by least
    squares; groups[j]: the effect layout j shares with others (default its
    own). In a complete design the levels are the rounds' means."""
    groups = tuple(groups if groups is not None else range(len(rows[0])))
    cells, to_fit, covariance, rank, round_of, layout_of = solver(
        tuple(tuple(value is not None for value in row) for row in rows), groups)
    values = np.array([rows[r][j] for r, j in cells], dtype=float)
    found = to_fit @ values
    levels, effects = found[:len(rows)], found[len(rows) + np.array(groups, dtype=int)]
    residual = values - levels[round_of] - effects[layout_of]
    return Fitted(levels=levels.tolist(), effects=effects.tolist(),
                  left_over=float(residual @ residual), freedom=len(cells) - rank,
                  covariance=covariance, rank=rank, layout_of=layout_of, residual=residual)


def fit(rows, groups=None):
    """Each round's level and each layout's effect (fitted)."""
    found = fitted(rows, groups)
    return found.levels, found.effects


def fit_by_kind(rows, crossing):
    """What a fit of round + crossing (the layouts in two groups) leaves over."""
    return fitted(rows, [0 if crosses else 1 for crosses in crossing]).left_over


EXACT = 1e-9  # a log spread this small is rounding, not spread


def effect_errors(rows, floor_sd=0.0):
    """Each layout's centred effect, its standard error from its own
    residuals' spread (taken at least floor_sd) and their degrees of
    freedom: a layout's figures spread as its own do, not as the pooled
    ones (one layout's few slow figures widen its interval alone), each
    residual's share of the fit's degrees of freedom counted. (effects,
    errors, freedoms), errors None where there is no spread to measure, and
    a layout's error 0 where the fit gives its figures exactly."""
    found = fitted(rows)
    if found.freedom <= 0:
        return found.effects, None, None
    cells = len(found.residual)
    share = found.freedom / cells  # the degrees of freedom a residual holds
    layouts = len(rows[0])
    counts = np.bincount(found.layout_of, minlength=layouts)
    squares = np.bincount(found.layout_of, weights=found.residual ** 2, minlength=layouts)
    errors, freedoms = [], []
    for j, variance in enumerate(np.diag(found.covariance)):
        freedom = share * counts[j]
        measured = sqrt(squares[j] / freedom) if counts[j] else 0.0
        # residuals the fit leaves at rounding's size: figures it gives
        # exactly, with no spread of their own to measure
        spread = max(measured, floor_sd) if measured > EXACT else 0.0
        errors.append(spread * sqrt(max(variance, 0.0)))
        freedoms.append(max(freedom, 1.0))
    return found.effects, errors, freedoms


def f_test(rows, floor_sd=0.0):
    """The F test that the layouts do not differ: what the layouts add to a
    fit of rounds alone, per degree of freedom, over the residual variance
    (at least floor_sd squared). (F, p, the layouts' and the residual's
    degrees of freedom), or None where either has none."""
    found = fitted(rows)
    rounds_only = sum((value - fmean(present)) ** 2 for row in rows
                      for present in [[v for v in row if v is not None]]
                      for value in present)
    between = found.rank - len(rows)
    if found.freedom <= 0 or between <= 0:
        return None
    residual = max(found.left_over / found.freedom, floor_sd ** 2)
    statistic = max(rounds_only - found.left_over, 0.0) / between / residual
    return (float(statistic), float(stats.f.sf(statistic, between, found.freedom)), between,
            found.freedom)
