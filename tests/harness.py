"""Runs the real programs for the tests and reads what they print.

The build hands over the paths: VECDEMO, LOOPBENCH, and SEAM_PRELOAD, what
LD_PRELOAD needs to load the library that scripts the tick clock, time() and
rand(). For a Windows build it also hands over PROGRAM_RUNNER (Wine) and
TARGET_SYSTEM=Windows.
"""
import os
import re
import shlex
import subprocess

# The whole run of a program in the slowest configuration, with room to spare.
RUN_TIMEOUT = 600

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


def program(name):
    """The command line that starts a program of the build."""
    return shlex.split(os.environ.get("PROGRAM_RUNNER", "")) + [path(name)]


def seam_environment(ticks=None, time=None, rands=None):
    """The environment that scripts the given values into a program."""
    env = dict(os.environ)
    scripts = {"SEAM_TICKS": ticks, "SEAM_TIME": time, "SEAM_RAND": rands}
    scripted = {k: v for k, v in scripts.items() if v is not None}
    if scripted:
        env["LD_PRELOAD"] = os.environ["SEAM_PRELOAD"]
        for variable, values in scripted.items():
            if isinstance(values, int):
                values = [values]
            env[variable] = ",".join(str(v) for v in values)
    return env


def run(name, preexec_fn=None, **scripts):
    """Runs a program to its end with standard input at end of input. stdout
    and stderr are decoded as they are: Windows' line ends stay."""
    result = subprocess.run(
        program(name),
        stdin=subprocess.DEVNULL,
        capture_output=True,
        env=seam_environment(**scripts),
        preexec_fn=preexec_fn,
        timeout=RUN_TIMEOUT,
    )
    result.stdout = result.stdout.decode()
    result.stderr = result.stderr.decode()
    return result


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
