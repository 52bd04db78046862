# ctest: platforms linux, at once vecdemo 0 loopbench 0 small 2, MiB 1500
"""A failed allocation under a lowered address-space limit: one line on
standard error, exit status 1, what was printed before kept, no abort."""
import resource
import unittest

from expected import LOOPBENCH_LINES, VECDEMO_PHASE_A, lines_of, match_lines
from runner import Run, finish


def address_space_limit(mib):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (mib * 2**20, mib * 2**20))
    return limit


# program: the limit in MiB, the lines printed before the allocation fails
CASES = {
    # Far below the 0.8 GB that the first run's growth peaks at: the lines
    # before it stay, and neither the walkthrough nor the pause follows.
    "vecdemo": (300, VECDEMO_PHASE_A[:4]),
    # Room for the first array of 0.8 GB, not for its copy.
    "loopbench": (1200, LOOPBENCH_LINES[:3]),
}


class OutOfMemory(unittest.TestCase):
    def test_programs(self):
        results = finish(Run(name, preexec_fn=address_space_limit(mib), peak_mib=mib)
                         for name, (mib, _) in CASES.items())
        for (name, (_, printed)), result in zip(CASES.items(), results):
            with self.subTest(name):
                self.assertEqual(result.returncode, 1, "exit status 1, not an abort")
                self.assertRegex(result.stderr, rf"^{name}: out of memory: .*\d.*GB\n\Z")
                match_lines(self, lines_of(self, result.stdout), printed)


if __name__ == "__main__":
    unittest.main()
