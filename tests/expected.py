"""What the programs print, as the tests check it: their lines as
patterns, and the checks of whole runs. A change to the programs' output
changes this file (and the report's reading of timed lines, whose pattern
both share)."""
import re

from vector_report.measure import output
from vector_report.base.timed_lines import of

from runner import WINDOWS

# Windows writes text-mode line ends as "\r\n"; the tests check them as such.
LINE_END = "\r\n" if WINDOWS else "\n"

PAUSE_PROMPT = "Press any key to continue . . . "

# The pause prompt is the command processor's own: ours ends its line, cmd
# under Wine words it differently and does not.
PAUSE_PATTERN = (r"Press any key to continue(?: \. \. \. |\.\.\. )(?:\r\n)?" if WINDOWS
                 else re.escape(PAUSE_PROMPT + "\n"))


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


def elapsed_line(program, place):
    """The program's timed line at this place, as the table of timed lines
    has it; its group is the elapsed time."""
    return output.timed_line_pattern(of(program, place).prefix)


# The sixteen lines of vecdemo's storage growth experiment. The groups are
# the three elapsed times and the capacities after growth and after reserve.
VECDEMO_PHASE_A = [
    literal("capacity: 0"),
    literal("Time measurement"),
    "=" * 30,
    literal("the memory is allocated in portions when the vector is filled"),
    elapsed_line("vecdemo", 0),
    r"capacity: (\d+)",
    literal("memory is released"),
    literal("capacity: 0"),
    literal("we allocate memory for the entire vector. Now push_back does not reallocate memory"),
    literal("vec.reserve(100000000);"),
    r"capacity: (\d+)",
    elapsed_line("vecdemo", 1),
    literal("we use clear (), but the memory is not released."),
    elapsed_line("vecdemo", 2),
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
    return lines[:len(VECDEMO_PHASE_A)], lines[len(VECDEMO_PHASE_A):]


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
    # Seven headings, three listings of all 20 values (the first, the sorted
    # one, the one after unique), a line per 1 and three listings of the
    # distinct values.
    test.assertEqual(len(walkthrough), 7 + 3 * 20 + len(ones) + 3 * len(distinct))


# The eleven lines of loopbench: seven elapsed times (the groups), the
# separator and the sizes and capacities of the small arrays.
LOOPBENCH_LINES = [
    elapsed_line("loopbench", 0),
    elapsed_line("loopbench", 1),
    elapsed_line("loopbench", 2),
    elapsed_line("loopbench", 3),
    elapsed_line("loopbench", 4),
    "",
    "=" * 56,
    literal("vec     : size = 10000  capacity = 10000"),
    literal("copy_vec: size = 10000  capacity = 10000"),
    elapsed_line("loopbench", 5),
    elapsed_line("loopbench", 6),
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
