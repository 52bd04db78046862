"""The report's arithmetic and order (tools/vector_report): parsing the
programs' output, intervals and verdicts worked out by hand, pairing by
round, and the interleaving of the runs."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))

from vector_report import analysis, measuring, output, statistics  # noqa: E402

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

    def test_a_repeated_label_is_told_apart_by_its_place(self):
        label = "for (size_t it = 0; it < no_it; ++it)"
        self.assertEqual(output.row_name("loopbench", 1, label), label + " (cached count)")
        self.assertEqual(output.row_name("loopbench", 2, label), label + " (raw pointer)")
        self.assertEqual(output.row_name("vecdemo", 0, "push_back - first run"),
                         "push_back - first run")


class Statistics(unittest.TestCase):
    def test_interval_of_the_median(self):
        # n: the interval's ranks from below and above, by the binomial tail:
        # 6 values: P(none below) = 1/64 <= 2.5%; 9: P(at most 1) = 10/512;
        # 20: P(at most 5) = 21700/2^20 = 2.07%, P(at most 6) = 5.77%.
        cases = {5: None, 6: (1, 6), 9: (2, 8), 20: (6, 15)}
        for n, ranks in cases.items():
            with self.subTest(n=n):
                values = [10.0 * k for k in range(n, 0, -1)]  # unsorted on purpose
                expected = None if ranks is None else [10.0 * rank for rank in ranks]
                self.assertEqual(statistics.median_ci95(values), expected)

    def test_verdicts(self):
        cases = {(0.80, 0.95): "faster", (1.01, 1.30): "slower",
                 (0.90, 1.10): "no measurable difference", (1.0, 1.2): "no measurable difference"}
        for ci95, verdict in cases.items():
            with self.subTest(ci95):
                self.assertEqual(statistics.verdict(list(ci95)), verdict)
        self.assertEqual(statistics.verdict(None), "too few runs for an interval")

    def test_ratios_are_paired_and_skip_a_zero_below(self):
        ratio = statistics.paired_ratio([3, 6, 9, 12, 15, 18, 7], [2, 4, 6, 8, 10, 12, 0])
        self.assertEqual(ratio, {"median": 1.5, "ci95": [1.5, 1.5], "verdict": "slower",
                                 "pairs": 6})


class Analysis(unittest.TestCase):
    def test_a_step_pairs_the_rounds(self):
        # The machine slows down round by round; each round the step costs
        # half again. Unpaired, the two sets of values would overlap.
        rounds = range(1, 7)
        values = {"debug": {"vecdemo": [[100.0 * r] for r in rounds], "loopbench": []},
                  "o0": {"vecdemo": [[150.0 * r] for r in rounds], "loopbench": []}}
        labels = {"vecdemo": ["push_back - first run"], "loopbench": []}
        lines = analysis.lines_of(labels, values)
        step, = analysis.step_costs(lines, values, [("o0", "debug", "test")])
        row, = step["lines"]
        self.assertEqual(row["ratio"]["ci95"], [1.5, 1.5])
        self.assertEqual(row["ratio"]["verdict"], "slower")
        self.assertEqual(row["added_ms"], 150.0 * 3.5 - 100.0 * 3.5)


class Interleaving(unittest.TestCase):
    def test_warm_up_first_then_every_configuration_once_per_round(self):
        order = measuring.schedule(["debug", "release"], rounds=2)
        self.assertEqual(order[:4], [(0, "debug", "vecdemo"), (0, "debug", "loopbench"),
                                     (0, "release", "vecdemo"), (0, "release", "loopbench")])
        self.assertEqual([(r, c) for r, c, _ in order[::2]],
                         [(0, "debug"), (0, "release"), (1, "debug"), (1, "release"),
                          (2, "debug"), (2, "release")])


if __name__ == "__main__":
    unittest.main()
