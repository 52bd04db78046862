"""Elapsed times printed from a scripted tick counter: the readings are
milliseconds of the clock behind it (CLOCK_BOOTTIME), of which the tick
counter keeps the low 32 bits."""
import unittest

from harness import VECDEMO_PHASE_A, loopbench_elapsed, match_lines, run, vecdemo_sections

WRAP = 2**32

# name: the six tick readings of vecdemo's three runs, the elapsed times printed
VECDEMO_CASES = {
    "zero, whole, exponent form": (
        [1000, 1000, 5000, 6500, 7000, 7000 + 1234567], ["0", "1500", "1.23457e+06"]),
    "across the wrap": (
        [WRAP - 6, WRAP + 9, WRAP - 1, WRAP, 3 * WRAP + 5, 3 * WRAP + 5 + 1000000],
        ["15", "1", "1e+06"]),
}

# The fourteen readings of loopbench's seven timed regions, and what it prints.
LOOPBENCH_TICKS = [0, 0, 100, 1600, WRAP - 2, WRAP + 3, 10, 999999 + 10,
                   WRAP - 1, WRAP - 1 + 2**31, 5, 5 + 4321000, 2 * WRAP + 7, 2 * WRAP + 8]
LOOPBENCH_PRINTED = ["0", "1500", "5", "999999", "2.14748e+09", "4.321e+06", "1"]


class VecdemoElapsed(unittest.TestCase):
    def test_cases(self):
        for name, (ticks, printed) in VECDEMO_CASES.items():
            with self.subTest(name):
                phase_a, _ = vecdemo_sections(self, run("vecdemo", ticks=ticks))
                first, _, _, second, third = match_lines(self, phase_a, VECDEMO_PHASE_A)
                self.assertEqual([first, second, third], printed)


class LoopbenchElapsed(unittest.TestCase):
    def test_all_regions(self):
        result = run("loopbench", ticks=LOOPBENCH_TICKS)
        self.assertEqual(loopbench_elapsed(self, result), LOOPBENCH_PRINTED)


if __name__ == "__main__":
    unittest.main()
