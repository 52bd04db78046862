"""Runs the real programs for the tests and reads what they print.

The build hands over the paths: VECDEMO, LOOPBENCH, and SEAM_PRELOAD, what
LD_PRELOAD needs to load the library that scripts the tick clock, time() and
rand().
"""
import os
import re
import subprocess

# The whole run of a program in the slowest configuration, with room to spare.
RUN_TIMEOUT = 600

PAUSE_PROMPT = "Press any key to continue . . . "


def program(name):
    return os.environ[name.upper()]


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


def run(name, stdin=subprocess.DEVNULL, input=None, preexec_fn=None, **scripts):
    """Runs a program to its end; stdout and stderr as text."""
    return subprocess.run(
        [program(name)],
        stdin=subprocess.PIPE if input is not None else stdin,
        input=input,
        capture_output=True,
        text=True,
        env=seam_environment(**scripts),
        preexec_fn=preexec_fn,
        timeout=RUN_TIMEOUT,
    )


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
    lines = result.stdout.split("\n")
    test.assertEqual(lines[-2:], [PAUSE_PROMPT, ""], "the run must end with the pause")
    return lines[:16], lines[16:-2]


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
    lines = result.stdout.split("\n")
    test.assertEqual(lines[-1], "", "the last line ends with a newline")
    return match_lines(test, lines[:-1], LOOPBENCH_LINES)
