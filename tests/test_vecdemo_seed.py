# ctest: platforms linux, at once vecdemo 4 loopbench 0 small 0
"""The walkthrough's random values are seeded from the calendar time: the
same second gives the same values, another second others."""
import unittest

from expected import vecdemo_sections
from runner import Run, finish

SECOND = 1766300000


class Seed(unittest.TestCase):
    def test_calendar_time_is_the_seed(self):
        seconds = [SECOND, SECOND, SECOND + 2**32, SECOND + 1]
        first, again, wrapped, next_second = [
            vecdemo_sections(self, result)[1]
            for result in finish(Run("vecdemo", time=second) for second in seconds)]
        self.assertEqual(again, first, "same second, same values")
        self.assertEqual(wrapped, first, "the seed keeps the low 32 bits of the time")
        self.assertNotEqual(next_second, first)


if __name__ == "__main__":
    unittest.main()
