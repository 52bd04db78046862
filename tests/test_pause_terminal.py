# ctest: platforms linux, at once vecdemo 9 loopbench 0 small 0
"""The pause at the end of vecdemo on a terminal (a pseudo-terminal here):
one key without Enter or echo, type-ahead and the rest of a key of several
bytes dropped, and the terminal's settings as they were afterwards, also
when a signal ends the wait; a hang-up that the process ignores does not end
it. Ctrl-Z gives the shell its terminal back until the job continues: when
vecdemo leads the job, and when a wrapper does (cmake, `sh -c`), whose stop
lets the shell take the terminal before vecdemo's own stop arrives; also
after bg, where vecdemo stops reading in the background, and then fg."""
import concurrent.futures
import contextlib
import fcntl
import os
import select
import signal
import subprocess
import sys
import termios
import time
import unittest
from pathlib import Path

from expected import PAUSE_PROMPT
from runner import (RUN_DEADLINE, eventually, out_of_bounds, peak_of, program, read_until,
                    seam_environment, started, state_of)

PROMPT = PAUSE_PROMPT.encode()
JOB_SHELL = Path(__file__).resolve().parent / "job_shell.py"
UP_ARROW = b"\x1b[A"


def make_controlling_terminal():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def ignoring_hangups():
    make_controlling_terminal()
    signal.signal(signal.SIGHUP, signal.SIG_IGN)  # as nohup does


def in_key_mode(settings):
    return not settings[3] & (termios.ICANON | termios.ECHO)


class Terminal:
    """vecdemo running on a pseudo-terminal of its own, with keys typed ahead
    while it runs its experiment. Under the job-control shell (job_shell.py)
    vecdemo is the shell's foreground job: its leader, or, wrapped, the child
    of the leader, and the shell takes commands; otherwise vecdemo leads the
    terminal's session."""

    def __init__(self, preexec_fn=make_controlling_terminal, job_control=None):
        self.master, self.slave = os.openpty()
        self.settings_before = termios.tcgetattr(self.slave)
        self.output = bytearray()
        self.replies = bytearray()
        command, passed = program("vecdemo"), []
        if job_control:
            self.report, reported = os.pipe()
            command, passed = [str(reported)] + command, [reported]
            if job_control == "wrapped":
                commands, self.control = os.pipe()
                command, passed = [str(reported), "--wrapped", str(commands)] + command[1:], \
                    [reported, commands]
            command = [sys.executable, str(JOB_SHELL)] + command
        self.process = started(
            command, peak_of("vecdemo"), "vecdemo", stdin=self.slave, stdout=self.slave,
            stderr=self.slave, env=seam_environment(), preexec_fn=preexec_fn, pass_fds=passed)
        self.deadline = time.monotonic() + RUN_DEADLINE
        for fd in passed:
            os.close(fd)
        self.job = self.vecdemo = self.process.pid
        if job_control:
            self.job, self.vecdemo = map(int, self.reply().split())
        self.type(b"abc\n")  # typed ahead during the experiment

    def read_until(self, text):
        read_until(self.master, self.output, text, self.deadline, "vecdemo")

    def reply(self):
        """The job-control shell's next line; its end fails the test with what
        the shell wrote on the terminal."""
        try:
            read_until(self.report, self.replies, b"\n", self.deadline, "the job shell")
        except AssertionError as failed:
            self.read_available()
            raise AssertionError(f"{failed}; on the terminal: {bytes(self.output)!r}") from None
        line, _, rest = self.replies.partition(b"\n")
        self.replies[:] = rest
        return line.decode()

    def tell(self, command):
        """A command to the job-control shell (--wrapped); returns its answer."""
        os.write(self.control, command.encode() + b"\n")
        return self.reply()

    def read_available(self):
        while select.select([self.master], [], [], 0)[0]:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:  # the terminal's other side has closed
                return

    def waiting_for_key(self):
        """Whether vecdemo waits in its read, in key mode: after its prompt the
        pause sets key mode and reads, so asleep with key mode set is in the
        read. A run that ends instead fails at once."""
        state = state_of(self.vecdemo)
        if state is None or self.process.poll() is not None:
            raise AssertionError(f"vecdemo ended at the pause: {bytes(self.output)!r}")
        return state == "S" and in_key_mode(self.settings())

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
        if self.master is None:
            return
        if self.process.poll() is None:
            if self.job != self.process.pid:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(self.job, signal.SIGKILL)  # the job shell's job
            self.process.kill()
            self.process.wait()
        for fd in (self.master, self.slave, getattr(self, "report", None),
                   getattr(self, "control", None)):
            if fd is not None:
                os.close(fd)
        self.master = None


# name: the signal, and how it is sent to the waiting program
SIGNALS = {
    "Ctrl-C": (signal.SIGINT, lambda terminal: terminal.type(b"\x03")),
    "SIGTERM": (signal.SIGTERM, lambda terminal: terminal.process.send_signal(signal.SIGTERM)),
    "SIGHUP": (signal.SIGHUP, lambda terminal: terminal.process.send_signal(signal.SIGHUP)),
}


# name: how its terminal starts, in the order the tests take them: where the
# test's share holds fewer runs than these, each starts once an earlier one
# has ended, and a later start would wait for a key no test is typing yet.
STARTS = {
    "one key": Terminal,
    "arrow key": Terminal,
    "hang-up ignored": lambda: Terminal(preexec_fn=ignoring_hangups),
    **{name: Terminal for name in SIGNALS},
    "Ctrl-Z": lambda: Terminal(job_control="leader"),
    "Ctrl-Z, wrapped": lambda: Terminal(job_control="wrapped"),
    "Ctrl-Z, bg, fg, wrapped": lambda: Terminal(job_control="wrapped"),
}


def setUpModule():
    # Every terminal starts as soon as the share allows, in turn, side by
    # side; each test drives its own.
    global starter, terminals
    starter = concurrent.futures.ThreadPoolExecutor(max_workers=1)
    terminals = {name: starter.submit(start) for name, start in STARTS.items()}


def tearDownModule():
    for name in reversed(terminals):  # a start still waiting is dropped
        terminals[name].cancel()
    for start in terminals.values():
        if not start.cancelled():
            start.result().close()
    starter.shutdown()


class PauseOnTerminal(unittest.TestCase):
    @contextlib.contextmanager
    def at_the_pause(self, name):
        """The named terminal once vecdemo waits at the pause; closed after,
        so that its share goes to the next one."""
        terminal = terminals[name].result()
        try:
            terminal.read_until(PROMPT)
            # The type-ahead would end a read at once: it must have been dropped.
            eventually(terminal.waiting_for_key, "waiting for a key, in key mode")
            settings = terminal.settings()
            self.assertTrue(in_key_mode(settings), "no Enter, no echo")
            self.assertTrue(settings[3] & termios.ISIG, "Ctrl-C still signals")
            yield terminal
        finally:
            terminal.close()

    def assert_one_key_ends_it(self, terminal, key=b"k"):
        terminal.type(key)
        self.assertEqual(terminal.wait(), 0)
        terminal.read_until(PROMPT + b"\r\n")
        self.assertNotIn(key, terminal.output.split(PROMPT)[1], "the key is not echoed")
        self.assertEqual(terminal.settings(), terminal.settings_before)
        self.assertEqual(terminal.unread_input(), b"", "nothing is left for the shell")

    def test_one_key_ends_the_pause(self):
        # name: the key, and whether a hang-up ignored as nohup does comes first
        for name, key, hang_up in [("one key", b"k", False), ("arrow key", UP_ARROW, False),
                                   ("hang-up ignored", b"k", True)]:
            with self.subTest(name), self.at_the_pause(name) as terminal:
                if hang_up:
                    # An ignored signal is dropped when it is sent: had it
                    # been handled, the key's exit status could not be 0.
                    terminal.process.send_signal(signal.SIGHUP)
                self.assert_one_key_ends_it(terminal, key)

    def test_signal_during_the_pause(self):
        for name, (number, send) in SIGNALS.items():
            with self.subTest(name), self.at_the_pause(name) as terminal:
                send(terminal)
                self.assertEqual(terminal.wait(), -number, "the signal still ends it")
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_stopped_and_continued(self):
        with self.at_the_pause("Ctrl-Z") as terminal:
            terminal.type(b"\x1a")
            eventually(lambda: state_of(terminal.job) == "T", "stopped by Ctrl-Z")
            self.assertEqual(terminal.settings(), terminal.settings_before,
                             "while stopped, the shell has the terminal as it was")
            os.killpg(terminal.job, signal.SIGCONT)  # fg
            eventually(terminal.waiting_for_key, "back in key mode after fg")
            self.assert_one_key_ends_it(terminal)

    def test_stopped_and_continued_as_a_wrapper_s_child(self):
        # name: the shell's commands between Ctrl-Z and the key
        for name, commands in {"Ctrl-Z, wrapped": ["stop"],
                               "Ctrl-Z, bg, fg, wrapped": ["stop", "bg"]}.items():
            with self.subTest(name), self.at_the_pause(name) as terminal:
                for command in commands:
                    self.assertEqual(terminal.tell(command), "stopped kept",
                                     f"after {command}: the shell's settings stay while "
                                     "vecdemo is stopped in the background")
                self.assertEqual(terminal.tell("fg"), "continued")
                eventually(terminal.waiting_for_key, "back in key mode after fg")
                os.close(terminal.control)  # the shell now waits for the job
                terminal.control = None
                self.assert_one_key_ends_it(terminal)


if __name__ == "__main__":
    unittest.main()
