"""The ladder of configurations, the steps between its rungs, and the
comparisons between loop forms that the report draws."""
from dataclasses import dataclass


@dataclass(frozen=True)
class Configuration:
    name: str  # the configure and build preset
    what: str


# In the order of the report's tables: the debug configuration taken apart,
# the optimised builds, the other library, and the control.
LADDER = [
    Configuration("o0", "-O0 -g alone"),
    Configuration("o0-checks", "-O0 -g with the library's subscript checks"),
    Configuration("debug", "the debug configuration: checks, stack guard, pattern-filled locals"),
    Configuration("debug-iterators", "debug plus libstdc++'s debug mode (checked iterators)"),
    Configuration("og-checks", "-Og -g with the subscript checks"),
    Configuration("release", "-O2"),
    Configuration("o3", "-O3"),
    Configuration("libcxx", "debug built with Clang against libc++"),
    Configuration("debug-aligned", "debug with functions aligned to 64 bytes: the same "
                  "instructions at other addresses, loops not aligned (control)"),
]
NAMES = [configuration.name for configuration in LADDER]
QUICK = ["debug", "release"]
# The rung whose difference to debug is placement alone.
CONTROL = "debug-aligned"

# (configuration, the one below it, what the step adds)
STEPS = [
    ("o0-checks", "o0", "the subscript checks"),
    ("debug", "o0-checks", "the stack guard and pattern-filled locals"),
    ("debug-iterators", "debug", "checked iterators"),
    ("og-checks", "o0-checks", "-Og in place of -O0, checks kept"),
    ("release", "debug", "the whole debug configuration against -O2"),
    ("o3", "release", "-O3 in place of -O2"),
    ("libcxx", "debug", "Clang and libc++ in place of GCC and libstdc++"),
    (CONTROL, "debug", "placement only: the same instructions at other addresses"),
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


def steps_within(names):
    """The steps whose both ends are among the configurations measured."""
    return [step for step in STEPS if step[0] in names and step[1] in names]
