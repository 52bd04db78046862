"""The aligned control: does starting every loop head on a 64-byte line
remove a line's layout effect? Per loop line, against the plain build's
same line:

- removes: the plain build's layout effects fail the equivalence (some
  layout's interval reaches past the bound), the aligned build's pass it
  (every layout's lies within it), and the layout × build interaction
  shows the two builds' layouts differ (its F test, Holm over the aligned
  build's loop lines);
- reduces: the interaction shows the layouts differ and the aligned
  build's spread less, where the plain build was already within the
  bound, or the aligned one is not yet;
- keeps: some aligned layout's interval, at the family's level over the
  line's layouts, lies wholly beyond the bound;
- nothing is claimed otherwise, and it says why.

Gathered per aligned build into its buckets, with where the aligned
builds' loops sit, read from the binaries."""
from dataclasses import dataclass, replace
from math import log
from typing import Optional

from scipy import stats

from . import blocks
from .blocks import Test
from .crossing import LINE_BYTES
from ..base.additive import fitted
from ..base.configurations import ALIGNED
from ..base.schema import optional
from ..base.statistics import correct_tests
from .layouts import Placed, Span
from .lines import offsets_of
from .over_layouts import side_of
from ..base.verdicts import Verdict


@dataclass(frozen=True)
class Control:
    """An aligned build's control verdicts in buckets (analysis.controls):
    the loop lines' names per verdict, those whose layouts differ by
    Friedman's test, and for those too noisy to pass the largest chance of
    passing without any effect; the layouts' shares of the variance in the plain
    and the aligned build, and what noise alone gives them."""
    configuration: str
    plain: str
    lines: int
    removes: tuple        # the names of the lines the control removes the effect from
    keeps: tuple[Placed, ...]          # the lines that keep it, with what decided
    inconclusive: tuple[Placed, ...]   # the undecided lines, with why
    # of them, by why: an interval straddles a bound; too noisy to pass
    # without any effect; too few rounds or layouts for a test
    straddling: tuple[Placed, ...]
    noisy: tuple[Placed, ...]
    small: tuple[Placed, ...]
    differ: tuple
    largest_chance: Optional[float]
    draws: Optional[int]
    plain_share: Optional[Span]
    aligned_share: Optional[Span]
    noise_share: Optional[Span]
    # the plain build's least and greatest layout effect over its loop
    # lines, and how many of them Friedman's test finds the layouts differ on
    plain_effects: Optional[Span] = None
    plain_differ: int = 0
    # of the lines it removes the effect from, those whose plain build's
    # layouts differ by the same test: an effect is removed only where there
    # was one
    removes_where_differ: tuple = ()
    # the lines whose plain build's layouts already lie within the bound,
    # and those it reduces the effect on
    plain_within: tuple = ()
    reduces: tuple = ()


@dataclass(frozen=True)
class AlignedProof:
    """From the binaries: where an aligned build's loops sit (analysis.aligned_proof)."""
    configuration: str
    layouts: int
    crossing: tuple       # the layouts (offsets, as strings) where a loopbench loop crosses
    starts: tuple         # where the loops start, modulo 64
    append_bytes: tuple   # the lengths of vecdemo's append loops
    # the plain build's it controls: its name and its append loops' lengths;
    # where each program's main starts modulo 64, over the layouts, in the
    # aligned build and in the plain one; and loopbench's main's
    # instructions in each
    plain: Optional[str] = optional()
    plain_append_bytes: tuple = ()
    main_starts: tuple = ()
    plain_main_starts: tuple = ()
    main_instructions: Optional[int] = optional()
    plain_main_instructions: Optional[int] = optional()

    @property
    def appends_span_lines(self):
        """Whether every one of vecdemo's append loops is longer than a line."""
        return bool(self.append_bytes) and min(self.append_bytes) > LINE_BYTES


def interaction(plain_rows, aligned_rows, floor_sd=0.0):
    """The layout × build interaction's F test: does a fit with each build's
    own layout effects leave less than one with the layouts' effects common
    to both, more than the residual explains? Rows: rounds × the same
    layouts, logs; each build's rounds are blocks of their own."""
    method = "the layout × build interaction's F test"
    if not plain_rows or not aligned_rows:
        return Test(method=method, verdict=Verdict.NO_ROUND_RAN_EVERY_LAYOUT)
    own = [fitted(plain_rows), fitted(aligned_rows)]
    common = fitted(list(plain_rows) + list(aligned_rows))
    left = sum(found.left_over for found in own)
    freedom = sum(found.freedom for found in own)
    between = sum(found.rank for found in own) - common.rank
    if freedom <= 0 or between <= 0:
        return Test(method=method, verdict=Verdict.TOO_FEW_ROUNDS, have=len(aligned_rows),
                    need=blocks.LEAST_ROUNDS + 1)
    residual = max(left / freedom, floor_sd ** 2)
    statistic = max(common.left_over - left, 0.0) / between / residual
    return Test(method=method, statistic=float(statistic),
                p_value=float(stats.f.sf(statistic, between, freedom)),
                freedom=(between, freedom))


def spread(entry):
    """A line's layouts' sum of squared log effects."""
    return sum(log(found.effect.geometric_mean) ** 2 for found in entry.layout_effects)


def decide(placed, values, rules):
    """Every aligned loop line's control verdict, beside its plain build's
    line (the others as they are): the interaction tested on the layouts both
    ran, Holm over each aligned build's loop lines."""
    found = list(placed)
    for aligned, plain in ALIGNED.items():
        pairs = []
        for n, entry in enumerate(found):
            if (entry.configuration, entry.program) != (aligned, "loopbench"):
                continue
            other = next((e for e in found if (e.configuration, e.program, e.place)
                          == (plain, entry.program, entry.place)), None)
            if other is None or plain not in values:
                continue
            offsets = [offset for offset in offsets_of(values, aligned)
                       if offset in offsets_of(values, plain)]
            rows = [blocks.grid(values[name][entry.program], entry.place, offsets,
                                rules.every_figure)[1] for name in (plain, aligned)]
            ticks = [side_of(values[name][entry.program], entry.place) for name in (plain, aligned)]
            floor_sd = max((tick.tick_floor for tick in ticks if tick), default=0.0)
            pairs.append((n, other, interaction(*rows, floor_sd)))
        tests = correct_tests([test for _, _, test in pairs],
                              lambda test: Verdict.LAYOUTS_DIFFER, rules.alpha)
        for (n, other, _), test in zip(pairs, tests):
            found[n] = control_verdict(replace(found[n], interaction=test), other, rules)
    return tuple(found)


def control_verdict(entry, plain, rules):
    """The control's question for one line (see the module), with what
    decided it: the entry with its verdict."""
    low, high = rules.equivalence
    null = entry.null
    differ = entry.interaction and entry.interaction.holm_verdict is Verdict.LAYOUTS_DIFFER
    if null is None:
        return replace(entry, control=Verdict.INCONCLUSIVE,
                       control_because=Verdict.TOO_SMALL_A_DESIGN)
    if null.pass_without_effect < rules.least_pass_without_effect:
        return replace(entry, control=Verdict.INCONCLUSIVE,
                       control_because=Verdict.TOO_NOISY_TO_PASS)
    if entry.removes_effect and not plain.removes_effect and differ:
        return replace(entry, control=Verdict.REMOVES)

    def beyond(ci):  # how far an interval lies outside the bounds, in log ratio
        return max(log(low) - log(ci[1]), log(ci[0]) - log(high)) if ci else float("-inf")
    outside = [e for e in entry.layout_effects if beyond(e.family_ci) > 0]
    if outside:
        found = max(outside, key=lambda e: beyond(e.family_ci))
        return replace(entry, control=Verdict.KEEPS, control_layout=found.code_offset,
                       control_interval=found.family_ci, control_level=found.family_level)
    if differ and spread(entry) < spread(plain):
        return replace(entry, control=Verdict.REDUCES,
                       control_because=(Verdict.PLAIN_WITHIN if plain.removes_effect
                                        else Verdict.STRADDLES_A_BOUND))
    if plain.removes_effect:
        return replace(entry, control=Verdict.INCONCLUSIVE, control_because=Verdict.PLAIN_WITHIN)
    if entry.removes_effect:  # within the bound, but the builds' layouts not shown to differ
        return replace(entry, control=Verdict.INCONCLUSIVE,
                       control_because=Verdict.INTERACTION_UNSEEN)

    def leaves(ci):  # how far an interval reaches past the bounds, in log ratio
        return max(log(low) - log(ci[0]), log(ci[1]) - log(high)) if ci else float("inf")
    # some interval at the policy's level leaves the bounds, and no family-level one lies beyond them
    found = max(entry.layout_effects, key=lambda e: leaves(e.effect.ci95), default=None)
    return replace(entry, control=Verdict.INCONCLUSIVE, control_because=Verdict.STRADDLES_A_BOUND,
                   control_layout=found and found.code_offset,
                   control_interval=found and found.effect.ci95,
                   control_level=found and found.effect.ci95 and rules.confidence)


def span(values):
    values = list(values)
    return Span(low=min(values), high=max(values)) if values else None


def spans(found):
    """The least low and greatest high of some Spans, with their intervals."""
    found = [one for one in found if one]
    if not found:
        return None
    low, high = min(found, key=lambda one: one.low), max(found, key=lambda one: one.high)
    return Span(low=low.low, high=high.high, low_ci=low.low_ci, high_ci=high.high_ci)


def controls(placed):
    """Per aligned build, its loop lines' control verdicts in buckets, the
    largest chance of passing without effect among the lines too noisy to
    pass, and
    the layouts' shares of the variance beside what noise alone gives."""
    found = []
    for aligned, plain in ALIGNED.items():
        entries = [e for e in placed if (e.configuration, e.program) == (aligned, "loopbench")]
        if not entries:
            continue
        plains = [e for e in placed if (e.configuration, e.program) == (plain, "loopbench")]
        inconclusive = [e for e in entries if e.control is Verdict.INCONCLUSIVE]
        chances = [e.null.pass_without_effect for e in inconclusive
                   if e.control_because is Verdict.TOO_NOISY_TO_PASS]
        nulls = [e.null for e in entries if e.null]
        found.append(Control(
            configuration=aligned, plain=plain, lines=len(entries),
            removes=tuple(e.name for e in entries if e.control is Verdict.REMOVES),
            reduces=tuple(e.name for e in entries if e.control is Verdict.REDUCES),
            plain_within=tuple(e.name for e in plains if e.removes_effect),
            keeps=tuple(e for e in entries if e.control is Verdict.KEEPS),
            inconclusive=tuple(inconclusive),
            straddling=because(inconclusive, Verdict.STRADDLES_A_BOUND),
            noisy=because(inconclusive, Verdict.TOO_NOISY_TO_PASS),
            small=because(inconclusive, Verdict.TOO_SMALL_A_DESIGN),
            differ=tuple(e.name for e in entries
                         if e.layout_test.holm_verdict is Verdict.LAYOUTS_DIFFER),
            largest_chance=max(chances) if chances else None,
            draws=nulls[0].draws if nulls else None,
            plain_share=span(e.variance.layout for e in plains if e.variance),
            aligned_share=span(e.variance.layout for e in entries if e.variance),
            noise_share=span(e.null.layout_share.p95 for e in plains + entries if e.null),
            plain_effects=spans(e.effect_span for e in plains),
            plain_differ=sum(1 for e in plains
                             if e.layout_test.holm_verdict is Verdict.LAYOUTS_DIFFER),
            removes_where_differ=tuple(
                e.name for e in entries if e.control is Verdict.REMOVES
                and e.name in {p.name for p in plains
                               if p.layout_test.holm_verdict is Verdict.LAYOUTS_DIFFER})))
    return tuple(found)


def loop_bytes(placed_by_layout):
    return tuple(sorted({loop["bytes"] for placed in placed_by_layout.values()
                         for loop in placed["loops"] if loop}))


def main_starts(placed_by_program):
    """Where each program's main starts modulo 64, over its layouts."""
    return tuple(sorted({placed["main_address"] % 64 for by_layout in placed_by_program.values()
                         for placed in by_layout.values()}))


def aligned_proof(code_placement, built=None):
    """From the binaries: in which layouts each aligned build's loopbench
    loops cross a 64-byte boundary, where they start modulo 64, how long
    vecdemo's append loops are, and where main starts, beside the plain
    build's. built: configuration: {main_instructions} (record.layouts)."""
    found = []
    built = built or {}
    for name, plain in ALIGNED.items():
        if name not in code_placement:
            continue
        layouts = code_placement[name]["loopbench"]
        other = code_placement.get(plain, {})
        instructions = {build: built.get(build, {}).get("main_instructions", {}).get("loopbench")
                        for build in (name, plain)}
        found.append(AlignedProof(
            configuration=name, layouts=len(layouts),
            crossing=tuple(sorted({offset for offset, placed in layouts.items()
                                   for loop in placed["loops"] if loop and loop["crosses_64"]},
                                  key=int)),
            starts=tuple(sorted({loop["offset_mod_64"] for placed in layouts.values()
                                 for loop in placed["loops"] if loop})),
            append_bytes=loop_bytes(code_placement[name]["vecdemo"]),
            plain=plain if other else None,
            plain_append_bytes=loop_bytes(other["vecdemo"]) if "vecdemo" in other else (),
            main_starts=main_starts(code_placement[name]),
            plain_main_starts=main_starts(other),
            main_instructions=instructions[name],
            plain_main_instructions=instructions[plain] if other else None))
    return tuple(found)


def because(entries, why):
    return tuple(entry for entry in entries if entry.control_because is why)
