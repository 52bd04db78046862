# ctest: platforms linux, at once vecdemo 0 loopbench 1 small 0
"""The run command where there is no terminal, as in CI, a container, an
IDE's task runner or ssh with a command: the run target built in a session
of its own with no controlling terminal and standard input at end of input.
The pause returns at once, both programs print everything, the build ends
well. Both runs are checked as the plain real runs are (test_vecdemo_run,
test_loopbench_run), which then are not run beside this one."""
import os
import subprocess
import unittest

from expected import PAUSE_PROMPT, check_loopbench_real_run, check_vecdemo_real_run
from runner import peak_of, run


class RunTarget(unittest.TestCase):
    def test_without_a_terminal(self):
        command = [os.environ["CMAKE_COMMAND"], "--build", os.environ["BUILD_DIR"],
                   "--target", "run"]
        # The programs run one after the other: loopbench's peak is the larger.
        result = run("the run target", command=command, start_new_session=True,
                     peak_mib=peak_of("loopbench"))
        self.assertEqual(result.returncode, 0, result.stdout[-1000:])
        self.assertEqual(result.stderr, "")

        # Ninja's own lines come first; then vecdemo's, then loopbench's.
        first_line = "capacity: 0\n"
        _, found, programs = result.stdout.partition(first_line)
        self.assertTrue(found, result.stdout[-1000:])
        vecdemo, prompt, loopbench = (first_line + programs).partition(PAUSE_PROMPT + "\n")
        self.assertTrue(prompt, "the pause must have returned")

        check_vecdemo_real_run(
            self, subprocess.CompletedProcess(command, 0, vecdemo + prompt, ""))
        check_loopbench_real_run(self, subprocess.CompletedProcess(command, 0, loopbench, ""))


if __name__ == "__main__":
    unittest.main()
