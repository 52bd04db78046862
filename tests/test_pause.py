"""The pause at the end of vecdemo when standard input is not a terminal:
it ends at once at end of input or with standard input closed, and after
exactly one byte from a pipe."""
import os
import subprocess
import time
import unittest

from harness import PAUSE_PROMPT, RUN_TIMEOUT, program, run, seam_environment


def wait_for_output(stream, text, process):
    seen = ""
    while text not in seen:
        chunk = os.read(stream.fileno(), 4096).decode()
        if not chunk:
            raise AssertionError(f"output ended before {text!r}, status {process.poll()}")
        seen += chunk
    return seen


class PauseWithoutTerminal(unittest.TestCase):
    def test_standard_input_closed(self):
        result = run("vecdemo", preexec_fn=lambda: os.close(0))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(PAUSE_PROMPT + "\n"))

    def test_one_byte_from_a_pipe(self):
        process = subprocess.Popen(program("vecdemo"), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, env=seam_environment())
        try:
            wait_for_output(process.stdout, PAUSE_PROMPT, process)
            time.sleep(0.5)
            self.assertIsNone(process.poll(), "the pause must wait for a byte")
            process.stdin.write(b"k")  # the pipe stays open: no end of input
            process.stdin.flush()
            self.assertEqual(process.wait(timeout=RUN_TIMEOUT), 0)
        finally:
            process.kill()
            process.wait()
            process.stdin.close()
            process.stdout.close()


if __name__ == "__main__":
    unittest.main()
