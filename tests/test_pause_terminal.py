"""The pause at the end of vecdemo on a terminal (a pseudo-terminal here):
one key without Enter or echo, type-ahead and the rest of a key of several
bytes dropped, and the terminal's settings as they were afterwards, also
when a signal ends the wait; a hang-up that the process ignores does not end
it, and Ctrl-Z gives the shell its terminal back until the job continues."""
import fcntl
import os
import signal
import subprocess
import sys
import termios
import time
import unittest
from pathlib import Path

from harness import PAUSE_PROMPT, RUN_DEADLINE, out_of_bounds, program, read_until, seam_environment

PROMPT = PAUSE_PROMPT.encode()
JOB_SHELL = Path(__file__).resolve().parent / "job_shell.py"
UP_ARROW = b"\x1b[A"


def make_controlling_terminal():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def ignoring_hangups():
    make_controlling_terminal()
    signal.signal(signal.SIGHUP, signal.SIG_IGN)  # as nohup does


def eventually(condition, what, seconds=10):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {seconds} s: {what}")
        time.sleep(0.02)


def state_of(pid):
    """The process's state letter: T when it is stopped."""
    return Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()[0]


def in_key_mode(settings):
    return not settings[3] & (termios.ICANON | termios.ECHO)


class Terminal:
    """vecdemo running on a pseudo-terminal of its own, with keys typed ahead
    while it runs its experiment. Under a job-control shell, vecdemo is the
    shell's foreground job; otherwise it leads the terminal's session."""

    def __init__(self, preexec_fn=make_controlling_terminal, job_control=False):
        self.master, self.slave = os.openpty()
        self.settings_before = termios.tcgetattr(self.slave)
        self.output = bytearray()
        self.deadline = time.monotonic() + RUN_DEADLINE
        command, report = program("vecdemo"), None
        if job_control:
            report, reported = os.pipe()
            command = [sys.executable, str(JOB_SHELL), str(reported)] + command
        self.process = subprocess.Popen(
            command, stdin=self.slave, stdout=self.slave, stderr=self.slave,
            env=seam_environment(), preexec_fn=preexec_fn,
            pass_fds=[reported] if job_control else [])
        self.job = self.process.pid
        if job_control:
            os.close(reported)
            with os.fdopen(report) as pids:
                self.job = int(pids.readline())
        self.type(b"abc\n")  # typed ahead during the experiment

    def read_until(self, text):
        read_until(self.master, self.output, text, self.deadline, "vecdemo")

    def type(self, keys):
        os.write(self.master, keys)

    def settings(self):
        return termios.tcgetattr(self.slave)

    def unread_input(self):
        """What is left for the next reader of the terminal, without waiting."""
        settings = self.settings()
        settings[3] &= ~termios.ICANON  # a line without its end counts too
        settings[6][termios.VMIN] = 0
        settings[6][termios.VTIME] = 0
        termios.tcsetattr(self.slave, termios.TCSANOW, settings)
        return os.read(self.slave, 64)

    def wait(self):
        try:
            return self.process.wait(max(self.deadline - time.monotonic(), 0))
        except subprocess.TimeoutExpired:
            raise out_of_bounds("vecdemo", self.output, limit_reached=False) from None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)


# name: the signal, and how it is sent to the waiting program
SIGNALS = {
    "Ctrl-C": (signal.SIGINT, lambda terminal: terminal.type(b"\x03")),
    "SIGTERM": (signal.SIGTERM, lambda terminal: terminal.process.send_signal(signal.SIGTERM)),
    "SIGHUP": (signal.SIGHUP, lambda terminal: terminal.process.send_signal(signal.SIGHUP)),
}


def setUpModule():
    # Every terminal starts now, side by side; each test drives its own.
    global terminals
    terminals = {
        "one key": Terminal(),
        "arrow key": Terminal(),
        "hang-up ignored": Terminal(preexec_fn=ignoring_hangups),
        "Ctrl-Z": Terminal(job_control=True),
        **{name: Terminal() for name in SIGNALS},
    }


def tearDownModule():
    for terminal in terminals.values():
        terminal.close()


class PauseOnTerminal(unittest.TestCase):
    def at_the_pause(self, name):
        terminal = terminals[name]
        terminal.read_until(PROMPT)
        time.sleep(0.5)
        self.assertIsNone(terminal.process.poll(),
                          "type-ahead must be dropped, and the pause must wait")
        settings = terminal.settings()
        self.assertTrue(in_key_mode(settings), "no Enter, no echo")
        self.assertTrue(settings[3] & termios.ISIG, "Ctrl-C still signals")
        return terminal

    def assert_one_key_ends_it(self, terminal, key=b"k"):
        terminal.type(key)
        self.assertEqual(terminal.wait(), 0)
        terminal.read_until(PROMPT + b"\r\n")
        self.assertNotIn(key, terminal.output.split(PROMPT)[1], "the key is not echoed")
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_one_key_ends_the_pause(self):
        self.assert_one_key_ends_it(self.at_the_pause("one key"))

    def test_the_rest_of_a_key_of_several_bytes_is_dropped(self):
        terminal = self.at_the_pause("arrow key")
        self.assert_one_key_ends_it(terminal, UP_ARROW)
        self.assertEqual(terminal.unread_input(), b"", "nothing is left for the shell")

    def test_signal_during_the_pause(self):
        for name, (number, send) in SIGNALS.items():
            with self.subTest(name):
                terminal = self.at_the_pause(name)
                send(terminal)
                self.assertEqual(terminal.wait(), -number, "the signal still ends it")
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_an_ignored_hang_up_stays_ignored(self):
        terminal = self.at_the_pause("hang-up ignored")
        terminal.process.send_signal(signal.SIGHUP)
        time.sleep(0.5)
        self.assertIsNone(terminal.process.poll(), "still waiting for a key")
        self.assert_one_key_ends_it(terminal)

    def test_stopped_and_continued(self):
        terminal = self.at_the_pause("Ctrl-Z")
        terminal.type(b"\x1a")
        eventually(lambda: state_of(terminal.job) == "T", "stopped by Ctrl-Z")
        self.assertEqual(terminal.settings(), terminal.settings_before,
                         "while stopped, the shell has the terminal as it was")
        os.killpg(terminal.job, signal.SIGCONT)  # fg
        eventually(lambda: in_key_mode(terminal.settings()), "back in key mode after fg")
        self.assertIsNone(terminal.process.poll(), "still waiting for a key")
        self.assert_one_key_ends_it(terminal)


if __name__ == "__main__":
    unittest.main()
