"""Every verdict the analysis gives, as values of one type. Their words live
in cells.py alone; a detail a verdict carries (the size of Holm's family,
how many layouts a test had) is a field beside it in the derived record.

A ratio's verdict comes from its interval alone, one rule for every ratio
(statistics.verdict): excluding 1, faster or slower; holding 1 within the
policy's equivalence bounds, the same; holding 1 and reaching past a bound,
undecided. Holm's correction within a family may then withhold a faster or
slower, and says why."""
from enum import Enum, auto


class Verdict(Enum):
    # A ratio's interval against 1 and against the equivalence bounds.
    FASTER = auto()
    SLOWER = auto()
    SAME = auto()                       # holds 1, within the bounds
    UNDECIDED = auto()                  # holds 1, reaches past a bound
    TOO_FEW_RUNS = auto()               # too few values for an interval
    # What Holm's correction within a family leaves of a faster or slower,
    # and why it withheld one.
    FASTER_WITHHELD = auto()
    SLOWER_WITHHELD = auto()
    TOO_CLOSE = auto()                  # the values spread too widely for the family
    # The guard on a decided ratio, which leaves it undecided: its values
    # fall in two clusters, which their mean describes neither of.
    TWO_CLUSTERS = auto()
    # A comparison over the layouts, from each layout's own interval.
    FASTER_IN_EVERY_LAYOUT = auto()
    SLOWER_IN_EVERY_LAYOUT = auto()
    DEPENDS_ON_THE_LAYOUT = auto()      # faster in one layout, slower in another
    # Tests without an interval: Friedman's test of the layouts, the
    # crossing contrast.
    LAYOUTS_DIFFER = auto()
    PLACEMENTS_DIFFER = auto()          # beyond what layouts at one placement do
    CROSSING_SLOWER = auto()
    CROSSING_FASTER = auto()
    FOUND_WITHHELD = auto()             # below alpha alone, withheld by Holm's correction
    NOT_FOUND = auto()
    CANNOT_PASS = auto()                # the design's smallest p is above the family's threshold
    # Why a test of the layouts was not made.
    NO_ROUND_RAN_EVERY_LAYOUT = auto()
    TOO_FEW_LAYOUTS = auto()
    TOO_FEW_ROUNDS = auto()
    NO_LAYOUT_CROSSES = auto()
    EVERY_LAYOUT_CROSSES = auto()
    RESIDUES_DISAGREE = auto()          # layouts of one residue modulo 64 differ in crossing
    NO_LINE_HAS_BOTH_KINDS = auto()
    LAYOUTS_IN_PARTS = auto()           # rounds in parts that share no round: effects within each
    # The residue test's answer: does crossing explain the layouts' effects?
    MORE_THAN_CHANCE = auto()
    NO_MORE_THAN_CHANCE = auto()
    # Why the stack test was not made.
    TOO_FEW_STACK_STARTS = auto()
    ONE_STACK_START = auto()
    # The aligned control: does aligning every loop head remove the layout effect?
    REMOVES = auto()
    REDUCES = auto()                    # the interaction shows less, without a removal
    KEEPS = auto()
    INCONCLUSIVE = auto()
    # What made the control inconclusive.
    STRADDLES_A_BOUND = auto()          # an interval neither within the bounds nor beyond them
    TOO_NOISY_TO_PASS = auto()          # the design would fail without any effect
    TOO_SMALL_A_DESIGN = auto()         # too few rounds or layouts to check the design
    PLAIN_WITHIN = auto()               # the plain build's layouts already lie within the bound
    INTERACTION_UNSEEN = auto()         # the two builds' layouts not shown to differ


MEASURABLE = (Verdict.FASTER, Verdict.SLOWER)
# A ratio that changed: over the layouts, or in every layout.
CHANGED = MEASURABLE + (Verdict.FASTER_IN_EVERY_LAYOUT, Verdict.SLOWER_IN_EVERY_LAYOUT)
WITHHELD = {Verdict.FASTER: Verdict.FASTER_WITHHELD, Verdict.SLOWER: Verdict.SLOWER_WITHHELD}
GUARDED = (Verdict.TWO_CLUSTERS,)
