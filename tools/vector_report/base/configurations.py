"""The ladder of configurations, the steps between its rungs, and the
comparisons between loop forms that the report draws."""
from dataclasses import dataclass


@dataclass(frozen=True)
class Configuration:
    name: str  # the configure and build preset
    what: str


# In the order of the report's tables: the debug configuration taken apart,
# the optimised builds and the other library.
LADDER = [
    Configuration("o0", "-O0 -g alone"),
    Configuration("o0-checks", "-O0 -g with the library's subscript checks"),
    Configuration("debug", "the debug configuration: checks, stack guard, pattern-filled locals"),
    Configuration("debug-iterators", "debug plus libstdc++'s debug mode (checked iterators)"),
    Configuration("og-checks", "-Og -g with the subscript checks"),
    Configuration("release", "-O2"),
    Configuration("o3", "-O3"),
    Configuration("release-aligned", "-O2, every loop head at the start of a 64-byte line"),
    Configuration("o3-aligned", "-O3, every loop head at the start of a 64-byte line"),
    Configuration("libcxx", "debug built with Clang against libc++"),
]
NAMES = [configuration.name for configuration in LADDER]

# The roles, each named once. The reference build, in which the programs
# are meant to be run (a class runs them from an IDE), and the featured
# optimised build, the one the cross-check, the charts and the lesson use.
REFERENCE = "debug"
FEATURED = "release"
# The lesson's table sets these two side by side.
LESSON_PAIR = (REFERENCE, FEATURED)
# The steps the lesson names, by role: the whole optimisation, the
# subscript checks alone, the checked iterators.
OPTIMISED = (FEATURED, REFERENCE)
SUBSCRIPT_CHECKS = ("o0-checks", "o0")
CHECKED_ITERATORS = ("debug-iterators", REFERENCE)
QUICK = ["debug", "release", "release-aligned"]
# Round 0 of every run is the uncounted warm-up; rounds from this one count.
WARM_UP_ROUNDS = 1
# Code layouts per configuration (--quick: QUICK_LAYOUTS). The optimised
# builds, a few seconds a run, run every layout in every round, so that
# each layout has a run in each round; the others run one layout per round,
# another each round, so that their figures span the layouts too. A ratio's
# unit is the layout, and rounds that repeat a one-layout build's layout
# are one unit: so those builds have as many layouts as a full run has
# rounds (16), each round another, where 8 would cap their units at 8. The
# paddings come in turn at each offset modulo 64, so 8 layouts are 2 at
# each of the 4 placements and 16 are 4; the every-layout builds take the
# first 8.
LAYOUTS = 8
LAYOUTS_ONE_A_ROUND = 16
QUICK_LAYOUTS = 2
# Where each loop sits is set against its time in these builds too; the
# aligned ones are the control, in which no layout moves a loop within its
# 64-byte line.
EVERY_LAYOUT = ("release", "o3", "release-aligned", "o3-aligned")
ALIGNED = {"release-aligned": "release", "o3-aligned": "o3"}
# The aligned builds time loopbench only: vecdemo's layout share is small,
# and its runs would take the hour's time from the rounds the steps need.
TIMED_PROGRAMS = {name: ("loopbench",) for name in ALIGNED}
# Where vecdemo's growth is recorded, allocation by allocation.
GROWTH = ("debug", "release", "libcxx")

# (configuration, the one it is set against, what the step adds)
STEPS = [
    ("o0-checks", "o0", "the subscript checks"),
    ("debug", "o0-checks", "the stack guard and pattern-filled locals"),
    ("debug-iterators", "debug", "checked iterators"),
    ("og-checks", "o0-checks", "-Og in place of -O0, checks kept"),
    ("release", "debug", "the whole debug configuration against -O2"),
    ("o3", "release", "-O3 in place of -O2"),
    ("libcxx", "debug", "Clang and libc++ in place of GCC and libstdc++"),
    ("release-aligned", "release", "every loop head aligned to 64 bytes"),
    ("o3-aligned", "o3", "every loop head aligned to 64 bytes"),
]

# Loop forms and append runs against each other, within the same runs:
# (program, place of the line, place of the line it is compared with, question)
COMPARISONS = [
    ("vecdemo", 0, 1, "growing on demand against after reserve"),
    ("vecdemo", 1, 2, "after reserve against after clear"),
    ("loopbench", 0, 1, "asking size() against the cached count"),
    ("loopbench", 1, 2, "the cached count against the raw pointer"),
    ("loopbench", 1, 4, "index loop against range loop, large array"),
    ("loopbench", 5, 6, "index loop against range loop, small array"),
]


# What a learner may not know of a step's setting, beside what it adds.
GLOSS = {"og-checks": "debuggable optimisation", "libcxx": "the other compiler and library"}

# The steps a learner meets first, which the README's smaller chart shows.
LESSON_STEPS = (OPTIMISED, SUBSCRIPT_CHECKS, CHECKED_ITERATORS)


def steps_within(names):
    """The steps whose both ends are among the configurations measured."""
    return [step for step in STEPS if step[0] in names and step[1] in names]
