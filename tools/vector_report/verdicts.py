"""Every verdict the analysis gives, as values of one type. Their words live
in cells.py alone; a detail a verdict carries (the size of Holm's family,
how many layouts a test had) is a field beside it in the derived record."""
from enum import Enum, auto


class Verdict(Enum):
    # A ratio's interval against 1.
    FASTER = auto()
    SLOWER = auto()
    NO_DIFFERENCE = auto()
    TOO_FEW_RUNS = auto()               # too few values for an interval
    # What Holm's correction within a family leaves of a verdict.
    NOT_MEASURABLE_AFTER_CORRECTION = auto()
    DEPENDS_ON_THE_LAYOUT = auto()      # a comparison whose layouts differ
    # Friedman's test of the layouts, and the crossing contrast.
    LAYOUTS_DIFFER = auto()
    CROSSING_SLOWER = auto()
    CROSSING_FASTER = auto()
    # Why a test of the layouts was not made.
    NO_ROUND_RAN_EVERY_LAYOUT = auto()
    TOO_FEW_LAYOUTS = auto()
    TOO_FEW_ROUNDS = auto()
    NO_LAYOUT_CROSSES = auto()
    EVERY_LAYOUT_CROSSES = auto()
    RESIDUES_DISAGREE = auto()          # layouts of one residue modulo 64 differ in crossing
    NO_LINE_HAS_BOTH_KINDS = auto()
    # The residue test's answer: does crossing explain the layouts' effects?
    MORE_THAN_CHANCE = auto()
    NO_MORE_THAN_CHANCE = auto()
    # Why the stack test was not made.
    TOO_FEW_STACK_STARTS = auto()
    ONE_STACK_START = auto()
    # The aligned control: does aligning every loop head remove the layout effect?
    REMOVES = auto()
    KEEPS = auto()
    INCONCLUSIVE = auto()
    # What made the control inconclusive.
    STRADDLES_A_BOUND = auto()          # an interval neither within the bounds nor beyond them
    TOO_NOISY_TO_PASS = auto()          # the design would fail without any effect
    TOO_SMALL_A_DESIGN = auto()         # too few rounds or layouts to check the design


MEASURABLE = (Verdict.FASTER, Verdict.SLOWER)
