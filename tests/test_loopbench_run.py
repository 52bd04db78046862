# ctest: platforms windows apple, at once vecdemo 0 loopbench 1 small 0
"""A real run of loopbench: every line in order, whole non-negative times,
no error line. Where the run target is tested, its run of loopbench is
checked the same way, and this one is not run."""
import unittest

from expected import check_loopbench_real_run
from runner import run


class RealRun(unittest.TestCase):
    def test_output(self):
        check_loopbench_real_run(self, run("loopbench"))


if __name__ == "__main__":
    unittest.main()
