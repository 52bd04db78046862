# ctest: platforms apple linux, at once vecdemo 0 loopbench 0 small 0, report python
"""The report's arithmetic and order (tools/vector_report): parsing the
programs' output, intervals, verdicts, sign tests, Holm's correction and
clusters worked out by hand, pairing by round, comparisons with the layout
as the unit, the rounds as blocks on synthetic designs, the writers on a
small committed record, the README's generated lesson against the
committed record, the interleaving of the runs over configurations and
layouts, and how a ratio is printed."""
import ast
import contextlib
import dataclasses
import io
import itertools
import json
import random
import re
import shutil
import subprocess
import sys
import tempfile
import functools
import unittest
from math import exp, log, sqrt
from pathlib import Path
from statistics import stdev

from dataclasses import asdict, replace

from unittest import mock

from vector_report.analysis import (analysis, axes, blocks, comparisons, control, coverage,
                                    crossing, derived, goals, layouts, lines, noise,
                                    over_layouts, steps)
from vector_report.measure import building, live_plan, measuring, output
from vector_report.pages import cells, charts, document, lesson, measurements, render, verdict_words
from vector_report.pages import words as words_module
from vector_report.base import additive, configurations, progress, statistics, timed_lines
from vector_report import main
from vector_report.record import record
from vector_report.record import plan as planning
from vector_report.analysis import host as host_study
from vector_report.analysis import against as against_study
from vector_report.analysis.lines import Line, Value
from vector_report.base.policy import POLICY
from vector_report.record.settings import LessonPair, Settings, settings_from_json
from vector_report.base.statistics import Summary
from vector_report.base.verdicts import Verdict
from scipy import stats
import numpy as np

RULES = POLICY.analysis
# Fewer draws, for a test that derives a whole record for what the draws do
# not make: the guards' and the reach's draws set only how sure those are.
FEW_DRAWS = replace(RULES, null_draws=40, step_draws=200, reach_draws=40)
# The policy before the rules of 2026-12-25, to test each against the value
# it replaced.
BEFORE = replace(RULES, every_figure=False,
                 coverage_planted=False, goal_builds=("release", "release-aligned"),
                 goal_share_of_effect=False, goal_tick_below_ms=None, narrowing=0.65,
                 host=replace(RULES.host, memory_judges_small_array=False,
                              baseline_window_s=None))

OUTPUT = (
    "capacity: 0\n"
    "push_back - first run   :   elapsed = 2310 ms \n"
    "capacity: 134217728\n"
    "for (size_t it = 0; it < no_it; ++it)  :   elapsed = 1.23457e+06 ms \n"
    "for (size_t it = 0; it < no_it; ++it)  :   elapsed = 0 ms \r\n"
    "\n========================================================\n"
    "vec     : size = 10000  capacity = 10000\n"
    "for (auto p : vec)  :   elapsed = -4.29497e+09 ms \n"
    "it = 3\t   1\n"
    "Press any key to continue . . . \n"
)


class Parsing(unittest.TestCase):
    def test_timed_lines_in_order(self):
        self.assertEqual(output.parse_elapsed(OUTPUT), [
            ("push_back - first run", 2310.0),
            ("for (size_t it = 0; it < no_it; ++it)", 1234570.0),
            ("for (size_t it = 0; it < no_it; ++it)", 0.0),
            ("for (auto p : vec)", -4294970000.0),
        ])


class Statistics(unittest.TestCase):
    def test_t_on_the_logs_against_a_reference(self):
        # Each paired ratio set against scipy's one-sample t test on the logs,
        # and by hand: o0-checks over o0 on 2026-12-25, cached count, 4 pairs
        # of 752-1325 ms, ×1.78 [1.56–2.03], p 0.0008.
        noise = random.Random(5)
        cases = {  # name: (these ms, those ms)
            "four pairs of the committed run": ([1.92 * 752, 1.58 * 752, 1.83 * 752,
                                                 1.82 * 752], [752] * 4),
            "twelve noisy pairs": ([100 * (1 + noise.uniform(-0.3, 0.3)) for _ in range(12)],
                                   [100 * (1 + noise.uniform(-0.3, 0.3)) for _ in range(12)]),
            "three pairs, the fewest": ([210, 190, 205], [100, 100, 100]),
        }
        for name, (these, those) in cases.items():
            with self.subTest(name):
                ratio = statistics.paired_ratio(these, those, RULES)
                logs = [log(a / b) for a, b in zip(these, those)]
                found = stats.ttest_1samp(logs, 0)
                low, high = found.confidence_interval(RULES.confidence)
                self.assertAlmostEqual(log(ratio.geometric_mean), sum(logs) / len(logs))
                self.assertAlmostEqual(ratio.p_value, found.pvalue, places=4)
                self.assertAlmostEqual(log(ratio.ci95[0]), low, places=3)
                self.assertAlmostEqual(log(ratio.ci95[1]), high, places=3)
        committed = statistics.paired_ratio(*cases["four pairs of the committed run"], RULES)
        centre = committed.geometric_mean
        for found, expected in zip((centre, *committed.ci95), (1.78, 1.56, 2.03)):
            self.assertAlmostEqual(found, expected, delta=0.01)  # the ratios were rounded
        self.assertAlmostEqual(committed.p_value, 0.0008, delta=0.0001)
        # Two pairs make no interval and count in their family with p 1; and
        # equal ratios of whole ticks still have the tick's spread.
        two = statistics.paired_ratio([200, 210], [100, 100], RULES)
        self.assertEqual((two.ci95, two.p_value, two.verdict), (None, 1.0, Verdict.TOO_FEW_RUNS))
        ticks = statistics.paired_ratio([3, 6, 9, 12, 15, 18, 7], [2, 4, 6, 8, 10, 12, 0], RULES)
        self.assertEqual((ticks.pairs, ticks.dropped_pairs, ticks.difference), (6, 1, 4))
        self.assertAlmostEqual(ticks.geometric_mean, 1.5)
        self.assertLess(ticks.ci95[0], 1.5)
        self.assertGreater(ticks.ci95[1], 1.5)

    def test_a_ratio_is_worded_by_its_interval_and_its_family(self):
        # name: the paired ratios (each over 1000 ms), the family's size (the
        # others tell nothing, p 1, so this one meets Holm's first
        # threshold, 0.05/m), and the words. The bound is the policy's,
        # ×1/1.05 to ×1.05, inclusive; Holm decides by the p that the ratio
        # lies beyond it.
        spread = [0.98, 1.0, 1.02]
        cases = {
            "slower, kept": ([2.0 * s for s in spread], 1, "slower"),
            "faster, kept": ([0.5 * s for s in spread * 3], 10, "faster"),
            # 3 pairs ×1.5, ±13%: [1.07, 2.08], beyond ×1.05 with p 0.046
            "withheld": ([1.3, 1.5, 1.7], 2, "slower by its interval, withheld by the "
                         "correction: its pairs spread too widely to rule out chance among 2 "
                         "comparisons"),
            "the same": ([0.95, 0.97, 0.99, 1.0, 1.01, 1.02, 1.03, 1.04, 1.05], 1,
                         "the same within ±5%"),
            # ×1.02 [1.01–1.03]: it excludes 1, but lies within the bound
            "the same, though not 1": ([1.01, 1.02, 1.03] * 3, 1, "the same within ±5%"),
            # ×1.03 [1.02–1.04] and ×1.06 [1.04–1.08]: it excludes 1, and
            # reaches across the bound
            "straddling a bound": ([0.8, 0.85, 0.9, 1.0, 1.05, 1.1, 1.2, 1.25, 1.3], 1,
                                   "undecided: reaches across ±5%"),
            "beyond 1, not the bound": ([1.04, 1.06, 1.08] * 3, 1,
                                        "undecided: reaches across ±5%"),
            "too few for an interval": ([2.0] * 2, 1, "too few runs for an interval"),
        }
        idle = statistics.paired_ratio([1000.0] * 9, [1000.0] * 9, RULES)
        for name, (ratios, family, expected) in cases.items():
            with self.subTest(name):
                ratio = statistics.paired_ratio([1000 * r for r in ratios],
                                                [1000.0] * len(ratios), RULES)
                said, *_ = statistics.correct([ratio] + [idle] * (family - 1), RULES)
                self.assertEqual(cells.said(said), expected)

    def test_holm_worked_example(self):
        # Sorted: 0.005 <= 0.05/4, 0.01 <= 0.05/3, 0.03 > 0.05/2: it and every
        # larger p fail, though 0.04 alone would pass 0.05/1.
        self.assertEqual(statistics.holm([0.01, 0.04, 0.03, 0.005], RULES.alpha), [True, False, False, True])
        # The step-down: 0.03 fails Bonferroni's 0.05/2 but, once 0.001 has
        # passed, meets Holm's second threshold, 0.05/1.
        self.assertEqual(statistics.holm([0.03, 0.001], RULES.alpha), [True, True])

    def test_the_correction_turns_a_verdict_it_removes(self):
        # A tight ×2 survives a family of 5; a loose ×1.55 (p 0.02 that it
        # lies beyond ×1.05) has an interval above the bound but fails
        # 0.05/4; a missing ratio is no verdict, and it and a line with too
        # few pairs still count in the family, which the design fixes (5
        # lines), not the ratios found.
        strong = statistics.paired_ratio([1980.0, 2000.0, 2020.0], [1000.0] * 3, RULES)
        weak = statistics.paired_ratio([1400.0, 1550.0, 1700.0], [1000.0] * 3, RULES)
        none = statistics.paired_ratio([1000.0, 2000.0] * 4, [2000.0, 1000.0] * 4, RULES)
        short = statistics.paired_ratio([2000.0], [1000.0], RULES)
        strong_, missing, weak_, none_, short_ = statistics.correct(
            [strong, None, weak, none, short], RULES)
        self.assertIsNone(missing)
        self.assertIsNone(weak.holm_verdict)
        self.assertIs(weak_.verdict, Verdict.SLOWER)
        self.assertEqual([r.holm_verdict for r in (strong_, weak_, none_, short_)],
                         [Verdict.SLOWER, Verdict.SLOWER_WITHHELD, Verdict.UNDECIDED,
                          Verdict.TOO_FEW_RUNS])
        self.assertEqual({r.family for r in (strong_, weak_, none_, short_)}, {5})
        self.assertIs(weak_.withheld, Verdict.TOO_CLOSE)

    def test_a_ratio_whose_pairs_fall_in_two_clusters_is_not_decided(self):
        # Four rounds at x1.02 and four at x2.5: the t interval lies beyond
        # x1.05 ([1.07–2.38]), but the mean describes neither cluster, and
        # one of them is not slower by the bound; two clusters both slower
        # still say slower; a tight x1.41 is decided, and two clusters near
        # 1 that the interval already leaves undecided stay so.
        cases = {"two clusters": ([1.02] * 4 + [2.5] * 4, Verdict.TWO_CLUSTERS),
                 "two clusters, both slower": ([1.5] * 4 + [3.0] * 4, Verdict.SLOWER),
                 "one": ([1.40, 1.41, 1.42, 1.40, 1.43, 1.41, 1.42, 1.40], Verdict.SLOWER),
                 "clusters within chance": ([0.9] * 4 + [1.1] * 4, Verdict.UNDECIDED)}
        for name, (ratios, expected) in cases.items():
            with self.subTest(name):
                found = statistics.paired_ratio([1000.0 * r for r in ratios],
                                                [1000.0] * len(ratios), RULES)
                self.assertIs(statistics.correct([found], RULES)[0].said, expected)

    def test_the_guards_on_the_intervals_assumptions(self):
        # The schedule of 2027-01-03: two builds that each run one of 8
        # layouts a round, in turn, so that rounds 8 apart repeat a layout
        # pair (round 7 lost); the pairs spread as o0-checks' did (0.087 in
        # log between the pairs, 0.009 within). Made as that design ran,
        # the t over the rounds holds the truth far less often than it
        # claims, the interval over the layout pairs about as often.
        noise = random.Random(8)
        effect = [noise.gauss(0, 0.087) for _ in range(8)]
        values = {name: {"vecdemo": [Value(round=r, code_offset=16 * ((r + shift) % 8),
                                           ms=(1000.0 * exp(effect[r % 8] * (name == "a")
                                                            + noise.gauss(0, 0.009)),))
                                     for r in range(1, 17) if r != 7],
                         "loopbench": []}
                  for name, shift in (("a", 0), ("b", 3))}
        design = coverage.step_designs(values, [("a", "b", "x")])[("a", "b", "vecdemo 0")]
        self.assertEqual((len(design.logs), len(design.units)), (15, 8))
        # the planted effects are normal: so is the shape they are drawn from
        generator = np.random.default_rng(1)
        shapes = (tuple(generator.standard_normal(4000)),) * 2
        old, new = (coverage.held(design, 4000, generator, RULES.confidence, shapes, method)
                    for method in (coverage.ROUNDS, coverage.UNITS))
        self.assertLess(old, RULES.least_coverage)
        self.assertGreater(new, RULES.least_coverage)
        # The layouts' spreads: alike; one layout ten times as spread; one
        # figure x2 slow, which a refit without each layout's slowest moves.
        def design(spread_of_first=0.01, slow=1.0):
            return [[noise.gauss(0, spread_of_first if j == 0 else 0.01)
                     + (log(slow) if (r, j) == (0, 2) else 0.0) for j in range(4)]
                    for r in range(12)]
        alike, unlike, slow = (blocks.spreads(design()), blocks.spreads(design(0.1)),
                               blocks.spreads(design(slow=2.0)))
        self.assertGreater(alike.alike_p, 0.05)
        self.assertLess(unlike.alike_p, 0.01)
        self.assertLess(alike.robust_shift, 0.02)
        self.assertGreater(slow.robust_shift, 0.03)

    def test_the_reach_of_a_verdict(self):
        # The smallest ratio a design could tell beyond the bound: closer to
        # it for tight ratios than for loose ones, none without an interval,
        # and told about nine times in ten by designs of as many pairs as
        # spread.
        noise = random.Random(3)
        tight = [1 + noise.uniform(-0.01, 0.01) for _ in range(12)]
        loose = [1 + noise.uniform(-0.2, 0.2) for _ in range(12)]
        threshold = 0.05 / 10
        small, large = (statistics.reach(statistics.paired_ratio(
            [1000 * r for r in ratios], [1000] * len(ratios), RULES), threshold, RULES)
            for ratios in (tight, loose))
        self.assertLess(RULES.equivalence[1], small.slower)
        self.assertLess(small.slower, 1.08)
        self.assertLess(small.slower, large.slower)
        self.assertGreater(small.faster, large.faster)
        self.assertIsNone(statistics.reach(statistics.paired_ratio(
            [1000, 1000], [1000, 1000], RULES), threshold, RULES).slower)
        logs = [log(r) for r in loose]
        spread = stdev(logs)
        draw, told = random.Random(9), 0
        for _ in range(2000):
            shifted = [draw.gauss(log(large.slower), spread) for _ in logs]
            found = statistics.log_t(shifted, RULES.confidence)
            told += found.p_bound(RULES.equivalence[1]) <= threshold
        self.assertAlmostEqual(told / 2000, RULES.reach_chance, delta=0.04)

    def test_two_clusters(self):
        cases = {"two tight clusters": ([28, 56, 29, 55, 28, 57],
                                        (statistics.Cluster(share=0.5, median=28),
                                         statistics.Cluster(share=0.5, median=56))),
                 "fewer than 3 on one side": ([10, 11, 12, 13, 14, 30], None),
                 "a gap narrower than a spread": ([1, 5, 9, 14, 18, 22], None),
                 "too few values": ([1, 1, 1, 9, 9], None)}
        for name, (values, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(statistics.clusters(values), expected)


class Printing(unittest.TestCase):
    def test_a_bound_that_is_not_1_never_reads_as_1(self):
        cases = {1.0: "1.00", 0.998: "0.998", 1.004: "1.004", 1.0004: "1.0004", 1.21: "1.21",
                 0.5: "0.50"}
        for value, text in cases.items():
            with self.subTest(value):
                self.assertEqual(cells.ratio_number(value), text)


def runs(*ms_by_round, offset=None):
    """Counted runs of a one-line program, one per round from round 1, in
    the given layout every round, or (None) in another layout each round."""
    return [Value(round=n, code_offset=16 * n if offset is None else offset, ms=(ms,))
            for n, ms in enumerate(ms_by_round, 1)]


def lines_of(labels, values):
    """The lines of values, with no counters or code views."""
    return lines.lines_of(labels, values, {}, {}, RULES)


LABELS = {"vecdemo": ["push_back - first run"], "loopbench": []}


class Analysis(unittest.TestCase):
    def test_a_step_pairs_the_rounds(self):
        # The machine slows down round by round; each round the step costs
        # half again. Unpaired, the two sets of values would overlap.
        rounds = range(1, 7)
        values = {"debug": {"vecdemo": runs(*(100.0 * r for r in rounds)), "loopbench": []},
                  "o0": {"vecdemo": runs(*(150.0 * r for r in rounds)), "loopbench": []}}
        lines = lines_of(LABELS, values)
        step, = steps.step_costs(lines, values, [("o0", "debug", "test")], RULES)
        row, = step.lines
        self.assertAlmostEqual(row.ratio.geometric_mean, 1.5)
        self.assertLess(row.ratio.ci95[1] - row.ratio.ci95[0], 0.01)  # the tick's spread alone
        self.assertIs(row.ratio.verdict, Verdict.SLOWER)
        self.assertAlmostEqual(row.added_ms, 50.0 * 3.5)  # the median of the paired differences

    def test_added_ms_is_paired_as_the_ratio_is(self):
        # The figures alone would say the step saves time; round by round it
        # adds, but for one round where it saves 510 ms.
        values = {"debug": {"vecdemo": runs(100, 200, 300, 400, 500, 600), "loopbench": []},
                  "o0": {"vecdemo": runs(101, 202, 303, 404, 505, 90), "loopbench": []}}
        lines = lines_of(LABELS, values)
        row, = steps.step_costs(lines, values, [("o0", "debug", "test")], RULES)[0].lines
        self.assertLess(lines[0].results["o0"].geometric_mean, lines[0].results["debug"].geometric_mean)
        self.assertAlmostEqual(row.added_ms, 2.5)  # the median of +1, +2, +3, +4, +5, -510

    def test_a_build_with_several_layouts_a_round_counts_with_its_level(self):
        # release ran two layouts a round (10 and 30 ms, then 20 and 40): the
        # additive fit's round levels, their geometric means, pair with
        # debug's 40 and 60.
        values = {"release": {"vecdemo": runs(10, 20, offset=0) + runs(30, 40, offset=16),
                              "loopbench": []},
                  "debug": {"vecdemo": runs(40, 60), "loopbench": []}}
        lines = lines_of(LABELS, values)
        row, = steps.step_costs(lines, values, [("release", "debug", "test")], RULES)[0].lines
        self.assertEqual(row.ratio.pairs, 2)
        self.assertAlmostEqual(row.ratio.geometric_mean, exp((log(300 ** 0.5 / 40)
                                                      + log(800 ** 0.5 / 60)) / 2))
        # a round that lost one layout keeps its level, the other's effect taken out
        lost = {"release": {"vecdemo": runs(10, 20, offset=0) + runs(30, None, offset=16),
                            "loopbench": []}}
        self.assertAlmostEqual(blocks.by_round(lost["release"]["vecdemo"], 0)[2],
                               20 * 3 ** 0.5)  # +0 runs ×1/√3 the round's level


def two_lines(first, second, offset):
    """Counted runs of a two-line program in one layout, one per round."""
    return [Value(round=n, code_offset=offset, ms=(a, b))
            for n, (a, b) in enumerate(zip(first, second), 1)]


class Judging(unittest.TestCase):
    def test_the_machine_is_busy_above_half_its_cores(self):
        state = {"before": {"load_average": 2.0, "cores": 4, "governor": None},
                 "rounds": [{"round": 1, "load_average": 2.01},
                            {"round": 2, "load_average": 1.99}]}
        self.assertEqual(noise.noise(state, [], RULES).busy, 1)

    def test_an_interval_is_wide_above_a_fifth_of_its_median(self):
        state = {"before": {"load_average": 0.5, "cores": 4, "governor": "performance"},
                 "rounds": []}
        lines = [Line(program="loopbench", place=0, label=name, name=name, results={
            "release": Summary(ms=(), geometric_mean=100.0, ci95=ci95)})
                 for name, ci95 in (("at a fifth", (90, 110)), ("above", (90, 110.5)),
                                    ("none", None))]
        said = noise.noise(state, lines, RULES)
        self.assertEqual([wide.name for wide in said.wide], ["above"])
        self.assertEqual(said.intervals, 2)

    def test_a_timed_line_the_table_does_not_know_stops_the_analysis(self):
        labels = {"vecdemo": ["push_back - first run", "push_back - 2nd run"], "loopbench": []}
        values = {"debug": {"vecdemo": two_lines([1.0], [1.0], 0), "loopbench": []}}
        with self.assertRaisesRegex(ValueError, "push_back - 2nd run"):
            lines_of(labels, values)


class Layouts(unittest.TestCase):
    COMPARED = [("loopbench", 0, 1, "first against second")]

    def across(self, layouts):
        values = {"release": {"vecdemo": [],
                              "loopbench": [run for offset, (first, second) in layouts.items()
                                            for run in two_lines(first, second, offset)]}}
        compared = comparisons.comparisons(values, self.COMPARED, ["release"], RULES)
        return compared[0].results["release"]

    def test_each_layouts_interval_decides_who_wins(self):
        # Each layout's first line against a second of 200 ms, nine rounds;
        # eight layouts at four offsets modulo 64. Where the ratio over the
        # layouts cannot tell, the layouts one by one may: faster or slower
        # in every one, or depends on the layout, where one layout's
        # decided word differs from another's.
        faster, slower, same = [100.0] * 9, [300.0] * 9, [200.0] * 9
        even = [200.0, 230.0, 170.0] * 3  # ×0.85 to ×1.15 a round
        offsets = range(0, 128, 16)
        cases = {
            "faster everywhere, by different amounts": (
                {o: ([100.0] * 9 if o < 64 else [150.0] * 9) for o in offsets},
                Verdict.FASTER, "×0.61 [", "faster in 8"),
            "half one way, half the other": (
                {o: (faster if o < 64 else slower) for o in offsets},
                Verdict.DEPENDS_ON_THE_LAYOUT, "×0.87 [", "faster in 4, slower in 4"),
            "slower in some, the same in the rest": (
                {o: (slower if o in (0, 64) else same) for o in offsets},
                Verdict.DEPENDS_ON_THE_LAYOUT, "×1.11 [", "slower in 2, the same in 6"),
            "nowhere": ({o: even for o in offsets}, Verdict.UNDECIDED, "×0.99 [",
                        "can't tell in 8"),
        }
        for name, (per_layout, expected, centre, each) in cases.items():
            with self.subTest(name):
                ratio = self.across({offset: (first, [200.0] * len(first))
                                     for offset, first in per_layout.items()})
                self.assertEqual((ratio.unit, ratio.pairs, ratio.rounds, ratio.layouts),
                                 ("layouts", 9, 9, 8))
                self.assertIs(ratio.said, expected)
                # a complete design: the mean of every figure's log, its
                # variance the rounds' levels' over their count (at least
                # the ticks') and the layouts' effects' over theirs
                logs = [[log(per_layout[o][r] / 200.0) for o in offsets] for r in range(9)]
                levels = [sum(row) / 8 for row in logs]
                effects = [sum(row[j] for row in logs) / 9 - sum(levels) / 9 for j in range(8)]
                floor = sqrt(sum(1 / 12 / per_layout[o][r] ** 2 + 1 / 12 / 200 ** 2
                                 for o in offsets for r in range(9)) / 72 / 8)
                terms = [(max(stdev(levels), floor) ** 2 / 9, 8), (stdev(effects) ** 2 / 8, 7)]
                total = sum(v for v, _ in terms)
                freedom = total ** 2 / sum(v ** 2 / f for v, f in terms)
                half = stats.t.ppf(0.975, freedom) * sqrt(total)
                self.assertAlmostEqual(log(ratio.geometric_mean), sum(levels) / 9)
                self.assertAlmostEqual(log(ratio.ci95[0]), sum(levels) / 9 - half)
                self.assertTrue(cells.comparison_words(ratio, each_layout=True).startswith(centre))
                self.assertTrue(cells.comparison_words(ratio, each_layout=True).endswith(each),
                                cells.comparison_words(ratio, each_layout=True))

    def test_the_layouts_one_by_one(self):
        part = lambda said: over_layouts.Part("+0", 0.0, 9, verdict=said)  # noqa: E731
        faster, slower, same, cant = (Verdict.FASTER, Verdict.SLOWER, Verdict.SAME,
                                      Verdict.UNDECIDED)
        cases = {"faster in every one": ([faster] * 4, Verdict.FASTER_IN_EVERY_LAYOUT),
                 "slower in every one": ([slower] * 4, Verdict.SLOWER_IN_EVERY_LAYOUT),
                 "faster here, the same there": ([faster, same, same], Verdict.DEPENDS_ON_THE_LAYOUT),
                 "faster here, slower there": ([faster, cant, slower],
                                               Verdict.DEPENDS_ON_THE_LAYOUT),
                 "faster here, can't tell there": ([faster, cant], Verdict.UNDECIDED),
                 "the same in every one": ([same] * 3, Verdict.SAME)}
        for name, (said, expected) in cases.items():
            with self.subTest(name):
                self.assertIs(over_layouts.layouts_say([part(v) for v in said]), expected)

    def test_no_positive_divisor_in_any_layout(self):
        # Every second line read 0 ms (the 1-ms tick): no ratio anywhere, and
        # the layouts' table still has its row.
        values = {"release": {"vecdemo": [], "loopbench": [
            run for offset in (0, 16) for run in two_lines([1.0] * 9, [0.0] * 9, offset)]}}
        compared = comparisons.comparisons(values, self.COMPARED, ["release"], RULES)
        self.assertIsNone(compared[0].results["release"])
        self.assertIn("| `release` | — | no pairs | — |",
                      document.placement.across_layouts_table(compared, ["release"]))


OFFSETS = [0, 16, 32, 48, 64, 80, 96, 112]  # two layouts at each residue modulo 64


def design(layout_factor, round_factor=lambda r: 1 + r % 2, contrary=(), rounds=9):
    """Counted runs of a one-line loopbench: 100 ms times the round's factor
    (the machine's phases) times the layout's, with a small seeded noise; in
    a contrary round the layout factors are inverted."""
    noise = random.Random(1)
    return [Value(round=r, code_offset=offset,
                  ms=(100 * round_factor(r) * (1 / layout_factor(offset) if r in contrary
                                               else layout_factor(offset))
                      * noise.uniform(0.99, 1.01),))
            for r in range(1, rounds + 1) for offset in OFFSETS]


def placed(runs, crossing, lines=1, rules=RULES):
    """The placement of lines copies of the design's line, the loop
    crossing in the layouts whose offset crossing holds."""
    values = {"release": {"vecdemo": [], "loopbench": [
        replace(run, ms=run.ms * lines) for run in runs]}}
    code_placement = {"release": {"loopbench": {str(offset): {"loops": [
        {"offset_mod_64": offset % 64, "crosses_64": crossing(offset), "bytes": 36,
         "lines_64": 1 + crossing(offset)}] * lines} for offset in OFFSETS}, "vecdemo": {}}}
    loops = [Line(program="loopbench", place=n, label=f"loop {n}", name=f"loop {n}", results={})
             for n in range(lines)]
    entries = control.decide(layouts.placement(loops, values, code_placement, ["release"], rules),
                             values, rules)
    return entries, layouts.residue_test(entries, values, "release", rules)


def controlled(plain, aligned, rules=RULES):
    """The aligned build's entries for lines whose plain build ran the runs
    of plain and whose aligned build those of aligned (each {line: runs} of
    a one-line design), no loop crossing in the aligned build's layouts."""
    names = {"release": plain, "release-aligned": aligned}
    count = len(plain)
    values = {name: {"vecdemo": [], "loopbench": [
        replace(run, ms=tuple(found[n][i].ms[0] for n in range(count)))
        for i, run in enumerate(found[0])]} for name, found in names.items()}
    code_placement = {name: {"loopbench": {str(offset): {"loops": [
        {"offset_mod_64": offset % 64, "crosses_64": name == "release" and offset % 64 >= 32,
         "bytes": 36, "lines_64": 1}] * count} for offset in OFFSETS}, "vecdemo": {}}
        for name in names}
    loops = [Line(program="loopbench", place=n, label=f"loop {n}", name=f"loop {n}", results={})
             for n in range(count)]
    entries = control.decide(layouts.placement(loops, values, code_placement, list(names), rules),
                             values, rules)
    return ([entry for entry in entries if entry.configuration == "release-aligned"],
            control.controls(entries))


class EmptyCells(unittest.TestCase):
    """Rounds that lost some layouts' figures, under the rule that keeps
    every clean figure: fitted additively, tested by Skillings and Mack's
    statistic, no round dropped."""
    EVERY = replace(RULES, every_figure=True)

    def cut(self, runs, empty):
        """The runs without the cells in empty, (round, offset) pairs."""
        return [run for run in runs if (run.round, run.code_offset) not in empty]

    def test_a_complete_design_is_fitted_as_before(self):
        runs = design(lambda offset: 1.5 if offset == 0 else 1.0)
        (before,), _ = placed(runs, lambda offset: offset % 64 >= 32, rules=BEFORE)
        (after,), _ = placed(runs, lambda offset: offset % 64 >= 32, rules=self.EVERY)
        self.assertEqual([e.effect for e in after.layout_effects],
                         [e.effect for e in before.layout_effects])
        self.assertEqual(after.variance, before.variance)
        self.assertEqual(after.missing, (0,) * 8)

    def test_no_round_is_dropped_and_no_effect_moves_with_a_missing_slow_layout(self):
        # +0 is ×1.5 the others. Four rounds lost its figure, two others
        # lost +16's: a round's mean without the slow layout would move
        # every other layout's effect; the additive fit does not.
        slow = lambda offset: 1.5 if offset == 0 else 1.0  # noqa: E731
        runs = self.cut(design(slow), {(1, 0), (3, 0), (5, 0), (7, 0), (2, 16), (4, 16)})
        (dropped,), _ = placed(runs, lambda offset: False, rules=BEFORE)
        (kept,), _ = placed(runs, lambda offset: False, rules=self.EVERY)
        self.assertEqual((dropped.rounds, kept.rounds), (3, 9))
        offsets = [layout.code_offset for layout in kept.layouts]
        self.assertEqual(dict(zip(offsets, kept.missing)),
                         {offset: {0: 4, 16: 2}.get(offset, 0) for offset in OFFSETS})
        centre = 1.5 ** (1 / 8)
        effects = {found.code_offset: found for found in kept.layout_effects}
        first = effects.pop(0)
        self.assertAlmostEqual(first.effect.geometric_mean, 1.5 / centre, delta=0.02)
        for found in effects.values():
            self.assertAlmostEqual(found.effect.geometric_mean, 1 / centre, delta=0.02)
        self.assertEqual(first.effect.n, 5)  # its own rounds, not the complete ones
        # 66 figures less 9 round levels and 7 layout effects
        self.assertEqual(kept.layout_test.freedom, (7, 50))
        self.assertIs(kept.layout_test.holm_verdict, Verdict.LAYOUTS_DIFFER)
        self.assertIs(dropped.layout_test.holm_verdict, Verdict.LAYOUTS_DIFFER)
        shares = kept.variance
        self.assertAlmostEqual(shares.round + shares.layout + shares.residual, 1)
        self.assertIsNotNone(kept.null)  # the null designs keep the empty cells

    def test_without_an_effect_the_test_finds_none(self):
        runs = self.cut(design(lambda offset: 1.0), {(1, 0), (2, 16), (3, 32), (4, 48)})
        (kept,), _ = placed(runs, lambda offset: False, rules=self.EVERY)
        self.assertEqual(kept.rounds, 9)
        self.assertIs(kept.layout_test.holm_verdict, Verdict.NOT_FOUND)

    def test_the_fixture_cut_uses_what_there_is_and_says_what_is_missing(self):
        # Under every rule of 2026-12-25, the fixture (two layouts a
        # round) with one layout of a round without a clean figure, a whole
        # layout without one, and a build without any in any round (their
        # attempts failed): the analysis uses what there is, the page says
        # what is missing, nothing fails.
        rules = replace(self.EVERY, coverage_planted=True,
                        host=replace(RULES.host, memory_judges_small_array=True,
                                     baseline_window_s=60))
        data = json.loads((FIXTURE / "measurements.json").read_text())
        runs = data["record"]["runs"]
        release = [run for run in runs if (run["configuration"], run["program"])
                   == ("release", "loopbench") and run["round"] >= 1]
        first = release[0]["layout"]["code_offset"]
        cases = {  # what is cut; the release loop lines' rounds kept; the page says
            "one layout of a round": (lambda run: run is release[0], 5,
                                      "rounds with a clean figure in every layout: 5 to 6"),
            "a whole layout": (lambda run: run in release and run["layout"]["code_offset"]
                               == first, 0, "no round ran every layout"),
            "a build in every round": (lambda run: run["configuration"] == "release-aligned", 6,
                                       "| [`release-aligned` over `release`](steps.md#release-"
                                       "aligned-against-release-every-loop-head-aligned-to-64-"
                                       "bytes) | — | — | — | — | 0 / 0 |"),
        }
        for name, (cut, rounds, said) in cases.items():
            with self.subTest(name):
                changed = json.loads(json.dumps(data))
                for run, was in zip(changed["record"]["runs"], runs):
                    if cut(was):
                        run["failed"] = "cut for the test"
                derived = analysis.derive(record.from_json(json.dumps(changed)), rules=rules)
                self.assertEqual({entry.rounds for entry in derived.placement
                                  if (entry.configuration, entry.program)
                                  == ("release", "loopbench")}, {rounds})
                self.assertIn(said, every_page(derived))

    def test_figures_the_fit_gives_exactly_have_no_interval(self):
        # Round + layout with nothing left over (as two layouts a round can
        # leave a layout): no spread to measure, so no interval, never one
        # of no width.
        rows = [[log(100 * level * effect) for effect in (1.0, 1.2)]
                for level in (1.0, 1.1, 0.9, 1.05)]
        found = blocks.layout_effects(rows, [0, 16], [False, True], RULES, floor_sd=0.0)
        self.assertEqual([effect.effect.ci95 for effect in found], [None, None])
        self.assertAlmostEqual(found[1].effect.geometric_mean / found[0].effect.geometric_mean,
                               1.2)

    def test_a_layout_without_any_figure_or_a_round_of_one_figure(self):
        # A whole layout lost: the design is the layouts that have figures;
        # a round left with one figure has no level of its own against which
        # to set it, and is left out.
        runs = design(lambda offset: 1.0)
        lost = [replace(run, ms=(None,)) if run.code_offset == 0 else run for run in runs]
        (gone,), _ = placed(lost, lambda offset: False, rules=self.EVERY)
        self.assertEqual((gone.rounds, len(gone.layout_effects), gone.absent), (9, 7, (0,)))
        self.assertNotIn(0, [layout.code_offset for layout in gone.layouts])
        self.assertIn("`loop 0` has no clean figure at +0, which its design leaves out.",
                      document.placement.rounds_words("release", {}, [gone]))
        lonely = self.cut(runs, {(1, offset) for offset in OFFSETS[1:]})
        (one,), _ = placed(lonely, lambda offset: False, rules=self.EVERY)
        self.assertEqual(one.rounds, 8)


    def test_rounds_that_ran_the_same_few_layouts_are_levelled_at_their_own_layouts(self):
        # Four layouts, two a round, the same two every other round: the
        # design falls into two parts that share no round, and a part's
        # levels could trade any constant with its layouts' effects. Each
        # part's layouts average alike here (effects ±0.1, ±0.2), so the fit
        # gives back every round's level and every effect; the F test sees
        # the within-part differences alone.
        levels = [6.6, 6.7, 6.5, 6.8, 6.6, 6.9]
        effects = [0.1, -0.1, 0.2, -0.2]
        rows = [[levels[r] + effects[j] if j // 2 == r % 2 else None for j in range(4)]
                for r in range(6)]
        noise = random.Random(3)
        found = additive.fitted(rows)
        self.assertEqual([round(v, 9) for v in found.levels], levels)
        self.assertEqual([round(v, 9) for v in found.effects], effects)
        noisy = [[v and v + noise.gauss(0, 0.01) for v in row] for row in rows]
        _, _, between, _ = additive.f_test(noisy)
        self.assertEqual(between, 2, "one difference within each part")
        self.assertEqual(additive.parts(tuple(tuple(v is not None for v in row) for row in rows),
                                        (0, 1, 2, 3)), [{0, 1}, {2, 3}])

    def test_the_f_test_and_the_layouts_intervals_against_a_reference(self):
        # The additive fit's F test and a layout's interval, set against the
        # two nested least-squares fits made directly (rounds alone, and
        # rounds + layouts), on a complete design and on one with empty
        # cells; the interval from the layout's own residuals.
        noise = random.Random(7)
        full = [[log(100 * (1 + r % 3) * (1.1 if j == 2 else 1.0)) + noise.gauss(0, 0.03)
                 for j in range(5)] for r in range(6)]
        holed = [[None if (r + j) % 4 == 0 else v for j, v in enumerate(row)]
                 for r, row in enumerate(full)]
        for name, rows in {"complete": full, "empty cells": holed}.items():
            with self.subTest(name):
                cells_ = [(r, j) for r, row in enumerate(rows) for j, v in enumerate(row)
                          if v is not None]
                y = np.array([rows[r][j] for r, j in cells_])
                rounds_only = np.array([[float(r == k) for k in range(6)] for r, _ in cells_])
                both = np.hstack([rounds_only, np.array([[float(j == k) for k in range(1, 5)]
                                                          for _, j in cells_])])
                rss = [float(np.sum((y - x @ np.linalg.lstsq(x, y, rcond=None)[0]) ** 2))
                       for x in (rounds_only, both)]
                freedom = len(y) - 10
                f = (rss[0] - rss[1]) / 4 / (rss[1] / freedom)
                test = blocks.layout_test(rows)
                self.assertEqual(test.freedom, (4, freedom))
                self.assertAlmostEqual(test.statistic, f, places=6)
                self.assertAlmostEqual(test.p_value, stats.f.sf(f, 4, freedom))
                # layout 2's effect against the others' mean, with its t interval
                beta, *_ = np.linalg.lstsq(both, y, rcond=None)
                effects = np.concatenate([[0.0], beta[6:]])
                centred = effects - effects.mean()
                contrast = np.zeros(10)
                contrast[6:] = -1 / 5
                contrast[6 + 1] += 1  # layout 2 is the second dummy
                # its own residuals' spread, each residual holding its
                # share of the fit's degrees of freedom
                left = y - both @ beta
                own = [left[i] for i, (_, j) in enumerate(cells_) if j == 2]
                share = freedom / len(y) * len(own)
                error = sqrt(sum(r * r for r in own) / share * contrast
                             @ np.linalg.inv(both.T @ both) @ contrast)
                half = stats.t.ppf(0.975, share) * error
                found = blocks.layout_effects(rows, list(range(5)), [False] * 5, RULES)[2]
                self.assertAlmostEqual(log(found.effect.geometric_mean), centred[2])
                self.assertAlmostEqual(log(found.effect.ci95[0]), centred[2] - half)
                self.assertAlmostEqual(log(found.effect.ci95[1]), centred[2] + half)

    def test_lines_that_kept_different_layouts_each_have_their_crossing_floor(self):
        # A run of 2027-01-02: one loop line kept 4 of its 8 layouts, another
        # all 8, its loop crossing in 6 of them. The floor of 6 of 8 was
        # sought among 4 layouts, where it has none, and the page stopped.
        crossing = lambda offset: offset % 64 != 0  # noqa: E731  (6 of 8)
        runs = design(lambda offset: 1.0)
        (whole,), _ = placed(runs, crossing, rules=self.EVERY)
        kept = [run for run in runs if run.code_offset in (0, 16, 64, 80)]
        (cut,), _ = placed(kept, lambda offset: offset % 64 == 16, rules=self.EVERY)
        found = noise.design((cut, whole), self.EVERY)
        # by placement: 1 of 2, whose mirror is the other labelling; 3 of 4
        self.assertEqual([(f.crossing, f.layouts, f.p) for f in found.smallest_crossing_p],
                         [(1, 2, 1.0), (3, 4, 1 / 4)])
        self.assertFalse(found.crossing_can_pass)
        self.assertEqual(document.placement.floors_words(found),
                         "1 where 1 of 2 placements cross; 0.25 where 3 of 4 placements cross")


class Blocks(unittest.TestCase):
    """Synthetic designs: rounds x layouts, one run per cell."""

    def crosses(self, offset):
        return offset % 64 >= 32  # four layouts of eight

    def test_designs(self):
        slower_when_crossing = lambda offset: 1.3 if self.crosses(offset) else 1.0  # noqa: E731
        # Slower at +0, +16, +64, +80: two crossing and two other layouts.
        orthogonal = lambda offset: 1.3 if offset % 32 == 0 else 1.0  # noqa: E731
        # name: the runs; the F test's verdict; the round's least share; the
        # crossing effect's median (the placements' mean effects); the part
        # of the layout's share that is crossing's (1: all, 0: none).
        cases = {
            "rounds only": (design(lambda offset: 1.0), Verdict.NOT_FOUND, 0.9, None, None),
            "a layout effect that follows crossing": (
                design(slower_when_crossing), Verdict.LAYOUTS_DIFFER, 0, 1.3, 1),
            "a layout effect orthogonal to crossing": (
                design(orthogonal), Verdict.LAYOUTS_DIFFER, 0, 1.0, 0),
            # a mean of logs: the contrary round takes two ninths off, over
            # the rounds and over the layouts alike
            "one contrary round": (design(slower_when_crossing, contrary={5}),
                                   Verdict.LAYOUTS_DIFFER, 0, 1.3 ** (7 / 9), 1),
        }
        for name, (runs, layouts_differ, round_share, crossing, crossing_part) in cases.items():
            with self.subTest(name):
                (entry,), _ = placed(runs, self.crosses)
                self.assertIs(entry.layout_test.holm_verdict, layouts_differ)
                shares, effect = entry.variance, entry.crossing_effect
                self.assertAlmostEqual(shares.round + shares.layout + shares.residual, 1)
                self.assertLessEqual(shares.crossing, shares.layout + 1e-12)
                self.assertGreaterEqual(shares.round, round_share)
                if crossing is not None:
                    self.assertAlmostEqual(effect.geometric_mean, crossing, delta=0.02)
                    self.assertAlmostEqual(shares.crossing, crossing_part * shares.layout,
                                           delta=shares.layout / 100)
                    # 4 placements, 2 crossing: the observed labelling and its
                    # mirror are 2 of 6, so no line alone can pass
                    self.assertEqual((effect.placements, effect.labellings, effect.smallest_p),
                                     (4, 6, 2 / 6))
                    self.assertIs(effect.holm_verdict, Verdict.CANNOT_PASS)

    def test_the_placements_decide_where_a_loop_starts_not_why(self):
        # Three loop lines, each slower where its own loop crosses a line:
        # at placements 32 and 48, at 16 and 32, at 48 alone. Two layouts at
        # one placement run alike, so the placements differ beyond what the
        # layouts at one of them do; and of the 24 ways to give the
        # placements' offsets to them, only the one observed puts every
        # line's slow placements where its loop crosses: p ≤ 1/24, its floor.
        crosses = [lambda o: o % 64 >= 32, lambda o: o % 64 in (16, 32),
                   lambda o: o % 64 == 48]
        noise = random.Random(2)
        runs = [Value(round=r, code_offset=offset,
                      ms=tuple(100 * (1.2 if crossing(offset) else 1.0)
                               * noise.uniform(0.995, 1.005) for crossing in crosses))
                for r in range(1, 10) for offset in OFFSETS]
        values = {"release": {"vecdemo": [], "loopbench": runs}}
        code_placement = {"release": {"loopbench": {str(offset): {"loops": [
            {"offset_mod_64": offset % 64, "crosses_64": crossing(offset), "bytes": 36,
             "lines_64": 1} for crossing in crosses]} for offset in OFFSETS}, "vecdemo": {}}}
        loops = [Line(program="loopbench", place=n, label=f"loop {n}", name=f"loop {n}",
                      results={}) for n in range(3)]
        entries = layouts.placement(loops, values, code_placement, ["release"], RULES)
        for entry in entries:
            self.assertEqual(entry.placement_test.freedom, (3, 4))
            self.assertIs(entry.placement_test.holm_verdict, Verdict.PLACEMENTS_DIFFER)
        residue = layouts.residue_test(entries, values, "release", RULES)
        self.assertEqual((residue.assignments, residue.placements), (24, 4))
        self.assertAlmostEqual(residue.ratio, 1.2, delta=0.01)
        self.assertEqual((residue.p_value, residue.smallest_p), (1 / 24, 1 / 24))
        self.assertTrue(residue.at_floor)
        self.assertEqual(cells.p_words(residue.p_value, residue.smallest_p), "p ≤ 0.042")
        # The same loop crossing on every line: whichever two placements
        # are given the crossing offsets, or the other two, every line
        # reads alike, 8 of 24 assignments, so the floor is 1/3.
        same = crossing.residue_test([([0.2, 0.2, 0.0, 0.0] * 2, [True, True, False, False] * 2)]
                                     * 3, [32, 48, 0, 16, 96, 112, 64, 80])
        self.assertEqual((same.p_value, same.smallest_p), (8 / 24, 8 / 24))

    def test_layout_effects_take_the_round_out(self):
        # +0 is always twice the others: in slow and fast rounds alike its
        # effect is the same, 2 over the round's geometric mean.
        (entry,), _ = placed(design(lambda offset: 2.0 if offset == 0 else 1.0), self.crosses)
        first, *others = entry.layout_effects
        centre = 2 ** (1 / 8)
        self.assertAlmostEqual(first.effect.geometric_mean, 2 / centre, delta=0.03)
        self.assertEqual(first.effect.n, 9)
        for found in others:
            self.assertAlmostEqual(found.effect.geometric_mean, 1 / centre, delta=0.03)

    def test_the_crossing_tests_floor_counts_the_mirror_only_for_an_even_split(self):
        # 2 of 4 placements crossing: the labelling and its mirror, 2 of 6;
        # 3 of 4: the mirror (1 crossing) is no labelling of 3, so 1 of 4.
        self.assertEqual(crossing.smallest_p(2, 4), 2 / 6)
        self.assertEqual(crossing.smallest_p(3, 4), 1 / 4)
        self.assertIsNone(crossing.smallest_p(0, 4))

    def test_the_control_removes_only_what_the_plain_build_shows(self):
        # Three loop lines, each with an aligned build whose layouts do not
        # matter: the plain build ×1.3 where its loop crosses (past the
        # bound: removes), ×1.02 there (within the bound, but the layout ×
        # build interaction shows the aligned build's spread less:
        # reduces), and alike in every layout (nothing to claim).
        quiet = design(lambda offset: 1.0, round_factor=lambda r: 1.0)
        plain = [design(lambda offset, f=factor: f if self.crosses(offset) else 1.0,
                        round_factor=lambda r: 1.0) for factor in (1.3, 1.02, 1.0)]
        aligned, (found,) = controlled(plain, [quiet] * 3)
        self.assertEqual([(e.control, e.control_because) for e in aligned],
                         [(Verdict.REMOVES, None),
                          (Verdict.REDUCES, Verdict.PLAIN_WITHIN),
                          (Verdict.INCONCLUSIVE, Verdict.PLAIN_WITHIN)])
        self.assertLess(aligned[0].interaction.p_value, 1e-6)
        self.assertGreater(aligned[2].interaction.p_value, 0.05)
        self.assertEqual((found.removes, found.reduces, found.plain_within),
                         (("loop 0",), ("loop 1",), ("loop 1", "loop 2")))
        # Noise alone, so loud that a design without any effect seldom
        # passes: nothing is decided, whatever its layouts do; the noise
        # alone gives the layout's share of the variance its baseline.
        draw = random.Random(7)
        loud = [replace(run, ms=(run.ms[0] * draw.uniform(0.6, 1.4),)) for run in quiet]
        (noisy,), _ = controlled([plain[0]], [loud])
        self.assertLess(noisy.null.pass_without_effect, 0.1)
        self.assertEqual((noisy.control, noisy.control_because),
                         (Verdict.INCONCLUSIVE, Verdict.TOO_NOISY_TO_PASS))
        share = noisy.null.layout_share
        self.assertLess(share.median, share.p95)
        # Of the 9 x 8 cells' 63 degrees of freedom beyond the rounds', 7 are
        # the layouts': noise alone gives them about 7/63 of what the rounds
        # leave.
        self.assertAlmostEqual(share.median / (1 - noisy.variance.round), 7 / 63, delta=0.05)

    def test_the_control_is_decided_by_equivalence(self):
        # Each layout's 95% interval and its interval at the family's level
        # over the line's 8 layouts, against the bound ±5%, beside a plain
        # build whose layouts differ and an interaction that shows it: the
        # effect is removed only where every 95% interval lies within the
        # bound, kept only where a family-level interval lies wholly
        # outside, and undecided where an interval straddles a bound.
        (entry,), _ = placed(design(lambda offset: 1.0), self.crosses)
        (plain,), _ = placed(design(lambda offset: 1.3 if self.crosses(offset) else 1.0),
                             self.crosses)
        # the interaction shows the layouts differ between the builds, or not
        shown = blocks.Test(method="x", p_value=1e-9, holm_verdict=Verdict.LAYOUTS_DIFFER)
        unseen = blocks.Test(method="x", p_value=0.5, holm_verdict=Verdict.NOT_FOUND)
        within = ((0.97, 1.03), (0.96, 1.04))
        cases = {  # name: (layout 3's intervals, pass without effect, verdict, because, decider)
            "within, but the interaction shows nothing": (within, 0.9, Verdict.INCONCLUSIVE,
                                                         Verdict.INTERACTION_UNSEEN, None),
            "every interval within": (within, 0.9, Verdict.REMOVES, None, None),
            "slower beyond the bound at the family's level": (
                ((1.15, 1.25), (1.12, 1.30)), 0.9, Verdict.KEEPS, None, 48),
            "faster beyond the bound at the family's level": (
                ((0.80, 0.88), (0.78, 0.90)), 0.9, Verdict.KEEPS, None, 48),
            "beyond at 95%, straddling at the family's level": (
                ((1.06, 1.12), (1.04, 1.15)), 0.9, Verdict.INCONCLUSIVE,
                Verdict.STRADDLES_A_BOUND, 48),
            "an interval that straddles a bound": (
                ((1.02, 1.08), (1.01, 1.10)), 0.9, Verdict.INCONCLUSIVE,
                Verdict.STRADDLES_A_BOUND, 48),
            "beyond, but a design without effect seldom passes": (
                ((1.15, 1.25), (1.12, 1.30)), 0.3, Verdict.INCONCLUSIVE,
                Verdict.TOO_NOISY_TO_PASS, None),
            "no design to check": (within, None, Verdict.INCONCLUSIVE,
                                   Verdict.TOO_SMALL_A_DESIGN, None),
        }
        for name, ((ci95, family), chance, verdict, because, decider) in cases.items():
            with self.subTest(name):
                effects = [blocks.LayoutEffect(
                    code_offset=offset, crosses_64=False,
                    effect=blocks.Spread(geometric_mean=1.0, ci95=ci95 if offset == 48 else within[0],
                                          n=9),
                    family_ci=family if offset == 48 else within[1], family_level=0.99375)
                    for offset in OFFSETS]
                null = chance and replace(entry.null, pass_without_effect=chance)
                found = control.control_verdict(replace(
                    entry, layout_effects=tuple(effects), null=null,
                    interaction=unseen if verdict is Verdict.INCONCLUSIVE or "nothing" in name
                    else shown,
                    removes_effect=layouts.removes_effect(effects, RULES.equivalence)),
                    plain, RULES)
                self.assertEqual((found.control, found.control_because, found.control_layout),
                                 (verdict, because, decider))
                if verdict is Verdict.KEEPS:
                    self.assertEqual(found.control_interval, family)

    def test_too_small_a_design_says_why(self):
        runs = [run for run in design(lambda offset: 1.0, rounds=1) if run.code_offset < 32]
        cases = {"two layouts": (runs, "no test: 2 layouts, a test needs at least 3"),
                 "one round": (design(lambda offset: 1.0, rounds=1),
                               "no test: 1 round, a test needs at least 2")}
        for name, (these, why) in cases.items():
            with self.subTest(name):
                _, rows = blocks.grid(these, 0, sorted({r.code_offset for r in these}))
                test = blocks.layout_test(rows)
                self.assertIsNone(test.p_value)
                self.assertEqual(document.common.test_cell(test), why)


class Pairing(unittest.TestCase):
    def test_a_step_pairs_rounds_that_lost_a_layout_by_their_level(self):
        # release runs 8 layouts a round; in each round a different layout
        # lost its figure, so no round has every layout: each still pairs
        # with debug (another layout each round) by the additive fit's
        # level of the round, ×0.25.
        noise = random.Random(4)

        def ms(base, r):
            return (base * (1 + r / 10) * noise.uniform(0.98, 1.02),)

        runs = [Value(round=r, code_offset=o, ms=(None,) if o == OFFSETS[r - 1] else ms(25, r))
                for r in range(1, 9) for o in OFFSETS]
        below = [Value(round=r, code_offset=16 * r, ms=ms(100, r)) for r in range(1, 9)]
        values = {"release": {"vecdemo": [], "loopbench": runs},
                  "debug": {"vecdemo": [], "loopbench": below}}
        line = Line(program="loopbench", place=0, label="loop", name="loop",
                    results={"release": Summary(ms=(25.0,), geometric_mean=25.0, ci95=None),
                             "debug": Summary(ms=(100.0,), geometric_mean=100.0, ci95=None)})
        step, = steps.step_costs([line], values, [("release", "debug", "the whole debug "
                                                   "configuration")], RULES)
        ratio = step.lines[0].ratio
        self.assertEqual((ratio.pairs, ratio.unit, ratio.said), (8, "layouts", Verdict.FASTER))
        self.assertAlmostEqual(ratio.geometric_mean, 0.25, delta=0.01)


class Goals(unittest.TestCase):
    def test_the_goal_as_a_share_of_the_median_and_one_tick(self):
        # A layout at ×1.50 [1.47–1.53]: ±3% on the ratio's own scale, ±2% of
        # its median. A line of 15 ms is held to one tick, 1/15; of 30 ms to 5%.
        slow = blocks.Spread(geometric_mean=1.5, ci95=(1.47, 1.53), n=20)
        shared = RULES
        self.assertAlmostEqual(goals.farther(slow, BEFORE), 0.03)
        self.assertAlmostEqual(goals.farther(slow, shared), 0.02)
        cases = {(BEFORE, 15): 0.05, (shared, 15): 1 / 15, (shared, 30): 0.05,
                 (shared, None): 0.05}
        for (rules, ms), goal in cases.items():
            with self.subTest(ms=ms, tick=rules.goal_tick_below_ms):
                self.assertAlmostEqual(goals.goal_for(ms, rules), goal)
        self.assertFalse(goals.effect_met(0.06, True, shared, goal=0.05))
        self.assertTrue(goals.effect_met(0.06, True, shared, goal=1 / 15))
        self.assertFalse(goals.effect_met(0.06, True, shared, 0.5))  # no narrowing since

    def test_a_layout_interval_meets_its_goal_narrow_or_narrowed(self):
        for widest, every_layout, before, met in (
                (0.049, True, None, True),     # within ±5%
                (0.051, True, None, False),
                (0.080, True, 0.125, True),    # 0.64 of the earlier run's
                (0.080, True, 0.120, False),   # 0.67 of it
                (0.030, False, None, False),   # a layout has no interval
                (None, False, 0.1, False)):
            with self.subTest(widest=widest, before=before):
                self.assertEqual(goals.effect_met(widest, every_layout, BEFORE, before), met)

    def test_a_goal_cell_says_which_layouts_it_could_not_judge(self):
        # The widest interval is over the layouts that have one; a layout
        # with too few clean figures has none, and the cell says how many.
        line = goals.Goal(configuration="o3", place=5, name="loop", spread=0.05,
                          widest_effect=0.061, control=None, effect_met=False, goal=0.05)
        cases = {0: "±6.1% (missed)", 1: "±6.1% (missed; 1 layout without an interval, too "
                 "few clean figures)", 6: "±6.1% (missed; 6 layouts without an interval"}
        for without, said in cases.items():
            with self.subTest(without=without):
                self.assertIn(said, document.goals.widest_cell(
                    replace(line, without_interval=without), 0.05))
        self.assertEqual(document.goals.widest_cell(replace(line, widest_effect=None), 0.05),
                         "— (missed: a layout has no interval)")

    def test_the_earlier_run_the_widths_are_held_to(self):
        found = record.from_json((FIXTURE / "measurements.json").read_text())
        held = analysis.derive(found, [found], rules=BEFORE)
        self.assertEqual(held.goals_held_to, found.date)
        self.assertEqual([goal.widest_before for goal in held.goals],
                         [goal.widest_effect for goal in held.goals])
        self.assertIn(f"or at most 0.65 of the run of {found.date}'s width",
                      document.goals.goals_section(held, {}))


FIXTURE = Path(__file__).resolve().parent / "report_fixture"
NO_CHARTS = {"elapsed": [], "layouts": []}


def walk(value):
    """Every value a derived record holds, its dataclasses' fields and their
    tuples, lists and mappings, depth first."""
    yield value
    if dataclasses.is_dataclass(value) and not isinstance(value, type):
        for field in dataclasses.fields(value):
            yield from walk(getattr(value, field.name))
    elif isinstance(value, (tuple, list)):
        for item in value:
            yield from walk(item)
    elif isinstance(value, dict):
        for item in value.values():
            yield from walk(item)


def every_page(derived, charts=NO_CHARTS):
    """report.md and the pages beside it, as one text."""
    return "".join(document.pages(derived, charts).values())


@functools.lru_cache(maxsize=None)
def committed():
    """The committed record, derived once for every test that reads it."""
    return analysis.derive(committed_record())


class Writers(unittest.TestCase):
    """The writers on a small record: a --quick run's (2026-12-21, debug,
    release and release-aligned in 2 layouts), its rounds 2 to 6 made from
    round 1 scaled by a round factor with a little noise, its instructions
    and growth cut short. After a deliberate change of the writers, render
    it again (tools/report.py --from tests/report_fixture/measurements.json
    --out DIR) and commit DIR's pages (*.md) and measurements.json."""

    def test_the_record_renders_the_expected_report(self):
        text = (FIXTURE / "measurements.json").read_text()
        found = record.from_json(text)
        derived = analysis.derive(found)
        self.assertEqual(measurements.to_json(found, derived), text, "the record round-trips")
        self.assertEqual(measurements.derived_from_json(text), derived,
                         "the derived part reads back into what the record derives")
        cited = derived.crossing_shares["release"].place  # the line the layouts move most
        charts = {"elapsed": ["elapsed-vecdemo.png", "elapsed-loopbench.png"],
                  "layouts": [f"layout-effects-release-loopbench-{cited}.png",
                              f"by-round-release-loopbench-{cited}.png"],
                  "growth": ["growth-vecdemo.png"], "ladder": ["ladder-forest.png"]}
        pages = document.pages(derived, charts)
        self.assertEqual(set(pages), {"report.md", "steps.md", "layouts.md", "host.md",
                                      "crosscheck.md"}, "against.md only beside earlier runs")
        for name, text in pages.items():
            with self.subTest(name):
                self.assertEqual(text, (FIXTURE / name).read_text())

    def test_an_earlier_record_is_set_beside_by_verdict(self):
        # Against itself every verdict holds; against a copy whose release
        # loopbench runs all failed, release's verdicts on loopbench's lines
        # have no counterpart and are not counted as changes.
        data = json.loads((FIXTURE / "measurements.json").read_text())
        data["record"]["machine"]["cpu"] = {"vendor": "AuthenticAMD", "family": 25, "model": 1,
                                            "stepping": 1, "microcode": "0xa0011d1",
                                            "caches": {"L2": "512K", "L3": "32768K"}}
        text = json.dumps(data)
        found = record.from_json(text)
        same, = analysis.derive(found, [found]).against
        self.assertTrue(same.rows)
        self.assertFalse([row for row in same.rows if row.changed])
        self.assertEqual((same.held, same.within_near), (len(same.rows), same.ratios))
        steps = [row for row in same.rows if row.step and row.change]
        self.assertTrue(steps)
        self.assertEqual((same.replication.lines, same.replication.within_near, same.reversed),
                         (len(steps), len(steps), ()))
        self.assertTrue(same.same_processor)
        text_same = every_page(analysis.derive(found, [found]))
        self.assertIn(f"{len(same.rows)} held and 0 changed", text_same)
        self.assertNotIn("not set side by side", text_same)
        fewer = analysis.derive(record.from_json(json.dumps(failed(json.loads(text), "release",
                                                                   "loopbench"))), [found])
        self.assertLess(len(fewer.against[0].rows), len(same.rows))
        # The same processor: the lines' figures too. Against itself all agree; with
        # release's loopbench ×1.2 throughout, just those lines fall outside.
        figures = same.line_figures
        self.assertEqual((figures.within_near, figures.inside_each_other),
                         (len(figures.rows), figures.with_intervals))
        self.assertTrue(figures.with_intervals)
        slower = json.loads(text)
        for run in slower["record"]["runs"]:
            if (run["configuration"], run["program"]) == ("release", "loopbench"):
                run["ms"] = [ms and ms * 1.2 for ms in run["ms"]]
        moved = analysis.derive(record.from_json(json.dumps(slower)), [found]).against[0]
        outside = {(row.configuration, row.program) for row in moved.line_figures.rows
                   if row.after / row.before > 1.10}
        self.assertEqual(outside, {("release", "loopbench")})
        self.assertEqual(moved.line_figures.within_far, len(moved.line_figures.rows) - sum(
            1 for row in moved.line_figures.rows if row.configuration == "release"
            and row.program == "loopbench"))
        self.assertIn("lie each within the other's interval",
                      every_page(analysis.derive(record.from_json(json.dumps(slower)), [found])))
        # With the aligned build's figures and the plain one's swapped, every
        # line the aligned step decided faster or slower reverses, and only
        # opposite verdicts count as reversed.
        swapped = json.loads(text)
        names = {"release": "release-aligned", "release-aligned": "release"}
        for run in swapped["record"]["runs"]:
            run["configuration"] = names.get(run["configuration"], run["configuration"])
        turned = analysis.derive(record.from_json(json.dumps(swapped)), [found]).against[0]
        aligned = "`release-aligned` over `release`"
        decided = {row.line for row in same.rows if row.question == aligned
                   and row.before in against_study.FASTER_SAID + against_study.SLOWER_SAID}
        self.assertTrue(decided)
        self.assertEqual({row.line for row in turned.reversed if row.question == aligned},
                         decided)
        self.assertTrue(all((row.ratio_before - 1) * (row.ratio_after - 1) < 0
                            for row in turned.reversed))
        self.assertIn(f"{len(turned.reversed)} verdicts reversed",
                      every_page(analysis.derive(record.from_json(json.dumps(swapped)),
                                                 [found])))
        # Records of other processors, or of none named, compare by their ratios.
        data = json.loads(text)
        data["record"]["machine"]["cpu"] = dict(data["record"]["machine"]["cpu"], model=2)
        other = record.from_json(json.dumps(data))
        data["record"]["machine"]["cpu"] = None
        unnamed = record.from_json(json.dumps(data))
        both = analysis.derive(found, [other, unnamed])
        self.assertEqual([a.same_processor for a in both.against], [False, None])
        self.assertEqual([a.line_figures for a in both.against], [None, None])
        told = every_page(both)
        self.assertIn("not set side by side: it ran on another processor", told)
        self.assertIn("not set side by side: the earlier record names no processor", told)

    def test_the_lesson_sets_the_readers_figures_beside_the_committed_ones(self):
        data = json.loads((FIXTURE / "measurements.json").read_text())
        data["record"]["settings"] = asdict(Settings(lesson_pair=LessonPair(
            program="loopbench", place=1, crossing=144, within=1280, layouts_read=2)))
        found = record.from_json(json.dumps(data))
        derived = analysis.derive(found)
        pair = derived.pair
        self.assertEqual(list(pair.builds), ["release", "release-aligned"])
        release = pair.builds["release"]
        self.assertEqual(release.ratio.pairs, found.rounds)
        text = lesson.reader(derived, derived, ["growth-vecdemo.png"])
        for line in derived.lines:  # a row per timed line, in output order
            self.assertIn(f"| `{line.label}` |", text)
        self.assertIn("at +144 | at +1280", text)
        self.assertIn(f"Ours were measured on {found.date}", text)

    def test_the_lesson_without_the_binary_readers_still_compares(self):
        # Without Capstone and pyelftools nothing is read from the binaries:
        # no placement, no code view, no pair; the times are compared all the same.
        data = json.loads((FIXTURE / "measurements.json").read_text())
        data["record"]["code_placement"], data["record"]["code"] = {}, {}
        derived = analysis.derive(record.from_json(json.dumps(data)))
        self.assertEqual((derived.placement, derived.pair), ((), None))
        text = lesson.reader(derived, derived, [])
        self.assertIn("no pair to compare", text)
        self.assertIn("| `push_back - first run` | growing appends |", text)

    def test_records_a_busy_host_can_leave_render_whole(self):
        # On a busy host every attempt of a binary can be disturbed: its
        # lines then have no figure, and every writer must still write. The
        # quick run made under bursts of busy processes on every core
        # (2026-12-24: 28% of its lines clean, debug with no clean figure),
        # and records cut further.
        quick = json.loads((FIXTURE / "quick-contended.json").read_text())
        small = json.loads((FIXTURE / "measurements.json").read_text())
        cases = {
            "the contended quick run": (quick, ("debug", "vecdemo")),
            "a build with no clean loopbench": (failed(small, "release", "loopbench"),
                                                ("release", "loopbench")),
            "a build with no clean figure at all": (failed(small, "release"),
                                                    ("release", "vecdemo")),
            "a program with no clean figure in any build": (failed(small, None, "vecdemo"),
                                                            ("debug", "vecdemo")),
            "nothing clean anywhere": (failed(small, None), ("debug", "loopbench")),
        }
        for name, (data, (build, program)) in cases.items():
            with self.subTest(name):
                derived = analysis.derive(record.from_json(json.dumps(data)))
                self.assertEqual(measurements.derived_from_json(
                    measurements.to_json(record.from_json(json.dumps(data)), derived)), derived)
                lines = [line for line in derived.lines if line.program == program]
                self.assertTrue(all(build not in line.results for line in lines))
                with tempfile.TemporaryDirectory() as folder:
                    drawn = charts.draw_all(derived, Path(folder))
                    text = every_page(derived, drawn)
                    for chart in (c for kind in drawn.values() for c in kind):
                        self.assertTrue((Path(folder) / chart).stat().st_size > 0, chart)
                lesson.handout(derived)
                lesson.reader(derived, derived, [])
                # Every table keeps its shape: each row has its header's cells.
                for table in re.findall(r"(?m)(?:^\|.*\|\n)+", text):
                    rows = table.splitlines()
                    widths = {len(row.split("|")) for row in rows}
                    self.assertEqual(len(widths), 1, "\n".join(rows[:1] + [
                        row for row in rows if len(row.split("|")) != len(rows[0].split("|"))]))
        text = every_page(analysis.derive(record.from_json(json.dumps(
            failed(small, "release", "loopbench")))))
        self.assertIn("not ranked, since a line had no clean attempt", text)
        # With no step left at all, the ladder's chart is left out, not drawn empty.
        derived = analysis.derive(record.from_json(json.dumps(small)))
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(charts.forest([replace(step, lines=[replace(row, ratio=None)
                                                                 for row in step.lines])
                                            for step in derived.steps], Path(folder), "95%"),
                             [])

    def test_a_run_past_its_hour_says_by_how_much_and_why(self):
        # The run of 2027-01-02: its rounds ended 57 minutes in, by their
        # deadline of 58, and the counters and the benchmark took 3.9 more.
        made, found = hand_made(), record.from_json((FIXTURE / "measurements.json").read_text())
        cases = {  # (duration, the rounds' end, deadline): what the page adds
            "past the hour": ((3666, 3433, 3480), " minutes, 66 s past the 60 minutes it is given: its "
                              "rounds ended 57 minutes in (their deadline 58), and the counters "
                              "and the benchmark that followed them took 3.9 more ("),
            "within it": ((3540, 3500, 3510), " minutes ("),
            "no deadline (a quick run)": ((3666, 3433, None), " minutes ("),
        }
        for name, ((took, ended, deadline), said) in cases.items():
            with self.subTest(name):
                ran = replace(found, duration_s=took, settings=Settings(deadline_s=deadline),
                              runs=found.runs[:-1] + ({**found.runs[-1], "started_s": ended,
                                                       "seconds": 0.0},))
                facts = replace(made.facts, duration_s=took, settings=ran.settings,
                                **lines.past_given(ran, 3600))
                text = document.method.intro_section(replace(made, facts=facts), {})
                self.assertIn(f"in {took / 60:.0f}{said}", text)

    def test_a_disturbed_record_keeps_the_readme(self):
        quick = record.from_json((FIXTURE / "quick-contended.json").read_text())
        derived = analysis.derive(quick)
        self.assertTrue(derived.host.disturbed_host)
        self.assertIn("**Measured on a disturbed host**", document.report(derived, {
            "elapsed": [], "layouts": []}))
        with self.assertRaisesRegex(SystemExit, "disturbed host"):
            lesson.rewrite(f"{lesson.START}\n{lesson.END}\n", derived)


def scaled_step(derived, index, factor):
    """derived with one step's ratios and their intervals times factor, as a
    run in which that step alone moved."""
    def moved(ratio):
        return ratio and replace(ratio, geometric_mean=ratio.geometric_mean * factor,
                                 ci95=ratio.ci95 and tuple(end * factor for end in ratio.ci95))
    steps = list(derived.steps)
    steps[index] = replace(steps[index], lines=tuple(replace(row, ratio=moved(row.ratio))
                                                     for row in steps[index].lines))
    return replace(derived, steps=tuple(steps))


def on_processor(found, **cpu):
    """The record as if run on another processor (cpu: the fields that differ)."""
    return replace(found, machine={**found.machine, "cpu": {**found.machine["cpu"], **cpu}})


def another_family(found):
    """A processor family other than the record's own."""
    return found.machine["cpu"]["family"] + 1


class Replication(unittest.TestCase):
    """The ladder's step ratios of an earlier record beside this one's: on
    the same kind of processor, agreeing within their intervals by z; on
    another, within the policy's near and far bounds."""

    def test_z_reads_each_error_from_its_interval_at_its_own_freedom(self):
        def ratio(mean, error, freedom, pairs):
            # the interval as a ratio carries it, exp(mean ± t·se), at its
            # degrees of freedom, pairs − 1 where it names none
            half = stats.t.ppf(0.975, freedom or pairs - 1) * error
            return statistics.Ratio(geometric_mean=exp(mean), ci95=(exp(mean - half), exp(mean + half)),
                                    verdict=Verdict.UNDECIDED, pairs=pairs, dropped_pairs=0,
                                    p_value=1.0, difference=0.0, freedom=freedom)
        cases = {  # then (mean, se, freedom, pairs), now: the z
            "its freedom, not its pairs": ((0.0, 0.05, 4.0, 12), (0.13, 0.05, 4.0, 12),
                                           0.13 / sqrt(0.005)),
            "no freedom named: pairs − 1": ((0.0, 0.04, None, 5), (0.12, 0.03, None, 5), 2.4),
            "each its own error and freedom": ((0.2, 0.02, 2.5, 9), (0.1, 0.06, 30.0, 40),
                                               -0.1 / sqrt(0.004)),
        }
        for name, (then, now, z) in cases.items():
            with self.subTest(name):
                self.assertAlmostEqual(against_study.z_of(ratio(*then), ratio(*now), 0.95), z)
        self.assertIsNone(against_study.z_of(ratio(0.0, 0.05, 4.0, 12),
                                             replace(ratio(0.0, 0.05, 4.0, 12), ci95=None), 0.95))

    def test_two_ratios_agree_within_the_normal_quantile_at_the_policy_level(self):
        def row(z, step=True, line="a loop"):
            return against_study.AgainstRow(
                question="`o3` over `release`" if step else "a comparison", line=line,
                before=Verdict.SAME, after=Verdict.SAME, changed=False, width_before=None,
                width_after=None, ratio_before=1.0, ratio_after=1.0, step=step, z=z)
        rows = (row(1.95, line="inside"), row(1.97, line="past"), row(-2.5, line="below"),
                row(None, line="no interval"), row(9.0, step=False))
        for confidence, agree, disagree in ((0.95, 1, ["below", "past"]),
                                            (0.90, 0, ["below", "past", "inside"])):
            with self.subTest(confidence=confidence):
                found = against_study.replication(rows, replace(RULES, confidence=confidence))
                self.assertEqual((found.lines, found.with_intervals, found.agree),
                                 (4, 3, agree))
                self.assertEqual([one.line for one in found.disagree], disagree)

    def test_one_step_moved_fails_its_lines_alone(self):
        derived, found = committed(), committed_record()
        first = derived.steps[0]
        moved_lines = {(f"`{first.configuration}` over `{first.below}`", row.name)
                       for row in first.lines}
        self.assertTrue(all(row.ratio and row.ratio.ci95 for row in first.lines))
        tested = sum(1 for step in derived.steps for row in step.lines
                     if row.ratio and row.ratio.ci95)
        itself = against_study.against(derived, found, found, derived, RULES).replication
        self.assertEqual((itself.with_intervals, itself.agree, itself.disagree),
                         (tested, tested, ()))
        moved = against_study.against(derived, found, found, scaled_step(derived, 0, 1 / 1.3),
                                      RULES)
        self.assertTrue(moved.same_processor)
        failed = moved.replication.disagree
        self.assertEqual({(row.question, row.line) for row in failed}, moved_lines)
        self.assertTrue(all(row.z > 0 for row in failed), "now over then is ×1.3")
        self.assertEqual(moved.replication.agree, tested - len(moved_lines))
        # Another processor: the same two runs are held to the bounds, and
        # ×1.3 is further apart than 10%.
        for other in (on_processor(found, family=another_family(found)), replace(found, machine={
                **found.machine, "cpu": None})):
            with self.subTest(cpu=other.machine["cpu"]):
                told = against_study.against(derived, found, other,
                                             scaled_step(derived, 0, 1 / 1.3), RULES)
                self.assertFalse(told.same_processor)
                steps = told.replication
                self.assertEqual((steps.within_near, steps.within_far),
                                 (steps.lines - len(moved_lines),) * 2)
                self.assertEqual({(row.question, row.line) for row in told.apart if row.step},
                                 moved_lines)

    def test_the_run_box_and_against_md_say_it_from_the_derived_counts(self):
        derived, found = committed(), committed_record()
        moved = scaled_step(derived, 0, 1 / 1.3)
        same = against_study.against(derived, found, found, moved, RULES)
        other = against_study.against(derived, found,
                                      on_processor(found, family=another_family(found)), derived,
                                      RULES)
        told = replace(derived, against=(same, other))
        box = document.run_section(told, NO_CHARTS)
        self.assertIn(f"on the same processor, step ratios agreeing within their intervals: "
                      f"{same.replication.agree} of {same.replication.with_intervals} "
                      f"({found.date}); on others, step ratios within 10%: "
                      f"{other.replication.within_far} of {other.replication.lines} "
                      f"({found.date}, family {another_family(found)}); no verdict reversed", box)
        self.assertNotIn("replication", document.run_section(derived, NO_CHARTS))
        page = document.pages(told, NO_CHARTS)["against.md"]
        page = re.sub(r"\[([^]]+)\]\([^)]+\)", r"\1", page)  # its terms' links
        self.assertIn(f"of the {same.replication.with_intervals} step lines where both records "
                      f"give an interval, {same.replication.agree} agree within their intervals",
                      page)
        for row in same.replication.disagree:
            self.assertIn(f"| {row.question} | `{row.line}` | ×", page)
            self.assertIn(f"| {row.z:+.1f} |", page)
        mine, theirs = page.split("### ")[1:]
        self.assertIn("do not agree within their intervals", mine)
        self.assertNotIn("do not agree within their intervals", theirs)
        self.assertIn(f"of the {other.replication.lines} step lines with a ratio in both, "
                      f"{other.replication.within_near} lie within 5%", page)


class PolicyWords(unittest.TestCase):
    """Every rule the page words comes from the policy the record was
    derived with: under other values the page says the other values."""

    def test_the_page_words_the_rules_it_was_derived_with(self):
        found = record.from_json((FIXTURE / "measurements.json").read_text())
        other = replace(RULES, confidence=0.9, equivalence=(0.8, 1.25), least_coverage=0.85,
                        goal_share=0.07, narrowing=0.5, goal_tick_below_ms=15,
                        near=1.02, far=1.2, wide_interval=0.3, fixed_on="2026-01-01")
        cases = {  # (the rules, the words they give)
            "today's": (RULES, ["[95% interval]", "each at 95%", "0.05/m", "reaches across ±5%",
                                "93% or better", "within ±5%", "is under 20 ms",
                                f"Set on {RULES.fixed_on}, after this run",
                                "within 5% of the earlier", "further apart than 10%",
                                "than 20% of", "One bound, ±5%, decides"]),
            "other": (other, ["[90% interval]", "each at 90%", "0.1/m", "reaches across ±25%",
                              "85% or better", "within ±7%", "is under 15 ms", "0.50 of the run",
                              "Set before the run",
                              "within 2% of the earlier", "further apart than 20%",
                              "than 30% of", "One bound, ±25%, decides"]),
        }
        pages = {}
        for name, (rules, said) in cases.items():
            derived = analysis.derive(found, [found], rules=rules)
            self.assertEqual(derived.policy, rules)
            pages[name] = text = every_page(derived)
            for words in said:
                with self.subTest(rules=name, words=words):
                    self.assertTrue(words in text.replace("\n", " "), words)
        for words in cases["today's"][1]:
            with self.subTest(gone=words):
                self.assertFalse(words in pages["other"].replace("\n", " "), words)
        # The host's rules, on a bracketed record.
        quick = record.from_json((FIXTURE / "quick-contended.json").read_text())
        host_rules = replace(RULES.host, least_tolerance=1.08, slowed_above=1.2)
        text = every_page(analysis.derive(quick, rules=replace(RULES, host=host_rules))).replace(
            "\n", " ")
        for words, shown in (("(at least ×1.08)", True), ("above ×1.2", True),
                             ("above ×1.1", False)):
            self.assertEqual(words in text, shown, words)
        # measurements.json holds the rules, and reads them back.
        derived = analysis.derive(found, rules=other)
        self.assertEqual(measurements.derived_from_json(measurements.to_json(found, derived)),
                         derived)


def failed(data, configuration, program=None):
    """A copy of a record's JSON in which every attempt of a configuration
    (None: of every one) and program (None: of both) failed."""
    data = json.loads(json.dumps(data))
    for run in data["record"]["runs"]:
        if configuration in (None, run["configuration"]) and program in (None, run["program"]):
            run["failed"] = "killed by signal 9"
    return data


ROOT = Path(__file__).resolve().parent.parent
COMMITTED = ROOT / "docs" / "report" / "measurements.json"
# The full run that followed its plan as fixed, before plans were re-fixed.
AS_FIXED = ROOT / "docs" / "report" / "earlier" / "report-1e94091-2027-01-03-family25.json"


@functools.lru_cache(maxsize=1)
def committed_record():
    """The committed record, read once for the tests."""
    return record.from_json(COMMITTED.read_text())


def worded_ratios(derived):
    """Every ratio the page words by its interval: each step's and each
    comparison's, all over the layouts."""
    ratios = [row.ratio for step in derived.steps for row in step.lines if row.ratio]
    ratios += [found for comparison in derived.comparisons
               for found in comparison.results.values() if found]
    return ratios


class VerdictWords(unittest.TestCase):
    """One rule from interval to word, on records whose verdicts the
    correction withholds for want of clean rounds, or that have too few
    rounds for intervals at all."""

    def cut(self, rounds, rules=RULES):
        """The fixture with only its first counted rounds (and the warm-up)."""
        data = json.loads((FIXTURE / "measurements.json").read_text())
        data["record"]["runs"] = [run for run in data["record"]["runs"]
                                  if run["round"] <= rounds]
        return analysis.derive(record.from_json(json.dumps(data)), rules=rules)

    def test_every_word_agrees_with_its_interval(self):
        # By the interval against the bound: wholly beyond it, faster or
        # slower (or held back); wholly within it, the same; else can't
        # tell, or what the layouts say one by one, which must agree with
        # their own intervals.
        low_bound, high_bound = RULES.equivalence
        records = {6: lambda: self.cut(6), 5: lambda: self.cut(5),  # rounds kept
                   "committed": committed}
        by_layout = {Verdict.FASTER_IN_EVERY_LAYOUT, Verdict.SLOWER_IN_EVERY_LAYOUT,
                     Verdict.DEPENDS_ON_THE_LAYOUT}
        for rounds, derive in records.items():
            derived = derive()
            ratios = worded_ratios(derived)
            self.assertTrue(ratios)
            for ratio in ratios:
                with self.subTest(rounds=rounds, ratio=ratio.geometric_mean):
                    if ratio.ci95 is None:
                        allowed = {Verdict.TOO_FEW_RUNS} | by_layout
                    elif ratio.ci95[1] < low_bound:
                        allowed = {Verdict.FASTER, Verdict.FASTER_WITHHELD}
                    elif ratio.ci95[0] > high_bound:
                        allowed = {Verdict.SLOWER, Verdict.SLOWER_WITHHELD}
                    elif low_bound <= ratio.ci95[0] and ratio.ci95[1] <= high_bound:
                        allowed = {Verdict.SAME}
                    else:
                        allowed = {Verdict.UNDECIDED} | by_layout
                    self.assertIn(ratio.said, allowed)
                    said = [part.verdict for part in ratio.parts]
                    if ratio.said is Verdict.DEPENDS_ON_THE_LAYOUT:
                        decided = {v for v in said if v in (Verdict.FASTER, Verdict.SLOWER,
                                                             Verdict.SAME)}
                        self.assertTrue(len(decided) >= 2 and decided - {Verdict.SAME})
                    if ratio.said is Verdict.FASTER_IN_EVERY_LAYOUT:
                        self.assertEqual(set(said), {Verdict.FASTER})
            text = every_page(derived)
            for gone in ("no measurable difference", "not measurable"):
                self.assertNotIn(gone, text)

    def test_rounds_that_repeat_a_layout_are_one_unit(self):
        # The fixture's debug ran one layout in all of its 6 rounds: over
        # debug a ratio has one unit, so no interval, however many rounds;
        # release-aligned over release (both ran every layout) has one unit
        # a round.
        derived = self.cut(6)
        units = {(step.configuration, row.ratio.pairs, row.ratio.rounds, row.ratio.ci95 is None)
                 for step in derived.steps for row in step.lines if row.ratio}
        self.assertEqual(units, {("release", 1, 6, True), ("release-aligned", 6, 6, False)})
        self.assertIn("with fewer than 3 layouts", every_page(derived))


def words_of(text):
    """Words as wc -w counts them, the tables' rule rows (|---|) left out."""
    return len("\n".join(line for line in text.splitlines()
                         if not re.fullmatch(r"\|[-:| ]+\|", line.strip())).split())


class ReportPages(unittest.TestCase):
    """report.md is cited from its first two pages: it keeps within its
    words, each finding has an anchor of its own, a p at its exact test's
    floor reads "p ≤", and a ratio is printed to the precision its figures
    have and beside figures it can be checked from."""

    def fixture(self):
        return analysis.derive(record.from_json((FIXTURE / "measurements.json").read_text()))

    def test_the_word_limits_hold(self):
        pages = {"the fixture": document.report(self.fixture(), NO_CHARTS),
                 "the committed record": document.report(committed(), NO_CHARTS),
                 "the committed page": (ROOT / "docs" / "report" / "report.md").read_text()}
        for name, text in pages.items():
            with self.subTest(name):
                first_two, marker, _ = text.partition(document.PAGE_TWO_ENDS)
                self.assertTrue(marker, "page 2 ends where a test can find it")
                self.assertLessEqual(words_of(text), 6000)
                self.assertLessEqual(words_of(first_two), 1000)
        self.assertEqual(words_of("| a | b |\n|---|---:|\nthree more words"), 8)

    def test_each_finding_has_an_anchor_of_its_own(self):
        found = committed().findings
        text = document.report(committed(), NO_CHARTS)
        first_page = text.partition("## The ladder")[0]
        anchors = [finding.anchor for finding in found]
        self.assertEqual(len(set(anchors)), len(anchors))
        for name in anchors:
            self.assertIn(f'<a id="{name}"></a>', first_page)
        # the steps, the reserve, crossing a line and the control, as findings
        kinds = {finding.kind for finding in found}
        self.assertEqual(kinds, {"step", "comparison", "crossing", "control"})

    def test_a_p_at_its_floor_reads_as_at_most(self):
        # The placements are the crossing test's unit: of the 24 ways to give
        # 4 placements their offsets, the observed one alone (p ≤ 1/24), or
        # with its mirror (2/24), is the least any data can give.
        self.assertEqual(cells.p_words(1 / 24, 1 / 24), "p ≤ 0.042")
        self.assertEqual(cells.p_words(3 / 24), "p 0.12")
        for (p_value, least), at in (((2 / 24, 2 / 24), True), ((3 / 24, 2 / 24), False),
                                     ((1.0, 1.0), False)):  # a design with no floor below 1
            self.assertIs(crossing.at_floor(p_value, least), at)
        # The committed record's residue tests, each set at its floor: 1/24
        # where the mirror assignment crosses otherwise, 2/24 where it does not.
        derived = committed()
        derived = replace(derived, placement_residues={
            name: found and replace(found, p_value=found.smallest_p)
            for name, found in derived.placement_residues.items()})
        text = every_page(derived)
        floors = ([(found.p_value, found.smallest_p)
                   for found in derived.placement_residues.values() if found.at_floor]
                  + [(entry.crossing_effect.p_value, entry.crossing_effect.smallest_p)
                     for entry in derived.placement if entry.crossing_effect.at_floor])
        self.assertEqual({floor for _, floor in floors} >= {1 / 24, 2 / 24}, True)
        # an F test's p may print as a floor does: those values are the F tests'
        f_tests = {f"{found.p_value:.2g}" for found in walk(derived)
                   if isinstance(found, (blocks.Test, crossing.PlacementTest))
                   and found.p_value is not None}
        for p_value, floor in floors:
            with self.subTest(p=p_value):
                self.assertIn(f"p ≤ {floor:.2g}", text)
                if f"{p_value:.2g}" not in f_tests:
                    self.assertNotRegex(text, rf"\bp {re.escape(f'{p_value:.2g}')}(?![\d])")

    def test_every_figure_is_rendered_one_way(self):
        # The rule: decimals that keep a figure and its interval's ends
        # apart, an end that is not 1 never read as 1.00, a small ratio's
        # significant figures, and its inverse said as N× faster.
        inf = float("inf")
        cases = {  # (value, interval): as rendered
            "two decimals": ((1.74, (1.66, 1.82)), "×1.74 [1.66–1.82]"),
            "more, where two would read alike": ((2.245, (2.236, 2.254)),
                                                 "×2.245 [2.236–2.254]"),
            "an end that is not 1 never reads 1.00": ((0.99, (0.98, 0.9996)),
                                                      "×0.9900 [0.9800–0.9996]"),
            "1 itself may": ((1.0, (0.99, 1.01)), "×1.00 [0.99–1.01]"),
            "small: significant figures, and its inverse": ((0.0431, (0.036, 0.051)),
                                                            "×0.043 [0.036–0.051], 23× faster"),
            "an open end": ((1.1, (None, 1.2)), "×1.10 [open–1.20]"),
            "an infinite end": ((0.7, (0.5, inf)), "×0.70 [0.50–open]"),
        }
        for name, ((value, ci), rendered) in cases.items():
            with self.subTest(name):
                self.assertEqual(render.ratio(value, ci), rendered)
        self.assertEqual((render.ms(747.2, (741.9, 752.3)), render.ms(21.14, (21.1, 21.2)),
                          render.ms(5.23)), ("747 [742–752]", "21.14 [21.10–21.20]", "5.2"))
        # every page of a record renders each figure one way, beside its
        # interval or alone
        for derived in (self.fixture(), committed()):
            render.RENDERED.clear()
            every_page(derived)
            lesson.block(derived)
            lesson.handout(derived)
            twice = {key: texts for key, texts in render.RENDERED.items() if len(texts) > 1}
            self.assertEqual(twice, {})
            self.assertNotRegex(every_page(derived), r"\[(\d+(?:\.\d+)?)–\1\]")  # equal ends

    def test_a_steps_ratio_is_the_quotient_of_the_figures_beside_it(self):
        for derived in (self.fixture(), committed()):
            rows = [row for step in derived.steps for row in step.lines if row.ratio]
            self.assertTrue(rows)
            for row in rows:
                this, below = row.paired_ms
                self.assertAlmostEqual(this / below, row.ratio.geometric_mean, places=9)


def page_words(text):
    """Words as `wc -w` counts them, a Markdown table's rule rows left out."""
    return sum(len(line.split()) for line in text.splitlines()
               if not re.fullmatch(r"\|[-:| ]+\|", line.strip()))


# A ratio as the pages print it: "×1.78", or "16× faster".
RATIO = re.compile(r"×(\d+\.\d+)|(\d+(?:\.\d+)?)× (?:faster|slower)")  # not "×3" calls
# What a ratio may say it is of, where it is not the quotient of two figures beside it.
RATIO_OF = ("paired", "by layout", "code position", "layout")


def unchecked_ratios(text):
    """The ratios in a page's table rows (and its other sentences) that stand
    beside two or more ms figures but are neither their quotient, within the
    figures' rounding, nor say what they are a ratio of."""
    found, header = [], None
    for line in text.split("## Words")[0].splitlines():  # Words' bounds are no comparison
        if not line.startswith("|"):
            header = None
            for sentence in re.split(r"(?<=[.!?])\s", line):
                found += [(sentence, m.group(0)) for m in RATIO.finditer(sentence)
                          if not any(of in sentence for of in RATIO_OF)]
            continue
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if header is None:
            header = cells
            continue
        if re.fullmatch(r"[-:| ]+", line.strip("|").strip()):
            continue
        figures = [float(m.group(0)) for name, cell in zip(header, cells) if name.endswith(" ms")
                   for m in [re.match(r"\d+(?:\.\d+)?", cell)] if m]
        if len(figures) < 2:
            continue
        for cell in cells:
            for sentence in re.split(r"(?<=[.;:])\s", cell):
                for m in RATIO.finditer(sentence):
                    ratio = float(m.group(1) or m.group(2))
                    if any(of in sentence for of in RATIO_OF):
                        continue
                    checkable = any(low / (high + 0.5) - 0.006 <= ratio <= (low + 0.5) / max(high - 0.5, 0.5) + 0.006
                                    for a in figures for b in figures if a != b
                                    for low, high in [(a, b)])
                    if not checkable:
                        found.append((line[:60], m.group(0)))
    return found


LINKED = words_module.FORMS


def unlinked_terms(page, to):
    """The terms of LINKED a page uses whose first use is not a link to the
    Words list (at to, "docs/lesson.md" or ""), code, headings and other
    links left out (a link's text cannot carry a second link)."""
    body = page.split("## Words")[0]
    body = re.sub(r"```.*?```", "", body, flags=re.S)
    body = re.sub(r"`[^`]*`", "", body)
    body = re.sub(r"<a id=[^>]*></a>", "", body)
    body = re.sub(rf"\[[^\]\n]*\]\((?!{re.escape(to)}#)[^)\n]*\)", "", body)
    body = "\n".join(line for line in body.splitlines() if not line.startswith("#"))
    found = []
    for name, form in LINKED.items():
        linked = re.compile(rf"\[(?:[^\]]*\b)?(?:{form})(?:\b[^\]]*)?\]\({re.escape(to)}"
                            rf"#{words_module.anchor(name)}\)", re.I)
        plain = re.compile(rf"(?<![\w/#-])(?:{form})\b", re.I)
        first = plain.search(re.sub(r"\]\([^)]*\)", "]", body))
        if first is None:
            continue
        link = linked.search(body)
        stripped = re.sub(r"\]\([^)]*\)", "]", body)
        if link is None or plain.search(stripped).start() < stripped.find(
                re.sub(r"\]\([^)]*\)", "]", link.group(0))):
            found.append(name)
    return found


class Readme(unittest.TestCase):
    RECORDS = {"the committed record": ROOT / "docs" / "report" / "measurements.json",
               "the fixture": FIXTURE / "measurements.json"}

    @classmethod
    def setUpClass(cls):
        cls.derived = {name: committed() if path == COMMITTED
                       else analysis.derive(record.from_json(path.read_text()))
                       for name, path in cls.RECORDS.items()}

    def pages(self):
        for name, derived in self.derived.items():
            yield name, lesson.block(derived), lesson.handout(derived)

    def test_the_pages_keep_within_their_words(self):
        # The README with its block from each record, read in five minutes;
        # the handout in ten.
        readme = (ROOT / "README.md").read_text()
        for name, block, handout in self.pages():
            with self.subTest(name):
                whole = readme.replace(lesson.committed_block(readme), block)
                self.assertLessEqual(page_words(whole), 1200, "README.md")
                self.assertLessEqual(page_words(handout), 2300, "docs/lesson.md")

    def test_every_ratio_beside_two_figures_is_checkable_or_says_what_it_is_of(self):
        # The fault this catches: a paired ratio beside the two lines' own
        # figures that their quotient does not give, saying nothing of why.
        self.assertEqual(len(unchecked_ratios(
            "| line | `debug` ms | `release` ms | why |\n|---|---:|---:|---|\n"
            "| `x` | 1529 | 1226 | asking took ×1.15 the time of the cached count |")), 1)
        self.assertEqual(unchecked_ratios(
            "| line | `debug` ms | `release` ms | why |\n|---|---:|---:|---|\n"
            "| `x` | 1246 | 78 | `release` ran it 16× faster; ×0.06 of the time |"), [])
        for name, block, handout in self.pages():
            for page, text in (("README", block), ("lesson", handout)):
                with self.subTest(record=name, page=page):
                    self.assertEqual(unchecked_ratios(text), [])

    def test_every_term_links_its_first_use_to_the_one_words_list(self):
        self.assertEqual(unlinked_terms("a layout, then [layouts](x.md#layout)", "x.md"),
                         ["layout"])
        self.assertEqual(unlinked_terms("[a layout](x.md#layout), then layouts", "x.md"), [])
        # another link's text cannot carry the term's link: the first use after it counts
        self.assertEqual(unlinked_terms("[by layout](y.md), then [layouts](x.md#layout)", "x.md"),
                         [])
        self.assertEqual(unlinked_terms("[by layout](y.md), then layouts", "x.md"), ["layout"])
        for name, block, handout in self.pages():
            report = document.report(self.derived[name], NO_CHARTS)
            for page, text, to in (("README", block, "docs/lesson.md"),
                                   ("lesson", handout, ""), ("report", report, "../lesson.md")):
                with self.subTest(record=name, page=page):
                    self.assertEqual(unlinked_terms(text, to), [])
            anchors = set(re.findall(r'<a id="([^"]+)"></a>', handout.split("## Words")[1]))
            for linked in re.findall(r"\(docs/lesson\.md#([^)]+)\)", block):
                self.assertIn(linked, anchors)

    def test_the_lesson_is_what_the_committed_record_renders(self):
        # No figure of the README's lesson can drift from the record it cites.
        readme = (ROOT / "README.md").read_text()
        derived = committed()
        again = "tools/report.py --from docs/report/measurements.json --readme README.md"
        self.assertEqual(lesson.committed_block(readme), lesson.block(derived), again)
        self.assertEqual((ROOT / "docs" / "lesson.md").read_text(), lesson.handout(derived), again)


class StaleSentences(unittest.TestCase):
    """Nothing on a page is typed by hand or left from an earlier run: the
    same run, ended two rounds sooner (the last may have run a few builds
    only) on another day with another seed and taking other minutes (and,
    for the small record, twice the time), moves every sentence that gives
    one of those figures."""
    # A figure of the run: a time, a count of rounds, minutes, a date, a seed.
    FIGURE = re.compile(r"\d[\d.]*\s*(?:ms|s|minutes)\b|\d+ (?:counted )?rounds|rounds? \d"
                        r"|\d{4}-\d\d-\d\d|seed \d")
    # Sentences that quote a rule or the plan fixed before the first round,
    # which the change leaves as they were: the goals' rule and its date, the
    # host's rules and histogram bins, the deadline, the plan, and the load
    # after each round the two records share.
    RULES = ("one tick (1 ms)", "Set on ", "after round ", "0–5 s", "5–15 s", "15–60 s",
             "60 s and more", "(at least 0.1 ms)", "(at least 60 s)", "of its fastest (",
             "the calibration's fastest", "The rounds had to end within", "The plan takes",
             "It takes ", "rounds, and leaves", "in rounds 1 to the most", " rounds;",
             "As fixed it planned", " rounds and kept ")

    @staticmethod
    def slower(run, times):
        """An attempt as if each timed line took times as long: its printed
        milliseconds, and its clock readings where it has them, the end
        moved and the printed count kept theirs."""
        brackets = run.get("brackets")
        if not brackets:
            return {**run, "ms": run["ms"] and [ms * times for ms in run["ms"]]}
        moved, printed = [], []
        for bracket, ms in zip(brackets, run["ms"]):
            if bracket and bracket.get("end_clock_ns") is not None:
                start = bracket["start_clock_ns"]
                end = start + (bracket["end_clock_ns"] - start) * times
                bracket = {**bracket, "end_clock_ns": end}
                ms = end // 1_000_000 - start // 1_000_000
            moved.append(bracket)
            printed.append(ms)
        return {**run, "brackets": moved, "ms": printed}

    @classmethod
    def ended_sooner(cls, found, times):
        kept = found.rounds - 2
        runs = [{**cls.slower(run, times), "seconds": run["seconds"] and run["seconds"] * 1.25}
                for run in found.runs if run["round"] <= kept]
        state = {**found.machine_state, "rounds": [each for each in
                                                   found.machine_state.get("rounds", ())
                                                   if each["round"] <= kept]}
        settings = found.settings and replace(found.settings, refixes=tuple(
            fix for fix in found.settings.refixes if fix.after_round <= kept))
        return replace(found, runs=tuple(runs), rounds=kept, date="2026-11-30",
                       seed=found.seed + 1, duration_s=found.duration_s * 0.8,
                       machine_state=state, settings=settings,
                       floor_runs=tuple(run for run in found.floor_runs if run["round"] <= kept))

    @staticmethod
    def sentences(derived):
        pages = {**document.pages(derived, NO_CHARTS), "README": lesson.block(derived),
                 "lesson": lesson.handout(derived)}
        return {name: {part.strip() for part in re.split(r"(?<=[.;:])\s+|\n", text)}
                for name, text in pages.items()}

    def test_a_changed_record_leaves_no_sentence_of_the_old_one(self):
        # every timed line twice as long (the brackets' fixed work as it ran)
        fixture = record.from_json((FIXTURE / "measurements.json").read_text())
        for name, before, found, times in (
                ("the fixture", analysis.derive(fixture), fixture, 2),
                ("the committed record", committed(), committed_record(), 2)):
            old = self.sentences(before)
            new = self.sentences(analysis.derive(self.ended_sooner(found, times),
                                                 rules=FEW_DRAWS))
            for page, text in new.items():
                stale = sorted(sentence for sentence in text & old.get(page, set())
                               if self.FIGURE.search(sentence)
                               and not any(rule in sentence for rule in self.RULES))
                with self.subTest(record=name, page=page):
                    self.assertEqual(stale, [])


class BadInput(unittest.TestCase):
    """Bad files and options end in one line on standard error that names
    the file or the option, and status 2, before anything is built or
    written."""

    def test_each_bad_input_ends_in_one_line_and_status_2(self):
        folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, folder)
        whole = (FIXTURE / "measurements.json").read_text()
        files = {"truncated.json": whole[:len(whole) // 2], "not-json.json": "capacity: 0\n",
                 "version-99.json": json.dumps({"version": 99, "record": {}}),
                 "no-record.json": json.dumps({"version": 4, "derived": None}),
                 "a-list.json": "[]"}
        for name, text in files.items():
            (folder / name).write_text(text)
        out = folder / "out"
        cases = {  # arguments: what the line must name
            "a missing file": (["--from", str(folder / "missing.json")], "missing.json"),
            "a truncated file": (["--from", str(folder / "truncated.json")], "truncated.json"),
            "a file that is not JSON": (["--from", str(folder / "not-json.json")],
                                        "not-json.json"),
            "a version it does not read": (["--from", str(folder / "version-99.json")],
                                           "version 99"),
            "a file without its record": (["--from", str(folder / "no-record.json")],
                                          "without its record"),
            "JSON that holds no record": (["--from", str(folder / "a-list.json")],
                                          "a-list.json"),
            "a truncated earlier record": (["--from", str(FIXTURE / "measurements.json"),
                                            "--against", str(folder / "truncated.json")],
                                           "--against"),
            "negative rounds": (["--runs", "-3", "--quick"], "--runs -3"),
            "no rounds": (["--runs", "0"], "--runs 0"),
            "no minutes": (["--minutes", "0"], "--minutes 0"),
            "an unknown configuration": (["--configs", "release,o9"], "o9"),
        }
        for name, (arguments, named) in cases.items():
            with self.subTest(name):
                ran = subprocess.run([sys.executable, str(ROOT / "tools" / "report.py"),
                                      *arguments, "--out", str(out)],
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(ran.returncode, 2, ran.stderr)
                self.assertEqual(len(ran.stderr.splitlines()), 1, ran.stderr)
                self.assertIn(named, ran.stderr)
                self.assertNotIn("Traceback", ran.stderr)
                self.assertFalse(out.exists(), "nothing is written")


class Interruption(unittest.TestCase):
    def test_ctrl_c_ends_in_one_line_and_leaves_no_lesson(self):
        folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, folder)

        def stopped(*_args, **_kwargs):
            progress.progress("[round 2 of 15] release loopbench +16")
            raise KeyboardInterrupt
        argv = ["tools/report.py", "--lesson", "--out", str(folder)]
        with mock.patch.object(main, "measured", stopped), \
                mock.patch.object(main, "fits_in_memory", lambda: None), \
                mock.patch.object(sys, "argv", argv), \
                contextlib.redirect_stderr(io.StringIO()) as said:
            with self.assertRaises(SystemExit) as ended:
                main.main()
        self.assertEqual(ended.exception.code, 130)
        self.assertEqual(said.getvalue().strip().splitlines()[-1],
                         "tools/report.py: interrupted while round 2 of 15: release loopbench "
                         "+16; nothing was written")
        self.assertEqual(list(folder.iterdir()), [])


class Planning(unittest.TestCase):
    MEASURING = POLICY.measuring
    STEPS = configurations.steps_within(configurations.NAMES)

    def test_a_rounds_attempts_and_a_layouts_figures_by_hand(self):
        # attempts: one, then one more after each attempt that left an asked
        # line disturbed, up to four: at 1/2, 1 + 1/2 + 1/4 + 1/8; two lines
        # at 1/2: 1 + (1 - 1/4) + (1 - 9/16) + (1 - 49/64).
        for chances, attempts in (((), 1.0), ((1.0,), 1.0), ((0.5,), 1.875),
                                  ((0.5, 0.5), 1 + 0.75 + 0.4375 + 0.234375)):
            with self.subTest(chances=chances):
                self.assertAlmostEqual(planning.attempts_per_round(chances, 4), attempts)
        # 8 layouts at a spread of 5%, within ±5% (log 1.05 = 0.0488): 3 a
        # layout give t(0.975, 14) 2.145 * 0.05 * sqrt(7/24) = 0.0579, too
        # wide; 4 give t(0.975, 21) 2.080 * 0.05 * sqrt(7/32) = 0.0486. At
        # 10%, 14 give 1.986 * 0.1 * sqrt(7/112) = 0.0497, 15 give 0.0479.
        self.assertEqual(planning.figures_per_layout(8, 0.05, 0.05), 4)
        self.assertEqual(planning.figures_per_layout(8, 0.10, 0.05), 15)

    def committed_binaries(self):
        found = committed_record()
        layouts = {name: len(found.layouts[name]["code_offsets"]) for name in found.layouts}

        def per_round(name, program):
            if name not in configurations.EVERY_LAYOUT:
                return 1
            return layouts[name] if program == "loopbench" else self.MEASURING.vecdemo_layouts
        warm_up = [run for run in found.runs if run["round"] == 0]
        return planning.binaries_from(warm_up, found.labels, per_round, rules=self.MEASURING)

    def test_the_plan_on_the_committed_records_costs(self):
        # The warm-up's costs of 2026-12-25 with the policy's chances: every
        # kept question's builds share the rounds that give it its figures,
        # the plan fits its time, and less time gives way to more lines.
        binaries = self.committed_binaries()
        given_way = {}
        for minutes in (600, 48, 20):
            with self.subTest(minutes=minutes):
                found = planning.plan(binaries, self.STEPS, 60 * minutes, self.MEASURING,
                                      RULES.goal_share, floors_s=12)
                self.assertLessEqual(found.planned_s, 60 * minutes)
                rounds = found.rounds
                for question in (q for q in found.questions if q.kept):
                    shared = min(rounds[(name, question.program)]
                                 for name in question.configurations)
                    self.assertGreaterEqual(shared * question.chance, question.wanted, question)
                given_way[minutes] = sum(not q.kept for q in found.questions)
                self.assertGreaterEqual(min(rounds.values()), self.MEASURING.least_rounds)
        self.assertEqual(given_way[600], 0)
        self.assertLess(given_way[48], given_way[20])
        self.assertEqual({b.layouts for b in binaries if b.configuration == "release"}, {8, 2})

    def test_what_a_plan_should_decide_drawn_from_figures(self):
        # One step of four lines, six rounds at a sure chance: x2 at a 2%
        # spread is decided slower in every draw; x1.00 at 1% is the same;
        # x1.05 at 30% cannot be told; at a chance of 0.3 the x2 line gets
        # under 3 units in a good share of draws. The lines' units as a
        # record gives them: their mean logs, no every-layout effects, and
        # one build running 8 layouts in turn.
        noise = random.Random(4)
        logs = {place: ([noise.gauss(mean, spread) for _ in range(8)], (), 8)
                for place, (mean, spread)
                in enumerate([(log(2), 0.02), (log(2), 0.02), (0.0, 0.01), (log(1.05), 0.3)])}
        binaries = tuple(planning.Binary(name, "loopbench", 1.0, 1, (1,) * 4, (1,) * 4,
                                         rounds=6, round_s=1.0) for name in ("a", "b"))

        def drawn(chance):
            questions = tuple(planning.Question(planning.STEP, ("a", "b"), "loopbench", place,
                                                6, chance=chance, rounds=6,
                                                rest_chance=chance) for place in range(4))
            made = planning.Plan(seconds=60, binaries=binaries, questions=questions,
                                 planned_s=12, rest_rounds=0, floors_s=0,
                                 chances=planning.MEASURED, repeats=3)
            return planning.expected(made, {("a", "b", "loopbench", p): logs[p] for p in logs},
                                     {}, RULES, RULES.goal_share, draws=200)
        sure, unsure = drawn(1.0), drawn(0.3)
        self.assertEqual((sure.steps, sure.large), (4, 2))
        self.assertEqual(sure.steps_decided[:2], (3, 3))  # the median, the 10th percentile
        self.assertEqual(sure.large_decided, (2, 2, 2))
        self.assertLess(unsure.steps_decided[1], 3)
        # Eight layouts in turn: 16 sure rounds give 8 units, no more, so
        # rounds past the cycle add nothing the 8 did not.
        question = planning.Question(planning.STEP, ("a", "b"), "loopbench", 0, 6, chance=1.0,
                                     rounds=16, rest_chance=1.0)
        longer = planning.Plan(seconds=60, binaries=tuple(replace(b, rounds=16) for b in binaries),
                               questions=(question,), planned_s=12, rest_rounds=0, floors_s=0,
                               chances=planning.MEASURED, repeats=3)
        units = planning.units_drawn(question, longer, 8, np.random.default_rng(1), 50)
        self.assertEqual(set(units), {8})
        self.assertEqual(set(planning.units_drawn(question, longer, 0, np.random.default_rng(1),
                                                  50)), {16})

    def test_a_record_shows_the_plan_its_costs_give(self):
        # The committed record followed a plan: the page shows that plan. The
        # run it replaced was measured before plans: its page shows the plan
        # its costs and clean shares give within its rounds' time.
        found = committed_record()
        view = committed().plan
        self.assertTrue(view.followed)
        self.assertEqual(view.plan, found.settings.plan)
        earlier = record.from_json((COMMITTED.parent / "earlier" /
                                    "report-63668ba-2026-12-25-family25.json").read_text())
        self.assertIsNone(earlier.settings.plan)
        view = analysis.derive(earlier).plan
        self.assertFalse(view.followed)
        self.assertEqual(view.plan.chances, planning.MEASURED)
        self.assertLessEqual(view.plan.planned_s, view.plan.seconds)
        self.assertEqual(view.expected.steps, sum(q.kind == planning.STEP
                                                  for q in view.plan.questions))


    def test_a_refixed_plan_counts_what_each_question_has(self):
        # release over debug, 7 loopbench lines, an attempt of 1 s that is
        # always clean: a round gives each line its pair, so a question that
        # had h of its 6 pairs after d rounds wants rounds to d + 6 - h, and
        # every build at least 3. Where the time left cannot hold them the
        # lines give way, and the builds run their least rounds.
        binaries = [planning.Binary(name, "loopbench", 1.0, 1, (0.5,) * 7, (1.0,) * 7)
                    for name in ("release", "debug")]
        steps = [("release", "debug", "-O2")]

        def had(figures):
            return {(planning.STEP, ("release", "debug"), "loopbench", place): count
                    for place, count in enumerate(figures)}
        for done, figures, seconds, rounds, kept, ahead_s, rest in (
                (0, [0] * 7, 100, 6, 7, 12, 44),
                (2, [2] * 7, 100, 6, 7, 8, 46),      # 4 rounds ahead of 2 builds
                (2, [0] + [6] * 6, 100, 8, 7, 12, 44),  # the one line short of all 6
                (2, [6] * 7, 100, 3, 7, 2, 49),      # all had: the least rounds
                (5, [6] * 7, 100, 5, 7, 0, 50),      # and past them
                (2, [2] * 7, 5, 3, 0, 2, 1)):        # 8 s do not fit 5: all give way
            with self.subTest(done=done, figures=figures, seconds=seconds):
                found = planning.plan(binaries, steps, seconds, self.MEASURING,
                                      RULES.goal_share, had=had(figures), done=done)
                self.assertEqual(set(found.rounds.values()), {rounds})
                self.assertEqual((found.kept, found.rest_rounds, found.after_round),
                                 (kept, rest, done))
                self.assertAlmostEqual(found.planned_s, ahead_s)
                self.assertEqual([q.had for q in found.questions], figures)
                self.assertEqual(found.in_rest(rounds), False)
                self.assertEqual(found.in_rest(rounds + 1), True)

    def test_the_chances_learned_from_the_hour(self):
        # Lines of 0.5 s and 20 s, which the policy gives 0.64 and 0.29.
        # Nothing judged: the policy's. An hour as the policy expects: its
        # chances. A calm hour, every attempt clean: every line above the
        # policy's, those not judged yet too, and nearer 1 the more rounds
        # saw it. A line disturbed in a calm hour: below the lines beside it.
        binaries = planning.binaries_from(
            [{"configuration": "release", "program": "vecdemo", "failed": None,
              "seconds": 41.0, "ms": [500.0, 20000.0, 20000.0]}],
            {"vecdemo": ["a", "b", "c"]}, lambda name, program: 1, rules=self.MEASURING)
        policy = binaries[0].clean
        self.assertAlmostEqual(policy[0], 0.65 * exp(-0.02))
        weight = self.MEASURING.line_weight

        def chances(counts):
            return planning.learned(binaries, {("release", "vecdemo"): counts}, weight)[0].clean
        self.assertEqual(chances([(0, 0)] * 3), policy)
        expected = [(round(100 * p), 100) for p in policy]
        for found, wanted in zip(chances(expected), policy):
            self.assertAlmostEqual(found, wanted, delta=0.01)
        one_round, ten = chances([(1, 1), (1, 1), (0, 0)]), chances([(10, 10), (10, 10), (0, 0)])
        for before, after, line in zip(policy, one_round, ten):
            self.assertLess(before, after)
            self.assertLess(after, line)
        self.assertGreater(ten[2], 0.9, "a line not judged yet takes the hour's curve")
        self.assertLess(chances([(10, 10), (0, 10), (10, 10)])[1],
                        chances([(10, 10), (10, 10), (0, 10)])[1])

    def test_a_refix_beside_what_the_run_decided(self):
        # The full run of 2027-01-03 on family 25, which followed its plan as
        # fixed, replayed through the live re-fix after its first round and
        # after its last but one: the plan as fixed expected 72 of 84 step
        # lines; the re-fix, from the hour the first round showed (96% of
        # lines clean, repeats rare), expects nearer what the run decided.
        # The page shows each fix and, beside them, the run's own verdicts,
        # the same counts as the steps' tallies give.
        found = record.from_json(AS_FIXED.read_text())
        fixes = replayed(found, (1, 15))
        self.assertEqual([fix.after_round for fix in fixes], [1, 15])
        self.assertTrue(all(fix.chances == planning.LEARNED for fix in fixes))
        first = fixes[0]
        self.assertGreater(first.kept, found.settings.plan.kept)
        self.assertLessEqual(first.planned_s, first.seconds)
        refixed = replace(found, settings=replace(found.settings, refixes=tuple(fixes)))
        derived = analysis.derive(refixed, rules=FEW_DRAWS)
        view, done = derived.plan, derived.plan.outcome
        tallies = [tally for step in derived.steps for tally in step.tally.values() if tally]
        self.assertEqual(done.steps_decided,
                         sum(t.faster + t.slower + t.same for t in tallies))
        self.assertEqual(done.steps, sum(len(step.lines) for step in derived.steps))
        self.assertEqual(done.layouts_within, sum(goal.effect_met for goal in derived.goals))
        as_fixed, as_refixed = (found.steps_decided[0]
                                for found in (view.expected, view.refixes[0].expected))
        self.assertLess(abs(as_refixed - done.steps_decided), abs(as_fixed - done.steps_decided))
        page = document.pages(derived, NO_CHARTS)["plan.md"]
        rows = {line.split(" | ")[0].strip("| "): [cell.strip() for cell in line.split("|")[2:-1]]
                for line in page.splitlines() if line.startswith("| after round ")
                or line.startswith("| as fixed after") or line.startswith("| what the run")}
        self.assertEqual(list(rows), ["as fixed after the warm-up", "after round 1",
                                      "after round 15", "what the run decided"])
        self.assertEqual(rows["what the run decided"][5:],
                         [f"{done.steps_decided} of {done.steps}",
                          f"{done.large_decided} of {done.large}",
                          f"{done.layouts_within} of {done.layout_lines}",
                          f"{done.control_decided} of {done.control_lines}"])
        self.assertTrue(rows["after round 1"][5].startswith(f"{as_refixed:.0f} of "))
        self.assertIn(f"the run decided {done.steps_decided} of {done.steps}",
                      document.report(derived, NO_CHARTS))
        # The record keeps its re-fixes, and the derived part reads back.
        text = measurements.to_json(refixed, derived)
        self.assertEqual(record.from_json(text).settings, refixed.settings)
        self.assertEqual(measurements.derived_from_json(text), derived)


class StandInHour:
    """The programs of debug, release and release-aligned on a stand-in
    host: each attempt moves a clock by what its lines take (1 s a line in
    debug, 0.25 s elsewhere, and 0.1 s to start), and each line's brackets
    show it clean with the hour's chance, else slowed ×3."""
    NAMES = ("debug", "release", "release-aligned")
    FAST = 400_000

    def __init__(self, clean, seed=1):
        self.now, self.clean, self.draw = 0.0, clean, random.Random(seed)
        self.offsets = {name: [16 * k for k in range(
            4 if name in configurations.EVERY_LAYOUT else 2)] for name in self.NAMES}

    def run_program(self, binary, environment_bytes, core=None, brackets=None):
        name, program = binary.parent.parent.name, binary.name
        lines = [line for line in timed_lines.TIMED_LINES if line.program == program]
        each = 1.0 if name == "debug" else 0.25
        self.now += each * len(lines) + 0.1

        def bracket(kernel_ns):
            return {"start_kernel_ns": (kernel_ns,) * 3, "end_kernel_ns": (kernel_ns,) * 3,
                    "run_delay_ns": 0, "involuntary_switches": 0, "start_cpu": core,
                    "end_cpu": core}
        return {"ms": [1000 * each] * len(lines),
                "labels": [(line.label, 1000 * each) for line in lines],
                "stack_start": 4096, "aslr": False, "core": core, "unpinned": None,
                "brackets": [bracket(self.FAST if self.draw.random() < self.clean
                                     else 3 * self.FAST) for _ in lines],
                "others_busy": 0.0, "failed": None}

    def measure(self, deadline):
        """A planned run within deadline seconds of the clock's start."""
        layouts = {name: {offset: Path("/stand-in") / name / str(offset) for offset in offsets}
                   for name, offsets in self.offsets.items()}
        addresses = {(name, offset, program): 4096 for name, offsets in self.offsets.items()
                     for offset in offsets for program in timed_lines.PROGRAMS}
        clock = mock.Mock(monotonic=lambda: self.now)
        with mock.patch.object(measuring, "run_program", self.run_program), \
                mock.patch.object(measuring, "time", clock), \
                mock.patch.object(live_plan, "time", clock), \
                contextlib.redirect_stderr(io.StringIO()):
            runs, labels, _, _, settings = measuring.measure(
                layouts, addresses, rounds=POLICY.measuring.most_rounds, seed=1,
                brackets="libstand-in.so", cores=[0], since=0.0, deadline=deadline,
                steps=configurations.steps_within(self.NAMES))
        return runs, labels, settings


def figures_by(runs, verdicts, question, last_round, offsets):
    """A question's clean figures in rounds 1 to last_round, from the
    attempts' verdicts: a step's rounds in which both builds' line had a
    clean attempt, a build's fewest rounds with one in a layout."""
    clean = {}
    for run, verdict in zip(runs, verdicts):
        if configurations.WARM_UP_ROUNDS <= run["round"] <= last_round \
                and run["program"] == question.program and verdict.clean[question.place]:
            clean.setdefault((run["configuration"], run["layout"]["code_offset"]),
                             set()).add(run["round"])
    if question.kind == planning.STEP:
        first, second = ({r for (name, _), rounds in clean.items() if name == build for r in rounds}
                         for build in question.configurations)
        return len(first & second)
    name = question.configurations[0]
    return min(len(clean.get((name, offset), ())) for offset in offsets[name])


def replayed(found, rounds):
    """The re-fixes the live plan makes after these counted rounds of a
    record: its attempts up to each, judged as the analysis judges them,
    at the clock where the round ended."""
    verdicts, _ = host_study.classify(found.runs, found.labels, found.settings, RULES.host)
    offsets = {name: list(found.layouts[name]["code_offsets"]) for name in found.layouts}
    steps = configurations.steps_within([c["name"] for c in found.configurations])
    fixes = []
    for done in rounds:
        state = measuring.Run(order=[], core=0, layouts=offsets, plan=found.settings.plan,
                              fixes=[found.settings.plan], labels=dict(found.labels))
        for run, verdict in zip(found.runs, verdicts):
            if run["round"] > done:
                continue
            state.runs.append(run)
            if run["round"] >= configurations.WARM_UP_ROUNDS:
                live_plan.note_verdict(state, run, verdict)
        ended = max(run["started_s"] + run["seconds"] for run in state.runs)
        with mock.patch.object(live_plan, "time", mock.Mock(monotonic=lambda: ended)), \
                contextlib.redirect_stderr(io.StringIO()):
            live_plan.refix(state, offsets, steps, found.settings, 0.0, RULES.goal_share, done)
        fixes.append(state.plan)
    return fixes


class Interleaving(unittest.TestCase):
    LAYOUTS = {"debug": [0, 16, 32], "release": [0, 16, 32], "o0": [0, 16, 32]}

    def test_every_round_a_fresh_order_repeated_by_its_seed(self):
        order = measuring.schedule(self.LAYOUTS, rounds=9, seed=7)
        self.assertEqual(order, measuring.schedule(self.LAYOUTS, rounds=9, seed=7))
        self.assertNotEqual(order, measuring.schedule(self.LAYOUTS, rounds=9, seed=8))
        rounds = [[r for r in order if r["round"] == n] for n in range(10)]
        for n, runs_of_round in enumerate(rounds):  # round 0 is the warm-up
            with self.subTest(round=n):
                ran = sorted((r["configuration"], r["program"], r["code_offset"])
                             for r in runs_of_round)
                # release: loopbench in each layout, vecdemo in two; the others
                # one layout
                self.assertEqual(sorted(o for c, p, o in ran if (c, p) == ("release", "loopbench")),
                                 [0, 16, 32])
                self.assertEqual(len({o for c, p, o in ran if (c, p) == ("release", "vecdemo")}),
                                 POLICY.measuring.vecdemo_layouts)
                # program by program, the builds in the ladder's order either way
                blocks_run = [k for k, _ in itertools.groupby(
                    (r["program"], r["configuration"]) for r in runs_of_round)]
                self.assertEqual(len({p for p, _ in blocks_run}), 2)
                for program in ("loopbench", "vecdemo"):
                    names = [c for p, c in blocks_run if p == program]
                    self.assertIn(names, (["o0", "debug", "release"], ["release", "debug", "o0"]))
                for name in ("debug", "o0"):
                    self.assertEqual(len({o for c, _, o in ran if c == name}), 1)
                    self.assertEqual(sorted(p for c, p, _ in ran if c == name),
                                     ["loopbench", "vecdemo"])
                self.assertEqual([r["position"] for r in runs_of_round],
                                 list(range(1, len(runs_of_round) + 1)))
                self.assertTrue(all(0 <= r["environment_bytes"] <= 4096 for r in runs_of_round))
                for program in ("loopbench", "vecdemo"):  # release's layouts back to back
                    places = [r["position"] for r in runs_of_round
                              if (r["configuration"], r["program"]) == ("release", program)]
                    self.assertEqual(places, list(range(places[0], places[0] + len(places))))
        orders = {tuple((r["configuration"], r["program"], r["code_offset"]) for r in runs)
                  for runs in rounds}
        self.assertGreater(len(orders), 1, "the order changes")
        layout_orders = {tuple(r["code_offset"] for r in runs if r["configuration"] == "release")
                         for runs in rounds}
        self.assertGreater(len(layout_orders), 1, "the layouts' order within a block changes")
        vecdemo_layouts = {r["code_offset"] for runs in rounds[1:4] for r in runs
                           if (r["configuration"], r["program"]) == ("release", "vecdemo")}
        self.assertEqual(vecdemo_layouts, {0, 16, 32}, "vecdemo's layouts in turn")
        # In 8 layouts, two a round, the rounds join every layout into one
        # design: taken two by two, rounds 4 apart ran the same pair, and
        # the rounds of one pair shared none with another's.
        eight = [16 * k for k in range(8)]
        runs = measuring.schedule(dict(self.LAYOUTS, release=eight), rounds=16, seed=7)
        mask = tuple(tuple(any(r["round"] == n and r["code_offset"] == offset
                               and (r["configuration"], r["program"]) == ("release", "vecdemo")
                               for r in runs) for offset in eight) for n in range(1, 17))
        self.assertEqual(additive.parts(mask, tuple(range(8))), [set(range(8))])
        for name in ("debug", "o0"):  # one layout a round, every one in turn
            taken = [next(r["code_offset"] for r in runs if r["configuration"] == name)
                     for runs in rounds[1:4]]
            self.assertEqual(sorted(taken), [0, 16, 32], name)
        self.assertGreater(len({r["environment_bytes"] for r in order}), 1)

    def test_the_floors_run_once_a_counted_round_at_a_drawn_place(self):
        order = measuring.schedule(self.LAYOUTS, rounds=9, seed=7, floors=True)
        floors = [run for run in order if run["configuration"] == "floors"]
        self.assertEqual([run["round"] for run in floors], list(range(1, 10)))
        self.assertGreater(len({run["position"] for run in floors}), 1)
        without = measuring.schedule(self.LAYOUTS, rounds=9, seed=7)
        self.assertEqual(len(order) - len(floors), len(without))

    @unittest.skipUnless(sys.platform.startswith("linux"),
                         "the report measures on Linux: personality(2) and /proc")
    def test_measuring_runs_the_schedule_as_it_says(self):
        # Stand-ins print one timed line each, then more than a pipe holds,
        # so that each is still running when its stack's start is read; the
        # benchmark's prints its floors' medians. Every run is recorded with
        # its layout, its stack's start and address randomisation off; the
        # floors once a counted round.
        folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, folder)
        floors = {"benchmarks": [{"run_name": f"{case}/real_time", "aggregate_name": "median",
                                  "real_time": 1.0, "time_unit": "ms", "items_per_second": 1e9,
                                  "bytes_per_second": 1.6e10}
                                 for case in ("stream_scale", "scale_scalar/large")]}
        scripts = {"vecdemo": "echo 'push_back - first run   :   elapsed = 7 ms '",
                   "loopbench": "echo 'copy_vec preparation  :   elapsed = 3 ms '",
                   "vector_bench": f"echo '{json.dumps(floors)}'"}
        for name, line in scripts.items():
            filler = "" if name == "vector_bench" else "yes filler | head -c 200000\n"
            (folder / name).write_text(f"#!/bin/sh\n{line}\n{filler}")
            (folder / name).chmod(0o755)
        layouts = {"release": {0: folder, 16: folder}, "debug": {0: folder, 16: folder}}
        addresses = {(name, offset, program): 4096 + offset for name in layouts
                     for offset in (0, 16) for program in ("vecdemo", "loopbench")}
        with contextlib.redirect_stderr(io.StringIO()):  # its progress lines
            runs, labels, floor_runs, loads, _ = measuring.measure(
                layouts, addresses, rounds=2, seed=3, bench=folder / "vector_bench")
        self.assertEqual(labels, {"vecdemo": ["push_back - first run"],
                                  "loopbench": ["copy_vec preparation"]})
        # release: both layouts, both programs; debug: one layout; three rounds
        self.assertEqual(len(runs), 3 * (4 + 2))
        self.assertEqual([run["round"] for run in floor_runs], [1, 2])
        self.assertEqual(set(floor_runs[0]["cases"]), {"stream_scale", "scale_scalar/large"})
        self.assertEqual([load["round"] for load in loads], [0, 1, 2])
        for run in runs:
            self.assertFalse(run["aslr"])
            self.assertGreater(run["layout"]["stack_start"], 0)
            self.assertEqual(run["ms"], [7.0] if run["program"] == "vecdemo" else [3.0])
            self.assertEqual(run["layout"]["main_address"], 4096 + run["layout"]["code_offset"])
        # With steps, a plan fixed after the warm-up: the rounds it gives (a
        # stand-in's lines are never judged, so none gets its figures and
        # each binary runs its planned rounds, then the rest, to the most
        # rounds); a deadline already past gives every block way.
        steps = [("release", "debug", "the whole debug configuration against -O2")]
        for deadline, counted in ((3600, 3), (0.001, 0), (-1, 0)):
            with self.subTest(deadline=deadline), contextlib.redirect_stderr(io.StringIO()):
                runs, _, floor_runs, _, settings = measuring.measure(
                    layouts, addresses, rounds=3, seed=3, bench=folder / "vector_bench",
                    steps=steps, deadline=deadline)
                self.assertEqual(max((run["round"] for run in runs), default=0), counted)
                if deadline < 0:  # no time even for the warm-up: nothing runs, or is planned
                    self.assertEqual((runs, settings.plan), ([], None))
                elif counted:
                    self.assertEqual({b.key for b in settings.plan.binaries},
                                     {(n, p) for n in layouts for p in ("vecdemo", "loopbench")})
                else:
                    self.assertGreater(settings.blocks_cut, 0)
                self.assertEqual(settings_from_json(asdict(settings)), settings)
                self.assertEqual([run["round"] for run in floor_runs], list(range(1, counted + 1)))

    def test_a_planned_round_runs_the_builds_its_questions_still_need(self):
        # Round 1 of 3 planned: o0 and debug share a step whose line has its
        # 6 pairs already, release one still short; o0-checks has no kept
        # question and runs its planned rounds all the same; in round 4, the
        # rest, every build runs. Once no build is needed (o0-checks planned
        # for none, every question met), the rest begins.
        def binary(name, rounds):
            return planning.Binary(name, "loopbench", 1.0, 1, (1.0,), (0.9,), rounds=rounds,
                                   round_s=1.0)
        made = planning.Plan(
            seconds=60, binaries=tuple(binary(name, 3) for name in
                                       ("o0", "o0-checks", "debug", "release")),
            questions=(planning.Question(planning.STEP, ("debug", "o0"), "loopbench", 0, 6),
                       planning.Question(planning.STEP, ("release", "debug"), "loopbench", 0,
                                         6, kept=False),
                       planning.Question(planning.LAYOUTS, ("release",), "loopbench", 0, 2)),
            planned_s=12, rest_rounds=1, floors_s=0, chances=planning.EXPECTED, repeats=3)
        offsets = {name: [0] for name in ("o0", "o0-checks", "debug", "release")}

        def ran(clean, last_round):
            state = measuring.Run(order=[{"round": last_round}], core=0, runs=[{}], plan=made,
                                  clean=clean, layouts=offsets)
            keys = measuring.binaries_of(offsets)
            return ({name for name, _ in live_plan.chosen(state, keys, last_round + 1)},
                    state.rest_from)
        paired = {("debug", "loopbench", 0, 0): set(range(1, 7)),
                  ("o0", "loopbench", 0, 0): set(range(1, 7))}
        self.assertEqual(ran(paired, 0), ({"o0-checks", "release"}, None))
        self.assertEqual(ran(paired, 3), ({"o0", "o0-checks", "debug", "release"}, None))
        met = {**paired, ("release", "loopbench", 0, 0): {1, 2}}
        made = replace(made, binaries=tuple(  # o0-checks planned for no round
            replace(b, rounds=0 if b.configuration == "o0-checks" else 3) for b in made.binaries))
        self.assertEqual(ran(met, 1), ({"o0", "o0-checks", "debug", "release"}, 2))

    def test_the_plan_follows_the_hour_it_finds(self):
        # debug, release and release-aligned (4 layouts) on stand-in hours
        # far calmer (0.99 of lines clean) and far busier (0.3) than the
        # policy's chances (0.63 for these short lines). Each counted round
        # but the last re-fixes the plan, counting the figures each question
        # had, as the analysis judges the record; its chances move from the
        # policy's to the hour's. The calm hour's re-fixes take back the
        # lines that the plan as fixed gave way, and the run gives them their
        # figures; the busy hour's give way to lines that the plan as fixed
        # kept. Every re-fix's rounds ahead fit the time it had left.
        for clean, minutes in ((0.99, 5), (0.3, 10)):
            with self.subTest(clean=clean):
                hour = StandInHour(clean)
                runs, labels, settings = hour.measure(60 * minutes)
                fixed, refixes = settings.plan, settings.refixes
                last_round = max(run["round"] for run in runs)
                # (a round the deadline then left no block of ran nothing)
                self.assertIn([fix.after_round for fix in refixes],
                              (list(range(1, last_round)), list(range(1, last_round + 1))))
                verdicts, _ = host_study.classify(runs, labels, settings, RULES.host)
                for fix in refixes:  # re-fixed where its round's last attempt ended
                    ended = max(run["started_s"] + run["seconds"] for run in runs
                                if run["round"] <= fix.after_round)
                    self.assertAlmostEqual(fix.seconds, 60 * minutes - ended, places=2)
                    self.assertLessEqual(fix.planned_s, fix.seconds)
                    self.assertEqual([q.had for q in fix.questions],
                                     [figures_by(runs, verdicts, q, fix.after_round, hour.offsets)
                                      for q in fix.questions], fix.after_round)
                policy = {b.key: b.clean for b in fixed.binaries}
                for binary in refixes[-1].binaries:
                    for before, after in zip(policy[binary.key], binary.clean):
                        self.assertLess(abs(after - clean), abs(before - clean), binary.key)
                met = sum(figures_by(runs, verdicts, q, last_round, hour.offsets) >= q.wanted
                          for q in fixed.questions)
                if clean > 0.5:
                    self.assertLess(fixed.kept, len(fixed.questions))
                    self.assertEqual(refixes[0].kept, len(fixed.questions))
                    self.assertGreater(met, fixed.kept)
                else:
                    self.assertEqual(fixed.kept, len(fixed.questions))
                    self.assertLess(refixes[-1].kept, fixed.kept)
                self.assertEqual(settings_from_json(asdict(settings)), settings)

    def test_the_report_finds_the_repository_it_builds(self):
        # The report builds presets and reads the test tree's peak memory
        # from the root it derives from its own place in the package.
        self.assertEqual(building.ROOT, ROOT)
        self.assertTrue((building.ROOT / "tests" / "peak_mib.json").exists())

    def test_code_offsets(self):
        offsets = building.code_offsets(8, seed=7)
        self.assertEqual(offsets, building.code_offsets(8, seed=7))
        self.assertEqual(len(set(offsets)), 8)
        self.assertTrue(all(offset % 16 == 0 and 0 <= offset < 4096 for offset in offsets))
        self.assertEqual(sorted(offset % 64 for offset in offsets), [0, 0, 16, 16, 32, 32, 48, 48])


if __name__ == "__main__":
    unittest.main()


PACKAGE = ROOT / "tools" / "vector_report"


def source_of(module):
    """A module of the package by its dotted name ("document.host"), or a
    package of it by its own ("document")."""
    path = PACKAGE.joinpath(*module.split("."))
    return path / "__init__.py" if path.is_dir() else path.with_suffix(".py")


def modules_of(module):
    """A module, or a package and every module in it, by dotted name."""
    path = PACKAGE.joinpath(*module.split("."))
    if not path.is_dir():
        return [module]
    return [module] + [f"{module}.{found.stem}" for found in sorted(path.glob("*.py"))
                       if found.stem != "__init__"]


def imports_of(module):
    """The package's modules and the outside ones that a module imports, the
    package's by dotted name."""
    inside, outside = set(), set()
    package = module if source_of(module).name == "__init__.py" else module.rpartition(".")[0]
    for node in ast.walk(ast.parse(source_of(module).read_text())):
        if isinstance(node, ast.ImportFrom) and node.level:
            base = ".".join(package.split(".")[:len(package.split(".")) - node.level + 1]
                            if package else [])
            prefix = f"{base}." if base else ""
            inside |= ({prefix + node.module} if node.module
                       else {prefix + alias.name for alias in node.names})
        elif isinstance(node, ast.ImportFrom):
            outside.add(node.module.split(".")[0])
        elif isinstance(node, ast.Import):
            outside |= {alias.name.split(".")[0] for alias in node.names}
    return inside, outside


class Layers(unittest.TestCase):
    """The writers take what analysis derived and nothing else: they import
    only the formatting helpers, the tables of names and the derived types,
    none of which reaches the record, and no function of theirs takes one;
    neither they nor the analysis reach a module that starts a process or
    reads a binary."""
    WRITERS = ("pages.document", "pages.lesson", "pages.charts")
    WRITERS_MAY_IMPORT = {"pages.cells", "pages.verdict_words", "pages.render", "pages.words",
                          "base.configurations", "base.timed_lines", "analysis.derived", "base.verdicts", "pages"}
    MEASURING = {"subprocess", "capstone", "elftools", "ctypes"}

    def reached(self, module):
        seen, todo = set(), [module]
        while todo:
            name = todo.pop()
            if name not in seen:
                seen.add(name)
                todo += imports_of(name)[0]
        return seen

    def test_writers_import_only_helpers_and_tables(self):
        for writer in self.WRITERS:
            own = set(modules_of(writer))
            for module in own:
                with self.subTest(module):
                    self.assertLessEqual(imports_of(module)[0], self.WRITERS_MAY_IMPORT | own)
                    self.assertNotIn("record.record", self.reached(module))
                    tree = ast.parse(source_of(module).read_text())
                    parameters = {arg.arg for node in ast.walk(tree)
                                  if isinstance(node, ast.FunctionDef)
                                  for arg in node.args.args + node.args.kwonlyargs}
                    self.assertNotIn("record", parameters)

    def test_writers_name_no_build_program_or_rule(self):
        # A writer reaches builds, programs and lines by role and words every
        # rule from the record's policy: no build or program name stands as
        # a string of its own (a key, a comparison), and no number a rule
        # could be (a bound, a level, a share) stands in its code. What is
        # left are unit conversions, ordinals and the charts' drawing sizes.
        names = set(configurations.NAMES) | set(timed_lines.PROGRAMS)
        units = {0, 1, 2, 3, 10, 20, 60, 100, 1000, 1e6}
        # sizes in pixels and margins, ticks of 1, 2 and 5, a rounding's digits
        drawing = {0.001, 0.5, 1.1, 1.3, 1.5, 5, 6, 8, 18, 22, 110, 120, 300, 500, 600}
        for writer in self.WRITERS:
            for module in modules_of(writer):
                tree = ast.parse(source_of(module).read_text())
                found = [node.value for node in ast.walk(tree) if isinstance(node, ast.Constant)]
                with self.subTest(module):
                    self.assertFalse(names & {v for v in found if isinstance(v, str)})
                    numbers = {v for v in found if isinstance(v, (int, float))
                               and not isinstance(v, bool)}
                    self.assertLessEqual(numbers,
                                         units | (drawing if writer == "pages.charts" else set()))

    def test_nothing_the_writers_or_the_analysis_read_measures(self):
        for start in self.WRITERS + ("analysis.analysis",):
            for module in self.reached(start) - {start}:  # the charts' own gnuplot
                with self.subTest(start=start, reaches=module):
                    self.assertFalse(imports_of(module)[1] & self.MEASURING)

    # The package's layers, lowest first: a module imports from its own
    # folder and the folders below it, never from one above.
    LAYERS = ("base", "record", "measure", "analysis", "pages")

    def test_no_import_runs_back_up_the_layers(self):
        for rank, layer in enumerate(self.LAYERS):
            allowed = set(self.LAYERS[:rank + 1])
            for path in sorted((PACKAGE / layer).rglob("*.py")):
                parts = path.relative_to(PACKAGE).with_suffix("").parts
                module = ".".join(parts[:-1] if parts[-1] == "__init__" else parts)
                with self.subTest(module):
                    reached = {name.split(".")[0] for name in imports_of(module)[0]}
                    self.assertLessEqual(reached, allowed)
        # and every module sits in a layer, but the entry point
        self.assertEqual(sorted(path.name for path in PACKAGE.glob("*.py")),
                         ["__init__.py", "main.py"])

    def test_each_writer_formats_a_derived_record_made_by_hand(self):
        made = hand_made()
        text = every_page(made, {"elapsed": ["elapsed-vecdemo.png"], "layouts": []})
        self.assertIn("- **machine**: a hand-made machine; processor not identified", text)
        self.assertIn("| growing appends | `push_back - first run` | 200 [190–210] | 50 [48–52] |",
                      text)
        self.assertIn("| [`release` over `debug`](steps.md#release-against-debug-the-whole-debug-"
                      "configuration-against--o2) | 10 lines, ×0.25 | — | — | — | 0 / 0 |", text)
        self.assertIn("| growing appends | 200 | 50 | ×0.25 [0.23–0.28] | faster | 9 |", text)
        self.assertIn("(0.005 for the largest family here, 10)", text)  # Holm's first, as derived
        self.assertIn("cores used: 14; 0 attempts", text)
        block = lesson.block(made)
        self.assertIn("Measured on 2026-01-02 on a processor the record does not name, in 2 "
                      "minutes: each [build](docs/lesson.md#build) ran its programs in 6", block)
        self.assertIn("| `push_back - first run` | 200 | 50 | growing on demand: 3 blocks,", block)
        # release over debug at ×0.25 [0.225–0.275], said once, with its inverse
        self.assertIn("`release` took ×0.25 [0.23–0.28] the time of `debug`, 4.00× faster",
                      block)
        handout = lesson.handout(made)
        self.assertIn("| `release` | `debug` | the whole debug configuration against -O2 "
                      "| growing appends: ×0.25 [0.23–0.28], 4.00× faster | 10 |", handout)
        self.assertIn("the index loop took ×1.50 [1.35–1.65] the time of this one (9 layouts): "
                      "faster", handout)  # the verdict made by hand
        self.assertIn("| `release` | 3 | 18 | — | — | — | 50 |", handout)
        with tempfile.TemporaryDirectory() as folder:
            drawn = charts.draw_all(made, Path(folder))
            self.assertEqual(drawn["elapsed"], ["elapsed-vecdemo.png", "elapsed-loopbench.png"])
            self.assertEqual(drawn["growth"], ["growth-vecdemo.png"])
            self.assertEqual(drawn["ladder"], ["ladder-forest.png"])


def hand_made():
    """A derived record of two builds made by hand: every line 200 ms in
    debug and 50 in release, release ×0.25 of debug on each, nine pairs."""
    def ratio(median):
        return over_layouts.OverLayouts(
            geometric_mean=median, ci95=(median * 0.9, median * 1.1), verdict=Verdict.FASTER, pairs=9,
            dropped_pairs=0, p_value=2 / 2**9, difference=-150.0, holm_verdict=Verdict.FASTER,
            family=10, unit=over_layouts.LAYOUTS, rounds=9, layouts=9, sides=(50.0, 200.0))

    def around(ms):
        return Summary(ms=(ms,) * 9, geometric_mean=ms, ci95=(ms * 0.95, ms * 1.05))

    counters = {"allocations": 1, "allocated_bytes": 4e8, "frees": 0, "minor_faults": 97657,
                "major_faults": 0, "cpu_ms": 40.0, "wall_ms": 50.0, "voluntary_switches": 0,
                "involuntary_switches": 1}
    view = {"calls_per_element": 1, "calls": {"operator[]": 1}, "floating_point": True,
            "packed": False, "versions": [], "calls_off_the_hot_loop": []}
    builds = ("debug", "release")
    found = tuple(Line(program=t.program, place=t.place, label=t.label, name=t.name,
                       results={"debug": around(200.0), "release": around(50.0)},
                       counters={name: counters for name in builds},
                       code={name: view for name in builds},
                       cpu_shares={name: 0.8 for name in builds}) for t in timed_lines.TIMED_LINES)
    rows = tuple(steps.StepRow(program=line.program, place=line.place, name=line.name,
                                 below_ms=200.0, ms=50.0, added_ms=-150.0, ratio=ratio(0.25),
                                 paired_ms=(50.0, 200.0))
                 for line in found)
    tally = {kind: steps.Tally(low=0.25, high=0.25, faster=count, slower=0, faster_withheld=0,
                               slower_withheld=0, same=0, undecided=0, too_few_runs=0)
             for kind, count in (("append", 3), ("loop", 6), ("copy", 1))}
    step = steps.Step(configuration="release", below="debug",
                        adds="the whole debug configuration against -O2", lines=rows, tally=tally)
    compared = tuple(comparisons.Comparison(program=program, place=place, other=other,
                                           question=question,
                                           results={name: ratio(1.5) for name in builds},
                                           layout_tests={})
                        for program, place, other, question in configurations.COMPARISONS)
    events = tuple(lines.GrowthEvent(at_ms=at, from_elements=moved, to_elements=to,
                                       move_ms=move, faults=9)
                   for at, moved, to, move in ((0.0, 0, 1, None), (1.0, 1, 2, 5.0),
                                               (20.0, 2, 4, 7.5)))
    host = host_study.Host(attempts=12, clean_share=0.75, clean_share_floor=0.5,
                        estimator="each line's median of its clean attempts", noise_by_gap=None,
                        repeats=1, failed=0, disturbed_host=False, fastest_kernel_ms=0.37,
                        kernel_repeats=3, tolerance=1.1,
                        run_delay=host_study.RunDelay(share=0.01, floor_ms=0.1),
                        others_busy_limit=0.5, others_read=True, left_out=(), cores_used=(14,))
    facts = lines.Facts(
        date="2026-01-02", description="a hand-made machine; 2 cores", cpu=None, rounds=6,
        seed=1, duration_s=120, attempts=12,
        configurations=tuple(lines.ConfigurationFacts(name=name, what=name, flags="-O2")
                             for name in builds),
        every_layout=(), layouts={}, randomised=0, timed_only=(), huge_pages="madvise",
        settings=Settings(repeat_budget_s=60), release_layouts=0, reserved_bytes=400000000,
        reserved_pages=97656, floor_repetitions=3)
    chance = noise.Chance(verdicts=22, by_chance=1.1, measurable=22, kept=22,
                            largest_family=10, alpha=0.05, first_threshold=0.005,
                            threshold_for_all=0.05 / 22, reach_chance=0.9)
    return derived.Derived(
        policy=RULES, interval="order statistics, 95%", warm_up_rounds=1, classification=(), host=host,
        lines=found, steps=(step,), comparisons=compared, placement=(),
        placement_residues={}, placement_stack={}, crossing_shares={}, floors={}, benchmark_rounds={}, facts=facts,
        values={name: {"vecdemo": (), "loopbench": ()} for name in builds}, cross_check=None,
        noise=noise.Noise(loads=(noise.Load(moment="before the runs", load=0.5),), cores=2,
                            busy=0, governor=None, wide_share=0.2, wide=(), widest=(),
                          intervals=20),
        chance=chance, design=noise.Design(alpha=0.05,
                                             least_rounds_for_interval=3),
        growth={"release": lines.Growth(allocations=3, moved=3 * 10**8 // 2,
                                          moved_per_append=1.5, moving_ms=12.5,
                                          last_move_ms=7.5, faults_while_moving=18, capacity=4,
                                          region_ms=50.0, moving_share=0.25, events=events)},
        pair=None, goals=(), controls=(), dependence=(), aligned_proof=(),
        first_touch_ms=12.0,
        copy_measurable=("release",), chart_axes=axes.chart_axes((step,), (), {}))


def preset_settings(presets, name):
    """A configure preset's cache variables, with those it inherits."""
    preset = next(p for p in presets["configurePresets"] if p["name"] == name)
    parents = preset.get("inherits", [])
    settings = {}
    for parent in [parents] if isinstance(parents, str) else parents:
        settings.update(preset_settings(presets, parent))
    return {**settings, **preset.get("cacheVariables", {})}


class Ladder(unittest.TestCase):
    """The ladder is the report's list of configurations; each rung is a
    preset, and each preset's build type one that the build's flags know."""

    def test_the_presets_the_flags_and_the_report_agree(self):
        presets = json.loads((ROOT / "CMakePresets.json").read_text())
        flags = (ROOT / "cmake" / "BuildFlags.cmake").read_text()
        types = re.search(r"set\(VECTOR_BUILD_TYPES([^)]*)\)", flags)[1].split()
        used = set()
        for name in configurations.NAMES:
            with self.subTest(name):
                settings = preset_settings(presets, name)
                build_type = settings["CMAKE_BUILD_TYPE"]
                self.assertIn(build_type, types)
                self.assertRegex(flags, rf"set\(VECTOR_FLAGS_{build_type} ", "its own flags")
                used.add(build_type)
        self.assertEqual(set(types) - used, set(), "build types no rung of the ladder uses")

    def test_every_named_set_and_role_names_what_exists(self):
        # A misspelt name would make a set or a step silently smaller.
        c, names = configurations, set(configurations.NAMES)
        sets = {"QUICK": c.QUICK, "EVERY_LAYOUT": c.EVERY_LAYOUT, "ALIGNED": set(c.ALIGNED),
                "ALIGNED's plain builds": set(c.ALIGNED.values()), "GROWTH": c.GROWTH,
                "the policy's goal builds": RULES.goal_builds,
                "TIMED_PROGRAMS": set(c.TIMED_PROGRAMS),
                "the lesson's steps by role": {name for step in (c.OPTIMISED, c.SUBSCRIPT_CHECKS,
                                                                 c.CHECKED_ITERATORS)
                                               for name in step},
                "LESSON_PAIR": c.LESSON_PAIR, "the reference": {c.REFERENCE},
                "the featured build": {c.FEATURED},
                "STEPS": {name for step in c.STEPS for name in step[:2]},
                "LESSON_STEPS": {name for step in c.LESSON_STEPS for name in step}}
        for name, members in sets.items():
            with self.subTest(name):
                self.assertLessEqual(set(members), names)
        self.assertLessEqual(set(c.LESSON_STEPS), {step[:2] for step in c.STEPS})
        self.assertEqual(len(c.steps_within(c.NAMES)), len(c.STEPS))
        self.assertLessEqual(set(c.ALIGNED), set(c.EVERY_LAYOUT))
        lines = timed_lines.BY_PLACE
        self.assertIn(timed_lines.FEATURED_LINE, timed_lines.TIMED_LINES)
        for program, place, other, _ in c.COMPARISONS:
            self.assertLessEqual({(program, place), (program, other)}, set(lines))
        for programs in c.TIMED_PROGRAMS.values():
            self.assertLessEqual(set(programs), set(timed_lines.PROGRAMS))
        self.assertEqual({line.kind for line in timed_lines.TIMED_LINES}, set(timed_lines.KINDS))

    def test_every_verdict_has_its_words(self):
        # The words, and the words back: measurements.json reads verdicts by them.
        self.assertEqual(set(verdict_words.WORDS), set(Verdict))
        self.assertEqual(len(set(verdict_words.WORDS.values())), len(Verdict))
