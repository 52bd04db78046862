"""A real run of vecdemo: the storage growth experiment, a walkthrough of
genuinely random values, and the pause at end of input."""
import unittest

from harness import VECDEMO_PHASE_A, check_random_walkthrough, match_lines, run, vecdemo_sections


class RealRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.result = run("vecdemo")  # standard input at end: the pause returns

    def test_storage_growth_experiment(self):
        phase_a, _ = vecdemo_sections(self, self.result)
        first, grown, reserved, second, third = match_lines(self, phase_a, VECDEMO_PHASE_A)
        self.assertGreaterEqual(int(grown), 100000000)
        self.assertGreaterEqual(int(reserved), 100000000)
        for elapsed in (first, second, third):
            self.assertRegex(elapsed, r"^\d+$", "whole milliseconds, never negative")

    def test_walkthrough_of_random_values(self):
        _, walkthrough = vecdemo_sections(self, self.result)
        check_random_walkthrough(self, walkthrough)


if __name__ == "__main__":
    unittest.main()
