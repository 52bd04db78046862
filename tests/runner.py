"""Runs the real programs for the tests, side by side and within bounds:
their output, their time, and the memory and cores the test was given.

The build hands over the paths: VECDEMO, LOOPBENCH, and SEAM_PRELOAD, what
LD_PRELOAD needs to load the library that scripts the tick clock, time() and
rand(); the tests of other parts find theirs (BUILD_DIR, CPACK_COMMAND,
COUNTER_PROBE, ...) in tests/CMakeLists.txt. For a Windows build it also
hands over PROGRAM_RUNNER (Wine) and TARGET_SYSTEM=Windows. PEAK_MIB holds
each program's peak resident memory in this build, and any other
command's ("vecdemo=560,loopbench=1620,small=64").
"""
import collections
import os
import re
import select
import shlex
import signal
import subprocess
import threading
from time import monotonic, sleep

import machine_share

from process_state import state_of  # noqa: F401 (the tests' own)

# Bounds of every program run in the tests. The largest real output is about
# 5 KB, so a program that writes more has run away. The deadline fits the
# slowest configuration (AddressSanitizer) on a 2-core machine with other
# tests running beside it.
OUTPUT_LIMIT = 256 * 1024
RUN_DEADLINE = 600

WINDOWS = os.environ.get("TARGET_SYSTEM") == "Windows"


class Share:
    """The memory (MiB) and the number of program runs at once that this
    test may use: what CTest allocated it from the machine's resources, or,
    run on its own, what the machine has. A run waits, first come first
    served, until its peak fits beside the runs still going, so a test's runs
    go in waves where the share is smaller than all of them at once."""

    def __init__(self, memory, runs):
        self.whole_mib = memory
        self.free_mib, self.free_runs = memory, runs
        self.changed = threading.Condition()
        self.queue = collections.deque()

    @classmethod
    def of_this_test(cls):
        allocated = {}
        for resource in ("MEM", "RUNS"):
            text = os.environ.get(f"CTEST_RESOURCE_GROUP_0_{resource}")
            if text:
                allocated[resource] = int(dict(f.split(":") for f in text.split(","))["slots"])
        if len(allocated) < 2:  # not run by CTest with the file of resources
            return cls(machine_share.available_mib() - machine_share.OVERHEAD_MIB,
                       machine_share.runs_at_once())
        return cls(allocated["MEM"], allocated["RUNS"])

    def take(self, mib, what):
        """Waits until a run of mib MiB fits, and counts it in."""
        if mib > self.whole_mib:
            raise AssertionError(f"{what} needs {mib} MiB, more than this test's share of "
                                 f"{self.whole_mib} MiB")
        with self.changed:
            ticket = object()
            self.queue.append(ticket)
            self.changed.wait_for(lambda: self.queue[0] is ticket and mib <= self.free_mib
                                  and self.free_runs >= 1)
            self.queue.popleft()
            self.free_mib -= mib
            self.free_runs -= 1
            self.changed.notify_all()

    def release(self, mib):
        with self.changed:
            self.free_mib += mib
            self.free_runs += 1
            self.changed.notify_all()

    def release_at_exit(self, mib, process):
        """Gives a run's share back once its process has ended."""
        def wait_for_exit():
            process.wait()  # Popen's own wait: safe beside the test's
            self.release(mib)
        threading.Thread(target=wait_for_exit, daemon=True).start()


SHARE = Share.of_this_test()

# Peak resident memory of one run of each program in this build, in MiB,
# and of any other command ("small").
PEAK_MIB = {name: int(mib) for name, _, mib in
            (entry.partition("=") for entry in os.environ["PEAK_MIB"].split(","))}


def peak_of(name):
    return PEAK_MIB.get(name, PEAK_MIB["small"])


def started(command, peak_mib, what, **popen_options):
    """Starts a process once its peak memory fits in the test's share, and
    gives the share back when it ends."""
    SHARE.take(peak_mib, what)
    try:
        process = subprocess.Popen(command, **popen_options)
    except BaseException:
        SHARE.release(peak_mib)
        raise
    SHARE.release_at_exit(peak_mib, process)
    return process


def path(name):
    """Where the build put a program."""
    return os.environ[name.upper()]


def command_for(executable):
    """The command line that starts an executable of the target system."""
    return shlex.split(os.environ.get("PROGRAM_RUNNER", "")) + [str(executable)]


def program(name):
    """The command line that starts a program of the build."""
    return command_for(path(name))


def seam_environment(ticks=None, time=None, rands=None, mark_ticks=None):
    """The environment that scripts the given values into a program; with
    mark_ticks=1, each tick reading writes a mark into standard output (see
    split_at_tick_marks)."""
    env = dict(os.environ)
    scripts = {"SEAM_TICKS": ticks, "SEAM_TIME": time, "SEAM_RAND": rands,
               "SEAM_MARK_TICKS": mark_ticks}
    scripted = {k: v for k, v in scripts.items() if v is not None}
    if scripted:
        env["LD_PRELOAD"] = os.environ["SEAM_PRELOAD"]
        for variable, values in scripted.items():
            if isinstance(values, int):
                values = [values]
            env[variable] = ",".join(str(v) for v in values)
    return env


def eventually(condition, what, seconds=30):
    """Waits until condition() holds, polling; fails after the given time."""
    deadline = monotonic() + seconds
    while not condition():
        if monotonic() > deadline:
            raise AssertionError(f"not within {seconds} s: {what}")
        sleep(0.01)


TICK_MARK = re.compile("\0tick (\\d+)\0")


def split_at_tick_marks(text):
    """A run's output with the seam's tick marks taken out, and what had been
    written before each tick reading, in order."""
    pieces = TICK_MARK.split(text)
    texts, numbers = pieces[::2], [int(n) for n in pieces[1::2]]
    if numbers != list(range(1, len(numbers) + 1)):
        raise AssertionError(f"tick marks out of order: {numbers}")
    return "".join(texts), ["".join(texts[:n]) for n in numbers]


def out_of_bounds(what, output, limit_reached):
    """The failure of a run that passed a bound: which one, and how its
    output began."""
    bound = (f"more than {OUTPUT_LIMIT} bytes of output" if limit_reached
             else f"still running after {RUN_DEADLINE} s")
    return AssertionError(f"{what}: {bound}; its output began {bytes(output[:300])!r}")


def read_until(fd, output, text, deadline, what):
    """Reads from fd into output (a bytearray) until text is in it, and fails
    at the output limit, at the deadline or at the end of the output."""
    while text not in output:
        if len(output) > OUTPUT_LIMIT:
            raise out_of_bounds(what, output, limit_reached=True)
        remaining = deadline - monotonic()
        if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
            raise out_of_bounds(what, output, limit_reached=False)
        chunk = os.read(fd, 65536)
        if not chunk:
            raise AssertionError(f"{what}: output ended before {text!r}: {bytes(output[-300:])!r}")
        output += chunk


class Run:
    """A program of the build (or another command, named for the messages),
    started as soon as it fits in the test's share (see Share), with
    standard input at end of input unless told otherwise; finish() collects
    what it prints. The seam's scripts are those of seam_environment,
    environment adds variables, peak_mib is the run's peak memory where it
    is not the program's own, other options go to Popen."""

    def __init__(self, name, command=None, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                 ticks=None, time=None, rands=None, mark_ticks=None, environment=(),
                 peak_mib=None, **popen_options):
        self.name = name
        self.stdout = bytearray()
        self.stderr = bytearray()
        self.over_limit = False
        self.own_session = popen_options.get("start_new_session", False)
        self.process = started(
            command or program(name), peak_of(name) if peak_mib is None else peak_mib, name,
            stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
            env={**seam_environment(ticks, time, rands, mark_ticks), **dict(environment)},
            **popen_options)
        self.deadline = monotonic() + RUN_DEADLINE

    def read_until(self, text):
        """Reads standard output until text has appeared in it."""
        read_until(self.process.stdout.fileno(), self.stdout, text.encode(), self.deadline,
                   self.name)

    def collect(self, stream, output):
        """Reads a stream to its end, ending the run at the output limit."""
        while chunk := os.read(stream.fileno(), 65536):
            output += chunk
            if len(self.stdout) + len(self.stderr) > OUTPUT_LIMIT:
                self.over_limit = True
                self.end()
                return

    def end(self):
        if self.process.poll() is None:
            if self.own_session:
                os.killpg(self.process.pid, signal.SIGKILL)  # what it started, too
            else:
                self.process.kill()

    def kill(self):
        self.end()
        self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            if stream:
                stream.close()


def finish(runs):
    """Lets every run end, reading all their output side by side, and returns
    what each did as a CompletedProcess with text output, in order. A run that
    passes a bound fails the test at once, and every run is then ended."""
    runs = list(runs)
    readers = [threading.Thread(target=run.collect, args=(stream, output))
               for run in runs
               for stream, output in ((run.process.stdout, run.stdout),
                                      (run.process.stderr, run.stderr))
               if stream]
    try:
        for reader in readers:
            reader.start()
        while True:
            running = [run for run in runs if run.process.poll() is None]
            over = [run for run in runs if run.over_limit]
            late = [run for run in running if monotonic() > run.deadline]
            if over or late:
                failed = (over or late)[0]
                raise out_of_bounds(failed.name, failed.stdout, limit_reached=bool(over))
            if not running:
                break
            sleep(0.05)
        for reader in readers:
            reader.join()
        over = [run for run in runs if run.over_limit]  # in what came after the end
        if over:
            raise out_of_bounds(over[0].name, over[0].stdout, limit_reached=True)
    finally:
        for run in runs:
            run.end()
        for reader in readers:
            if reader.is_alive():
                reader.join()
        for run in runs:
            run.kill()
    return [subprocess.CompletedProcess(run.process.args, run.process.returncode,
                                        run.stdout.decode(), run.stderr.decode())
            for run in runs]


def run(name, **options):
    """Runs a program to its end (see Run); stdout and stderr are decoded as
    they are: Windows' line ends stay."""
    return finish([Run(name, **options)])[0]
