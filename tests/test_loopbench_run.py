"""A real run of loopbench: every line in order, whole non-negative times,
no error line."""
import unittest

from harness import loopbench_elapsed, run


class RealRun(unittest.TestCase):
    def test_output(self):
        for elapsed in loopbench_elapsed(self, run("loopbench")):
            self.assertRegex(elapsed, r"^\d+$", "whole milliseconds, never negative")


if __name__ == "__main__":
    unittest.main()
