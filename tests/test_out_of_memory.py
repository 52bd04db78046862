"""A failed allocation under a lowered address-space limit: one line on
standard error, exit status 1, what was printed before kept, no abort."""
import resource
import unittest

from harness import LOOPBENCH_LINES, VECDEMO_PHASE_A, lines_of, match_lines, run


def address_space_limit(mib):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (mib * 2**20, mib * 2**20))
    return limit


class OutOfMemory(unittest.TestCase):
    def test_vecdemo(self):
        # Far below the 0.8 GB that the first run's growth peaks at.
        result = run("vecdemo", preexec_fn=address_space_limit(300))
        self.assertEqual(result.returncode, 1, "exit status 1, not an abort")
        self.assertRegex(result.stderr, r"^vecdemo: out of memory: .*\d.*GB\n\Z")
        # The growth of the first run fails: the lines before it stay, and
        # neither the walkthrough nor the pause follows.
        match_lines(self, lines_of(self, result.stdout), VECDEMO_PHASE_A[:4])

    def test_loopbench(self):
        # Room for the first array of 0.8 GB, not for its copy.
        result = run("loopbench", preexec_fn=address_space_limit(1200))
        self.assertEqual(result.returncode, 1, "exit status 1, not an abort")
        self.assertRegex(result.stderr, r"^loopbench: out of memory: .*\d.*GB\n\Z")
        match_lines(self, lines_of(self, result.stdout), LOOPBENCH_LINES[:3])


if __name__ == "__main__":
    unittest.main()
