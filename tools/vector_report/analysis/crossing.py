"""Claims about the placement: where a loop starts within its 64-byte line
(the code's offset modulo 64) and whether it crosses one. The paddings are
multiples of 16, so 8 layouts are 4 placements, two layouts at each; two
layouts at one placement place every loop alike and run alike, so for a
claim about the placement they are one unit, their mean effect its value.

- Does the placement matter? Each line's layout effects (the additive
  fit's) as placements with layouts nested in them: the F test of the
  placements' spread over the spread between layouts at one placement.
- Does crossing cost, per line? An exact permutation of which placements
  cross (every labelling with as many crossing placements): with 4
  placements, 2 crossing, 6 labellings and a floor of 2/6, so no line
  alone can pass.
- Does crossing explain the placements' effects across a build's loop
  lines (residue_test)? The placements' offsets modulo 64 are permuted
  among them (4! = 24 assignments), each line's crossing recomputed from
  its permuted offset, the statistic the lines' mean crossing contrast.
  Its floor counts the assignments that give every line its own labelling,
  or every line its mirror, which no data can tell from the observed one.

What the placements cannot decide is the cause: crossing is what the
costly placements share; the aligned control (control.py), which moves
every loop head to the start of a line, is what tests it."""
from dataclasses import dataclass
from itertools import combinations, permutations
from math import comb, exp
from statistics import fmean
from typing import Optional

from scipy import stats

from ..base.schema import optional
from ..base.verdicts import Verdict

LINE_BYTES = 64


@dataclass(frozen=True)
class CrossingTest:
    """The crossing placements over the others on one line (crossing_effect):
    the ratio of their mean effects, its placements' span, the exact p over
    the labellings of the placements and its floor."""
    FAMILY_NOUN = "tests"  # what its Holm family counts, in words
    method: str
    geometric_mean: Optional[float] = optional()
    ci95: Optional[tuple] = optional()        # none: the placements are its unit
    n: Optional[int] = optional()             # the placements
    p_value: Optional[float] = optional()
    labellings: Optional[int] = optional()
    smallest_p: Optional[float] = optional()  # the least p any labelling can give
    placements: Optional[int] = optional()
    verdict: Optional[Verdict] = optional()   # why there is no test
    holm_verdict: Optional[Verdict] = optional()
    family: Optional[int] = optional()
    threshold: Optional[float] = optional()   # Holm's first, where the design cannot pass it

    @property
    def at_floor(self):
        """Whether its p is the least any labelling can give: the data could
        have said less chance, the test cannot."""
        return at_floor(self.p_value, self.smallest_p)


@dataclass(frozen=True)
class PlacementTest:
    """Does where the loop starts matter (placement_test)? The F test of the
    placements' mean effects against the layouts at one placement."""
    FAMILY_NOUN = "tests"
    method: str
    statistic: Optional[float] = optional()
    p_value: Optional[float] = optional()
    freedom: Optional[tuple] = optional()
    placements: Optional[int] = optional()
    layouts: Optional[int] = optional()
    verdict: Optional[Verdict] = optional()   # why there is no test
    have: Optional[int] = optional()          # and the layouts it had and needs
    need: Optional[int] = optional()
    holm_verdict: Optional[Verdict] = optional()
    family: Optional[int] = optional()


@dataclass(frozen=True)
class Residue:
    """Whether crossing explains a build's placement effects (residue_test);
    explains is the answer at the report's alpha (layouts.residue_test)."""
    method: str
    verdict: Optional[Verdict] = optional()  # why there is no test
    ratio: Optional[float] = optional()
    p_value: Optional[float] = optional()
    assignments: Optional[int] = optional()
    explains: Optional[Verdict] = optional()
    smallest_p: Optional[float] = optional()  # the least p its assignments can give
    placements: Optional[int] = optional()

    @property
    def at_floor(self):
        return at_floor(self.p_value, self.smallest_p)

    @property
    def said(self):
        """Its answer as a comparison's word: slower or faster where more
        than chance explains it, else can't tell."""
        if self.explains is not Verdict.MORE_THAN_CHANCE:
            return Verdict.UNDECIDED
        return Verdict.SLOWER if self.ratio > 1 else Verdict.FASTER


def at_floor(p_value, smallest_p):
    """Whether an exact test's p is its floor (within rounding), where the
    design has a floor below 1 at all."""
    return (p_value is not None and smallest_p is not None and smallest_p < 1
            and p_value <= smallest_p * (1 + 1e-9))


def placed(effects, offsets, crossing=None):
    """The layouts' effects as placements: {offset modulo 64: mean effect},
    and where crossing is given {offset modulo 64: crosses}, or None where
    layouts at one placement differ in crossing."""
    groups, crosses = {}, {}
    for effect, offset, kind in zip(effects, offsets, crossing or [None] * len(offsets)):
        groups.setdefault(offset % LINE_BYTES, []).append(effect)
        if crossing is not None and crosses.setdefault(offset % LINE_BYTES, kind) != kind:
            return None, None
    return {p: fmean(found) for p, found in groups.items()}, crosses


def contrast(means, crossing):
    """The crossing placements' mean log effect less the others'."""
    these = [m for m, crosses in zip(means, crossing) if crosses]
    those = [m for m, crosses in zip(means, crossing) if not crosses]
    return fmean(these) - fmean(those)


def both_kinds(crossing):
    return any(crossing) and not all(crossing)


def placement_test(effects, offsets):
    """The F test that the placements do not differ beyond what layouts at
    one placement do: (P − 1, L − P) degrees of freedom."""
    method = "the F test of the placements over the layouts at one placement"
    means, _ = placed(effects, offsets)
    groups = {}
    for effect, offset in zip(effects, offsets):
        groups.setdefault(offset % LINE_BYTES, []).append(effect)
    between, within = len(groups) - 1, len(effects) - len(groups)
    if between < 1 or within < 1:
        return PlacementTest(method=method, verdict=Verdict.TOO_FEW_LAYOUTS,
                             placements=len(groups), layouts=len(effects), have=len(effects),
                             need=max(len(groups), 2) + 1)
    grand = fmean(effects)
    spread = sum(len(found) * (means[p] - grand) ** 2 for p, found in groups.items()) / between
    left = sum((effect - means[p]) ** 2 for p, found in groups.items()
               for effect in found) / within
    statistic = spread / left if left > 0 else float("inf")
    return PlacementTest(method=method, statistic=statistic,
                         p_value=float(stats.f.sf(statistic, between, within)),
                         freedom=(between, within), placements=len(groups),
                         layouts=len(effects))


def crossing_effect(effects, crossing, offsets):
    """The crossing placements' effect over the others' on one line: the
    ratio of their mean effects, and the p of an exact permutation of which
    placements cross (two-sided), with its floor."""
    method = "exact permutation of which placements cross"
    if not any(crossing):
        return CrossingTest(method=method, verdict=Verdict.NO_LAYOUT_CROSSES)
    if all(crossing):
        return CrossingTest(method=method, verdict=Verdict.EVERY_LAYOUT_CROSSES)
    if not effects:
        return CrossingTest(method=method, verdict=Verdict.NO_ROUND_RAN_EVERY_LAYOUT)
    means, crosses = placed(effects, offsets, crossing)
    if means is None:
        return CrossingTest(method=method, verdict=Verdict.RESIDUES_DISAGREE)
    keys = sorted(means)
    values, kinds = [means[p] for p in keys], [crosses[p] for p in keys]
    if not both_kinds(kinds):
        return CrossingTest(method=method, verdict=Verdict.NO_LINE_HAS_BOTH_KINDS)
    observed = contrast(values, kinds)
    k, n = sum(kinds), len(kinds)
    as_large = sum(abs(contrast(values, [j in chosen for j in range(n)])) >= abs(observed) - 1e-12
                   for chosen in combinations(range(n), k))
    return CrossingTest(method=method, geometric_mean=exp(observed), n=n,
                        p_value=as_large / comb(n, k), labellings=comb(n, k),
                        smallest_p=smallest_p(k, n), placements=n)


def smallest_p(crossing_count, placements):
    """The smallest p an exact two-sided labelling test can reach: the
    observed labelling alone, and with an even split its mirror too, which
    has the same contrast with the other sign."""
    if not 0 < crossing_count < placements:
        return None
    return (2 if 2 * crossing_count == placements else 1) / comb(placements, crossing_count)


def residue_test(lines, offsets):
    """Whether crossing explains the placements' effects across a
    configuration's loop lines. lines: [(effects, crossing)], the layouts in
    the order of offsets. The placements' offsets modulo 64 are permuted
    among them (every assignment), each line's crossing recomputed from its
    permuted offset; the statistic is the mean over the lines with both
    kinds of the crossing-minus-other contrast of placement means.
    Two-sided, exact, with its floor."""
    method = "exact permutation of the placements' offsets modulo 64"
    usable = []
    for effects, crossing in lines:
        if not effects:
            continue
        means, crosses = placed(effects, offsets, crossing)
        if means is None:
            return Residue(method=method, verdict=Verdict.RESIDUES_DISAGREE)
        usable.append((means, crosses))
    if not usable:
        return Residue(method=method, verdict=Verdict.NO_LINE_HAS_BOTH_KINDS)
    residues = sorted(usable[0][0])

    def labelling(assigned):
        return tuple(tuple(crosses[r] for r in assigned) for _, crosses in usable)

    def statistic(assigned):
        found = []
        for (means, crosses), kinds in zip(usable, labelling(assigned)):
            if both_kinds(kinds):
                found.append(contrast([means[r] for r in residues], kinds))
        return fmean(found) if found else None

    observed = statistic(residues)
    if observed is None:
        return Residue(method=method, verdict=Verdict.NO_LINE_HAS_BOTH_KINDS)
    own = labelling(residues)
    mirror = tuple(tuple(not kind for kind in kinds) for kinds in own)
    assignments = list(permutations(residues))
    as_large = sum(1 for assigned in assignments
                   if (value := statistic(assigned)) is not None
                   and abs(value) >= abs(observed) - 1e-12)
    # the assignments no data can tell from the observed one: every line
    # labelled as observed, or every line's labels reversed
    floor = sum(labelling(assigned) in (own, mirror) for assigned in assignments)
    return Residue(method=method, ratio=exp(observed), p_value=as_large / len(assignments),
                   assignments=len(assignments), smallest_p=floor / len(assignments),
                   placements=len(residues))
