"""A failed allocation under a lowered address-space limit: one line on
standard error, exit status 1, what was printed before kept, no abort."""
import resource
import unittest

from harness import match_lines, run, VECDEMO_PHASE_A

LIMIT = 300 * 2**20  # far below what 100000000 appends need


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


class OutOfMemory(unittest.TestCase):
    def test_vecdemo(self):
        result = run("vecdemo", preexec_fn=limit_address_space)
        self.assertEqual(result.returncode, 1, "exit status 1, not an abort")
        self.assertRegex(result.stderr, r"^vecdemo: out of memory: .*\d.*GB\n\Z")
        # The growth of the first run fails: the lines before it stay, and
        # neither the walkthrough nor the pause follows.
        match_lines(self, result.stdout.split("\n")[:-1], VECDEMO_PHASE_A[:4])


if __name__ == "__main__":
    unittest.main()
