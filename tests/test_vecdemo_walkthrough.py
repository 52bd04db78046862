# ctest: platforms linux, at once vecdemo 6 loopbench 0 small 0
"""The algorithm walkthrough on scripted random values."""
import unittest

from expected import match_lines, vecdemo_sections, walkthrough_patterns
from runner import Run, finish

WORKED = [2, 1, 4, 4, 0, 1, 3, 3, 2, 0, 1, 4, 2, 2, 0, 3, 1, 0, 4, 1]

# name: fill values, positions of the 1s, distinct values ascending, lines
CASES = {
    "worked case": (WORKED, [1, 5, 10, 16, 19], [0, 1, 2, 3, 4], 87),
    "no 1": ([0, 2, 3, 4] * 5, [], [0, 2, 3, 4], 79),
    "only 1 at position 19": ([0, 2, 3, 4] * 4 + [4, 3, 0, 1], [19], [0, 1, 2, 3, 4], 83),
    "all 1s": ([1] * 20, list(range(20)), [1], 90),
    "all equal": ([3] * 20, [], [3], 70),
    "2 missing": ([0, 1, 3, 4] * 5, [1, 5, 9, 13, 17], [0, 1, 3, 4], 84),
}


def rand_results(values):
    """rand() results whose remainders by 5 are the values, most far above 4."""
    return [v + 5 * (position * 99991 % 400000000) for position, v in enumerate(values)]


class Walkthrough(unittest.TestCase):
    def test_cases(self):
        results = finish(Run("vecdemo", rands=rand_results(values))
                         for values, _, _, _ in CASES.values())
        for (name, (values, ones, distinct, lines)), result in zip(CASES.items(), results):
            with self.subTest(name):
                _, walkthrough = vecdemo_sections(self, result)
                self.assertEqual(len(walkthrough), lines)
                match_lines(self, walkthrough, walkthrough_patterns(values, ones, distinct))


if __name__ == "__main__":
    unittest.main()
