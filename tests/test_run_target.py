"""The run command where there is no terminal, as in CI, a container, an
IDE's task runner or ssh with a command: the run target built in a session
of its own with no controlling terminal and standard input at end of input.
The pause returns at once, both programs print everything, the build ends
well."""
import os
import subprocess
import unittest

from harness import (PAUSE_PROMPT, VECDEMO_PHASE_A, check_random_walkthrough, loopbench_elapsed,
                     match_lines, run, vecdemo_sections)


class RunTarget(unittest.TestCase):
    def test_without_a_terminal(self):
        command = [os.environ["CMAKE_COMMAND"], "--build", os.environ["BUILD_DIR"],
                   "--target", "run"]
        result = run("the run target", command=command, start_new_session=True)
        self.assertEqual(result.returncode, 0, result.stdout[-1000:])
        self.assertEqual(result.stderr, "")

        # Ninja's own lines come first; then vecdemo's, then loopbench's.
        first_line = "capacity: 0\n"
        _, found, programs = result.stdout.partition(first_line)
        self.assertTrue(found, result.stdout[-1000:])
        vecdemo, prompt, loopbench = (first_line + programs).partition(PAUSE_PROMPT + "\n")
        self.assertTrue(prompt, "the pause must have returned")

        phase_a, walkthrough = vecdemo_sections(
            self, subprocess.CompletedProcess(command, 0, vecdemo + prompt, ""))
        match_lines(self, phase_a, VECDEMO_PHASE_A)
        check_random_walkthrough(self, walkthrough)
        loopbench_elapsed(self, subprocess.CompletedProcess(command, 0, loopbench, ""))


if __name__ == "__main__":
    unittest.main()
