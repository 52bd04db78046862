"""Elapsed times printed from a scripted tick counter: the readings are
milliseconds of the monotonic clock, which the tick counter keeps the low 32
bits of."""
import unittest

from harness import VECDEMO_PHASE_A, match_lines, run, vecdemo_sections

WRAP = 2**32

# name: the six tick readings of vecdemo's three runs, the elapsed times printed
VECDEMO_CASES = {
    "zero, whole, exponent form": (
        [1000, 1000, 5000, 6500, 7000, 7000 + 1234567], ["0", "1500", "1.23457e+06"]),
    "across the wrap": (
        [WRAP - 6, WRAP + 9, WRAP - 1, WRAP, 3 * WRAP + 5, 3 * WRAP + 5 + 1000000],
        ["15", "1", "1e+06"]),
}


class VecdemoElapsed(unittest.TestCase):
    def test_cases(self):
        for name, (ticks, printed) in VECDEMO_CASES.items():
            with self.subTest(name):
                phase_a, _ = vecdemo_sections(self, run("vecdemo", ticks=ticks))
                first, _, _, second, third = match_lines(self, phase_a, VECDEMO_PHASE_A)
                self.assertEqual([first, second, third], printed)


if __name__ == "__main__":
    unittest.main()
