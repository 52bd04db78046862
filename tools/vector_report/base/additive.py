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
    return (cells, to_fit @ inverse @ design.T, centred @ inverse @ centred.T,
            int(np.linalg.matrix_rank(design)))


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


def fitted(rows, groups=None):
    """The additive fit on the logs over the cells there are, by least
    squares; groups[j]: the effect layout j shares with others (default its
    own). In a complete design the levels are the rounds' means."""
    groups = tuple(groups if groups is not None else range(len(rows[0])))
    cells, to_fit, covariance, rank = solver(
        tuple(tuple(value is not None for value in row) for row in rows), groups)
    found = to_fit @ np.array([rows[r][j] for r, j in cells])
    levels = [float(level) for level in found[:len(rows)]]
    effects = [float(found[len(rows) + g]) for g in groups]
    left = sum((rows[r][j] - levels[r] - effects[j]) ** 2 for r, j in cells)
    return Fitted(levels=levels, effects=effects, left_over=left, freedom=len(cells) - rank,
                  covariance=covariance, rank=rank)


def fit(rows, groups=None):
    """Each round's level and each layout's effect (fitted)."""
    found = fitted(rows, groups)
    return found.levels, found.effects


def fit_by_kind(rows, crossing):
    """What a fit of round + crossing (the layouts in two groups) leaves over."""
    return fitted(rows, [0 if crosses else 1 for crosses in crossing]).left_over


def effect_errors(rows, floor_sd=0.0):
    """Each layout's centred effect, its standard error from its own
    residuals' spread (taken at least floor_sd) and their degrees of
    freedom: a layout's figures spread as its own do, not as the pooled
    ones (one layout's few slow figures widen its interval alone), each
    residual's share of the fit's degrees of freedom counted. (effects,
    errors, freedoms), errors None where there is no spread to measure."""
    found = fitted(rows)
    if found.freedom <= 0:
        return found.effects, None, None
    cells = sum(value is not None for row in rows for value in row)
    share = found.freedom / cells  # the degrees of freedom a residual holds
    errors, freedoms = [], []
    for j, variance in enumerate(np.diag(found.covariance)):
        own = [(rows[r][j] - level - found.effects[j]) ** 2
               for r, level in enumerate(found.levels) if rows[r][j] is not None]
        freedom = share * len(own)
        spread = max(sqrt(sum(own) / freedom), floor_sd) if own else floor_sd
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
