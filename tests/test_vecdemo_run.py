# ctest: platforms windows apple, at once vecdemo 1 loopbench 0 small 0
"""A real run of vecdemo: the storage growth experiment, a walkthrough of
genuinely random values, and the pause at end of input. Where the run target
is tested, its run of vecdemo is checked the same way, and this one is not
run."""
import unittest

from expected import check_vecdemo_real_run
from runner import run


class RealRun(unittest.TestCase):
    def test_output(self):
        check_vecdemo_real_run(self, run("vecdemo"))  # standard input at end: the pause returns


if __name__ == "__main__":
    unittest.main()
