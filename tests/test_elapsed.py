"""Elapsed times printed from a scripted tick counter: the readings are
milliseconds of the clock behind it (CLOCK_BOOTTIME), of which the tick
counter keeps the low 32 bits. And the lines before each timed region: they
are on standard output before the region starts, so a run that ends during
the region has shown them."""
import unittest

from harness import (LOOPBENCH_LINES, VECDEMO_PHASE_A, Run, finish, lines_of,
                     loopbench_elapsed, match_lines, vecdemo_sections)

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

# (program, its lines up to the end of the last timed region, the number of
# lines before each region's first tick reading)
BEFORE_EACH_REGION = [
    ("vecdemo", VECDEMO_PHASE_A, [4, 11, 13]),
    ("loopbench", LOOPBENCH_LINES, [0, 1, 2, 3, 4, 9, 10]),
]
EXIT_AT_TICK_STATUS = 99  # the seam's


def setUpModule():
    # Every run starts now, side by side; each test collects its own.
    global vecdemo_runs, loopbench_run, ended_runs
    vecdemo_runs = [Run("vecdemo", ticks=ticks) for ticks, _ in VECDEMO_CASES.values()]
    loopbench_run = Run("loopbench", ticks=LOOPBENCH_TICKS)
    # A run with no line before its region ends at once and shows nothing.
    ended_runs = [(name, lines[:before], Run(name, exit_at_tick=2 * region + 1))
                  for name, lines, counts in BEFORE_EACH_REGION
                  for region, before in enumerate(counts) if before > 0]


def tearDownModule():
    for run in vecdemo_runs + [loopbench_run] + [run for _, _, run in ended_runs]:
        run.kill()


class VecdemoElapsed(unittest.TestCase):
    def test_cases(self):
        for (name, (_, printed)), result in zip(VECDEMO_CASES.items(), finish(vecdemo_runs)):
            with self.subTest(name):
                phase_a, _ = vecdemo_sections(self, result)
                first, _, _, second, third = match_lines(self, phase_a, VECDEMO_PHASE_A)
                self.assertEqual([first, second, third], printed)


class LoopbenchElapsed(unittest.TestCase):
    def test_all_regions(self):
        result, = finish([loopbench_run])
        self.assertEqual(loopbench_elapsed(self, result), LOOPBENCH_PRINTED)


class LinesBeforeEachRegion(unittest.TestCase):
    def test_shown_when_the_region_does_not_end(self):
        results = finish(run for _, _, run in ended_runs)
        for (name, patterns, _), result in zip(ended_runs, results):
            with self.subTest(f"{name}, after {len(patterns)} lines"):
                self.assertEqual(result.returncode, EXIT_AT_TICK_STATUS, result.stderr)
                match_lines(self, lines_of(self, result.stdout), patterns)


if __name__ == "__main__":
    unittest.main()
