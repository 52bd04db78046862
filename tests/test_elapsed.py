# ctest: platforms linux, at once vecdemo 2 loopbench 1 small 0
"""Elapsed times printed from a scripted tick counter: the readings are
milliseconds of the clock behind it (CLOCK_BOOTTIME), of which the tick
counter keeps the low 32 bits. And the lines before each timed region: they
are on standard output before the region starts, so a run that ends during
the region has shown them. The seam marks each tick reading in the output,
so the same runs show both."""
import unittest

from expected import (LOOPBENCH_LINES, VECDEMO_PHASE_A, lines_of, loopbench_elapsed, match_lines,
                      vecdemo_sections)
from runner import Run, finish, split_at_tick_marks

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

# program: its lines up to the end of the last timed region, and the number
# of lines before each region's first tick reading
BEFORE_EACH_REGION = {
    "vecdemo": (VECDEMO_PHASE_A, [4, 11, 13]),
    "loopbench": (LOOPBENCH_LINES, [0, 1, 2, 3, 4, 9, 10]),
}


def setUpModule():
    # Every run starts now, side by side; each test collects its own.
    global vecdemo_runs, loopbench_run
    vecdemo_runs = [Run("vecdemo", ticks=ticks, mark_ticks=1) for ticks, _ in VECDEMO_CASES.values()]
    loopbench_run = Run("loopbench", ticks=LOOPBENCH_TICKS, mark_ticks=1)


def tearDownModule():
    for run in vecdemo_runs + [loopbench_run]:
        run.kill()


def without_marks(result):
    """The run as the program wrote it, and what it had written before each
    tick reading."""
    output, before_readings = split_at_tick_marks(result.stdout)
    result.stdout = output
    return result, before_readings


class Elapsed(unittest.TestCase):
    def test_vecdemo(self):
        for (name, (_, printed)), result in zip(VECDEMO_CASES.items(), finish(vecdemo_runs)):
            with self.subTest(name):
                result, before_readings = without_marks(result)
                phase_a, _ = vecdemo_sections(self, result)
                first, _, _, second, third = match_lines(self, phase_a, VECDEMO_PHASE_A)
                self.assertEqual([first, second, third], printed)
                self.check_lines_before_each_region("vecdemo", before_readings)

    def test_loopbench(self):
        result, before_readings = without_marks(finish([loopbench_run])[0])
        self.assertEqual(loopbench_elapsed(self, result), LOOPBENCH_PRINTED)
        self.check_lines_before_each_region("loopbench", before_readings)

    def check_lines_before_each_region(self, name, before_readings):
        patterns, counts = BEFORE_EACH_REGION[name]
        self.assertEqual(len(before_readings), 2 * len(counts), "two readings per region")
        for region, before in enumerate(counts):
            with self.subTest(f"{name}, region {region + 1}, after {before} lines"):
                shown = before_readings[2 * region]  # at the region's first reading
                lines = lines_of(self, shown) if shown else []
                match_lines(self, lines, patterns[:before])


if __name__ == "__main__":
    unittest.main()
