"""The walkthrough's random values are seeded from the calendar time: the
same second gives the same values, another second others."""
import unittest

from harness import run, vecdemo_sections

SECOND = 1766300000


def walkthrough_at(test, seconds):
    _, walkthrough = vecdemo_sections(test, run("vecdemo", time=seconds))
    return walkthrough


class Seed(unittest.TestCase):
    def test_calendar_time_is_the_seed(self):
        first = walkthrough_at(self, SECOND)
        self.assertEqual(walkthrough_at(self, SECOND), first, "same second, same values")
        self.assertEqual(walkthrough_at(self, SECOND + 2**32), first,
                         "the seed keeps the low 32 bits of the time")
        self.assertNotEqual(walkthrough_at(self, SECOND + 1), first)


if __name__ == "__main__":
    unittest.main()
