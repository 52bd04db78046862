# ctest: platforms apple linux, at once vecdemo 2 loopbench 0 small 0
"""The pause at the end of vecdemo when standard input is not a terminal:
it ends at once at end of input or with standard input closed, and after
exactly one byte from a pipe."""
import os
import subprocess
import unittest

from expected import PAUSE_PROMPT
from runner import Run, eventually, finish, state_of


class PauseWithoutTerminal(unittest.TestCase):
    def test_cases(self):
        closed = Run("vecdemo", preexec_fn=lambda: os.close(0))
        piped = Run("vecdemo", stdin=subprocess.PIPE)
        self.addCleanup(closed.kill)
        self.addCleanup(piped.kill)

        with self.subTest("one byte from a pipe"):
            piped.read_until(PAUSE_PROMPT)
            # After its prompt the pause only reads: asleep, it waits in the read.
            eventually(lambda: state_of(piped.process.pid) in ("S", None), "asleep in the read")
            self.assertIsNone(piped.process.poll(), "the pause must wait for a byte")
            piped.process.stdin.write(b"k")  # the pipe stays open: no end of input
            piped.process.stdin.flush()
            self.assertEqual(finish([piped])[0].returncode, 0)

        with self.subTest("standard input closed"):
            result, = finish([closed])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(result.stdout.endswith(PAUSE_PROMPT + "\n"))


if __name__ == "__main__":
    unittest.main()
