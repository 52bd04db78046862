"""Runs the real programs for the tests, side by side and within bounds,
and reads what they print.

The build hands over the paths: VECDEMO, LOOPBENCH, and SEAM_PRELOAD, what
LD_PRELOAD needs to load the library that scripts the tick clock, time() and
rand(); the tests of other parts find theirs (BUILD_DIR, CPACK_COMMAND,
COUNTER_PROBE, ...) in tests/CMakeLists.txt. For a Windows build it also
hands over PROGRAM_RUNNER (Wine) and TARGET_SYSTEM=Windows.
"""
import os
import re
import select
import shlex
import signal
import subprocess
import threading
from time import monotonic, sleep

# Bounds of every program run in the tests. The largest real output is about
# 5 KB, so a program that writes more has run away. The deadline fits the
# slowest configuration (AddressSanitizer) on a 2-core machine with other
# tests running beside it.
OUTPUT_LIMIT = 256 * 1024
RUN_DEADLINE = 600

WINDOWS = os.environ.get("TARGET_SYSTEM") == "Windows"

# Windows writes text-mode line ends as "\r\n"; the tests check them as such.
LINE_END = "\r\n" if WINDOWS else "\n"

PAUSE_PROMPT = "Press any key to continue . . . "

# The pause prompt is the command processor's own: ours ends its line, cmd
# under Wine words it differently and does not.
PAUSE_PATTERN = (r"Press any key to continue(?: \. \. \. |\.\.\. )(?:\r\n)?" if WINDOWS
                 else re.escape(PAUSE_PROMPT + "\n"))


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


def state_of(pid):
    """A process's state letter: S while it sleeps (in a read, say), T when
    it is stopped; None once it has ended."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return None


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
    started at once with standard input at end of input unless told
    otherwise; finish() collects what it prints. The seam's scripts are
    those of seam_environment, environment adds variables, other options go
    to Popen."""

    def __init__(self, name, command=None, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                 ticks=None, time=None, rands=None, mark_ticks=None, environment=(),
                 **popen_options):
        self.name = name
        self.stdout = bytearray()
        self.stderr = bytearray()
        self.over_limit = False
        self.own_session = popen_options.get("start_new_session", False)
        self.deadline = monotonic() + RUN_DEADLINE
        self.process = subprocess.Popen(
            command or program(name), stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
            env={**seam_environment(ticks, time, rands, mark_ticks), **dict(environment)},
            **popen_options)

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


def lines_of(test, text):
    """The lines of a program's output, each of which must have its line end."""
    test.assertTrue(text.endswith(LINE_END), f"no line end at the end of {text[-80:]!r}")
    return text.split(LINE_END)[:-1]


def match_lines(test, lines, patterns):
    """Checks each line against its pattern (a regular expression that must
    match the whole line); returns the groups of all matches in order."""
    test.assertEqual(len(lines), len(patterns), "\n".join(lines))
    groups = []
    for number, (line, pattern) in enumerate(zip(lines, patterns), start=1):
        found = re.fullmatch(pattern, line)
        test.assertIsNotNone(found, f"line {number}: {line!r} !~ {pattern!r}")
        groups.extend(found.groups())
    return groups


def literal(text):
    return re.escape(text)


# An elapsed time as the stream prints a double by default.
ELAPSED = r"(-?\d+(?:\.\d+)?(?:e[+-]\d+)?)"


def elapsed_line(label):
    return literal(label) + ELAPSED + literal(" ms ")


# The sixteen lines of vecdemo's storage growth experiment. The groups are
# the three elapsed times and the capacities after growth and after reserve.
VECDEMO_PHASE_A = [
    literal("capacity: 0"),
    literal("Time measurement"),
    "=" * 30,
    literal("the memory is allocated in portions when the vector is filled"),
    elapsed_line("push_back - first run   :   elapsed = "),
    r"capacity: (\d+)",
    literal("memory is released"),
    literal("capacity: 0"),
    literal("we allocate memory for the entire vector. Now push_back does not reallocate memory"),
    literal("vec.reserve(100000000);"),
    r"capacity: (\d+)",
    elapsed_line("push_back - second run  :   elapsed = "),
    literal("we use clear (), but the memory is not released."),
    elapsed_line("push_back - third run  :   elapsed = "),
    literal("End of time measurement tests"),
    "=" * 30,
]


def vecdemo_sections(test, result):
    """Splits a complete vecdemo run into phase A, the walkthrough and the
    pause prompt, after checking that it ended well."""
    test.assertEqual(result.returncode, 0, result.stderr)
    test.assertEqual(result.stderr, "")
    printed, prompt_starts, prompt = result.stdout.rpartition("Press any key")
    test.assertRegex(prompt_starts + prompt, "^" + PAUSE_PATTERN + r"\Z",
                     "the run must end with the pause")
    lines = lines_of(test, printed)
    return lines[:16], lines[16:]


def check_vecdemo_real_run(test, result):
    """Checks a complete run of vecdemo on real ticks and random values: the
    storage growth experiment with its capacities and whole times, the
    walkthrough, the pause at the end."""
    phase_a, walkthrough = vecdemo_sections(test, result)
    first, grown, reserved, second, third = match_lines(test, phase_a, VECDEMO_PHASE_A)
    test.assertGreaterEqual(int(grown), 100000000)
    test.assertGreaterEqual(int(reserved), 100000000)
    for elapsed in (first, second, third):
        test.assertRegex(elapsed, r"^\d+$", "whole milliseconds, never negative")
    check_random_walkthrough(test, walkthrough)


def walkthrough_patterns(values, ones, distinct):
    """The walkthrough for 20 fill values, the positions of their 1s and
    their distinct values ascending. Past the distinct values, the listing
    after unique shows whatever unique left there."""

    def listing(numbers):
        return [literal(f"it = {i}\t   {v}") for i, v in enumerate(numbers)]

    left_by_unique = [rf"it = {i}\t   -?\d+" for i in range(len(distinct), len(values))]
    return (
        [literal("initial vec")] + listing(values)
        + [literal("find all occurrences of the number 1")]
        + [literal(f"vec[{p}] = 1") for p in ones]
        + [literal("vec after ascending sorting")] + listing(sorted(values))
        + [literal("vec after unique")] + listing(distinct) + left_by_unique
        + [literal("vec after remove data duplication")] + listing(distinct)
        + [literal("vec after descending sorting")] + listing(distinct[::-1])
        + [literal("vec_copy")] + listing(distinct[::-1])
    )


def check_random_walkthrough(test, walkthrough):
    """Checks a walkthrough of genuinely random values: 20 values from 0 to
    4, and every step's listing as those values make it."""
    values = [int(line.split("\t   ")[1]) for line in walkthrough[1:21]]
    test.assertTrue(all(0 <= v <= 4 for v in values), values)
    ones = [i for i, v in enumerate(values) if v == 1]
    distinct = sorted(set(values))
    match_lines(test, walkthrough, walkthrough_patterns(values, ones, distinct))
    test.assertEqual(len(walkthrough), 67 + len(ones) + 3 * len(distinct))


# The eleven lines of loopbench: seven elapsed times (the groups), the
# separator and the sizes and capacities of the small arrays.
LOOPBENCH_LINES = [
    elapsed_line("(size_t it = 0; it < vec.size(); ++it)  :   elapsed = "),
    elapsed_line("for (size_t it = 0; it < no_it; ++it)  :   elapsed = "),
    elapsed_line("for (size_t it = 0; it < no_it; ++it)  :   elapsed = "),
    elapsed_line("copy_vec preparation  :   elapsed = "),
    elapsed_line("for ( auto p : vec)  :   elapsed = "),
    "",
    "=" * 56,
    literal("vec     : size = 10000  capacity = 10000"),
    literal("copy_vec: size = 10000  capacity = 10000"),
    elapsed_line("for (size_t it = 0; it < dim_1; ++it)  :   elapsed = "),
    elapsed_line("for (auto p : vec)  :   elapsed = "),
]


def loopbench_elapsed(test, result):
    """The seven elapsed times of a complete loopbench run, after checking
    every line of it and that it ended well."""
    test.assertEqual(result.returncode, 0, result.stderr)
    test.assertEqual(result.stderr, "")
    return match_lines(test, lines_of(test, result.stdout), LOOPBENCH_LINES)


def check_loopbench_real_run(test, result):
    """Checks a complete run of loopbench on the real tick counter: every
    line, with whole times."""
    for elapsed in loopbench_elapsed(test, result):
        test.assertRegex(elapsed, r"^\d+$", "whole milliseconds, never negative")
