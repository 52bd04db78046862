# ctest: platforms linux, at once vecdemo 4 loopbench 4 small 0
"""Output that cannot be written: the program says so on standard error,
naming itself and the reason, and exits with status 1, keeping what it had
written. A reader that goes away while SIGPIPE has its default action ends
the program quietly, as it ends any pipeline's writer."""
import os
import signal
import threading
import unittest

from expected import LOOPBENCH_LINES, VECDEMO_PHASE_A, match_lines
from runner import Run, finish, read_until

# program: the pattern of its first line
PROGRAMS = {"vecdemo": VECDEMO_PHASE_A[0], "loopbench": LOOPBENCH_LINES[0]}


def closing_standard_output():
    os.close(1)


class ReaderGoes:
    """A pipe whose reader takes the first line, then goes away."""

    def __init__(self):
        self.reader, self.writer = os.pipe()
        self.read = bytearray()
        self.failure = None

    def take_first_line(self, run):
        os.close(self.writer)
        try:
            read_until(self.reader, self.read, b"\n", run.deadline, run.name)
        except AssertionError as failure:  # reported by the test
            self.failure = failure
        os.close(self.reader)


# name: what the run gets as standard output (made afresh for each run), the
# options of the run, and how it ends: status and reason
CASES = {
    "a full device": (lambda: open("/dev/full", "wb"), {}, 1, "No space left on device"),
    "a closed descriptor": (lambda: None, {"preexec_fn": closing_standard_output}, 1,
                            "Bad file descriptor"),
    "a pipe whose reader has gone, SIGPIPE ignored": (
        ReaderGoes, {"restore_signals": False}, 1, "Broken pipe"),  # Python ignores it
    "a pipe whose reader has gone, SIGPIPE by default": (
        ReaderGoes, {}, -signal.SIGPIPE, None),
}


class OutputErrors(unittest.TestCase):
    def test_cases(self):
        started, takers = [], []
        for name in PROGRAMS:
            for case, (output, options, _, _) in CASES.items():
                target = output()
                run = Run(name, stdout=getattr(target, "writer", target), **options)
                self.addCleanup(run.kill)
                started.append((name, case, target, run))
                # At once: a run that is still waiting for its share must not
                # hold back the reader of one that is writing.
                if isinstance(target, ReaderGoes):
                    takers.append(threading.Thread(target=target.take_first_line, args=(run,)))
                    takers[-1].start()
                elif target is not None:
                    target.close()
        for taker in takers:
            taker.join()

        results = finish(run for _, _, _, run in started)
        for (name, case, target, _), result in zip(started, results):
            _, _, status, reason = CASES[case]
            with self.subTest(f"{name}, {case}"):
                self.assertEqual(result.returncode, status, result.stderr)
                expected = f"{name}: cannot write standard output: {reason}\n" if reason else ""
                self.assertEqual(result.stderr, expected)
                if isinstance(target, ReaderGoes):  # what was written before it went
                    self.assertIsNone(target.failure)
                    first_line = target.read.decode().partition("\n")[0]
                    match_lines(self, [first_line], [PROGRAMS[name]])


if __name__ == "__main__":
    unittest.main()
