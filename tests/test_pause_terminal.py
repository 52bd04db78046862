"""The pause at the end of vecdemo on a terminal (a pseudo-terminal here):
one key without Enter or echo, type-ahead dropped, and the terminal's
settings as they were afterwards, also when a signal ends the wait."""
import fcntl
import os
import select
import signal
import subprocess
import termios
import time
import unittest

from harness import PAUSE_PROMPT, RUN_TIMEOUT, program, seam_environment

PROMPT = PAUSE_PROMPT.encode()


def make_controlling_terminal():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Terminal:
    """vecdemo running on a pseudo-terminal of its own."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.settings_before = termios.tcgetattr(self.slave)
        self.output = b""
        self.process = subprocess.Popen(
            program("vecdemo"), stdin=self.slave, stdout=self.slave, stderr=self.slave,
            env=seam_environment(), preexec_fn=make_controlling_terminal)

    def read_until(self, text, timeout=RUN_TIMEOUT):
        deadline = time.monotonic() + timeout
        while text not in self.output:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.master], [], [], remaining)[0]:
                raise AssertionError(f"no {text!r} in {self.output[-300:]!r}")
            self.output += os.read(self.master, 4096)

    def type(self, keys):
        os.write(self.master, keys)

    def settings(self):
        return termios.tcgetattr(self.slave)

    def wait(self):
        return self.process.wait(timeout=RUN_TIMEOUT)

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


class PauseOnTerminal(unittest.TestCase):
    def start_until_the_pause(self):
        terminal = Terminal()
        self.addCleanup(terminal.close)
        terminal.type(b"abc\n")  # typed ahead during the experiment
        terminal.read_until(PROMPT)
        time.sleep(0.5)
        self.assertIsNone(terminal.process.poll(),
                          "type-ahead must be dropped, and the pause must wait")
        lflag = terminal.settings()[3]
        self.assertFalse(lflag & (termios.ICANON | termios.ECHO), "no Enter, no echo")
        self.assertTrue(lflag & termios.ISIG, "Ctrl-C still signals")
        return terminal

    def test_one_key_ends_the_pause(self):
        terminal = self.start_until_the_pause()
        terminal.type(b"k")
        self.assertEqual(terminal.wait(), 0)
        terminal.read_until(PROMPT + b"\r\n")
        self.assertNotIn(b"k", terminal.output.split(PROMPT)[1], "the key is not echoed")
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_signal_during_the_pause(self):
        for name, (number, send) in SIGNALS.items():
            with self.subTest(name):
                terminal = self.start_until_the_pause()
                send(terminal)
                self.assertEqual(terminal.wait(), -number, "the signal still ends it")
                self.assertEqual(terminal.settings(), terminal.settings_before)


if __name__ == "__main__":
    unittest.main()
