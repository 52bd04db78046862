"""Every verdict's words: in full on report.md and in measurements.json,
short where shown apart from its value, one word in a table, and plain in
the lesson; and the bounds every word is decided by."""
from ..base.verdicts import Verdict


# The words of each verdict; the names in braces are the fields beside it
# ({family} with what it counts, {bounds} as "×0.91–×1.1").
WORDS = {
    Verdict.FASTER: "faster",
    Verdict.SLOWER: "slower",
    Verdict.SAME: "the same within {bounds}",
    Verdict.UNDECIDED: "undecided: reaches across {bounds}",
    Verdict.TOO_FEW_RUNS: "too few runs for an interval",
    Verdict.FASTER_WITHHELD: "faster by its interval, withheld by the correction",
    Verdict.SLOWER_WITHHELD: "slower by its interval, withheld by the correction",
    Verdict.TOO_CLOSE: "its pairs spread too widely to rule out chance among {family}",
    Verdict.TWO_CLUSTERS: "not decided: its paired ratios fall in two clusters that disagree",
    Verdict.FASTER_IN_EVERY_LAYOUT: "faster in every layout",
    Verdict.SLOWER_IN_EVERY_LAYOUT: "slower in every layout",
    Verdict.DEPENDS_ON_THE_LAYOUT: ("depends on the layout: faster in {faster_in} of {layouts} "
                                    "layouts, slower in {slower_in}, the same in {same_in}"),
    Verdict.LAYOUTS_DIFFER: "the layouts differ",
    Verdict.PLACEMENTS_DIFFER: "the placements differ beyond what layouts at one placement do",
    Verdict.CROSSING_SLOWER: "crossing is slower",
    Verdict.CROSSING_FASTER: "crossing is faster",
    Verdict.FOUND_WITHHELD: "found alone, withheld by the correction among {family}",
    Verdict.NOT_FOUND: "no difference found",
    Verdict.CANNOT_PASS: ("this design cannot pass: of {labellings} labellings the least p is "
                          "{smallest_p:.2g}, above Holm's first threshold {threshold:.2g} "
                          "among {family}"),
    Verdict.NO_ROUND_RAN_EVERY_LAYOUT: "no round ran every layout",
    Verdict.TOO_FEW_LAYOUTS: "no test: {have} layouts, a test needs at least {need}",
    Verdict.TOO_FEW_ROUNDS: "no test: {have} round, a test needs at least {need}",
    Verdict.NO_LAYOUT_CROSSES: "no layout's loop crosses a 64-byte boundary",
    Verdict.EVERY_LAYOUT_CROSSES: "the loop crosses a 64-byte boundary in every layout",
    Verdict.RESIDUES_DISAGREE: "layouts with the same offset modulo 64 differ in crossing",
    Verdict.NO_LINE_HAS_BOTH_KINDS: "no loop line has both crossing and other layouts",
    Verdict.LAYOUTS_IN_PARTS: ("its rounds fall in parts that share no round, so its layouts' "
                               "effects are each part's own"),
    Verdict.MORE_THAN_CHANCE: "more than chance explains",
    Verdict.NO_MORE_THAN_CHANCE: "no more than chance explains",
    Verdict.TOO_FEW_STACK_STARTS: ("{have} runs with a recorded stack start in rounds that "
                                   "ran every layout, too few for a correlation"),
    Verdict.ONE_STACK_START: "every run's stack started at {at} modulo {modulus}",
    Verdict.REMOVES: "removes",
    Verdict.REDUCES: "reduces",
    Verdict.KEEPS: "keeps",
    Verdict.INCONCLUSIVE: "inconclusive",
    Verdict.STRADDLES_A_BOUND: "a layout's interval straddles a bound",
    Verdict.TOO_NOISY_TO_PASS: "too noisy to pass even without an effect",
    Verdict.TOO_SMALL_A_DESIGN: "too few rounds or layouts for a test",
    Verdict.PLAIN_WITHIN: "the plain build's layouts already lie within the bound",
    Verdict.INTERACTION_UNSEEN: ("the layout × build interaction does not show the two builds' "
                                 "layouts differ"),
}


# A verdict's words where it is shown apart from the value whose fields
# its full words name (an earlier run's verdict beside this one's).
SHORT = {
    Verdict.DEPENDS_ON_THE_LAYOUT: "depends on the layout",
    Verdict.TOO_CLOSE: "its pairs spread too widely to rule out chance",
    Verdict.FOUND_WITHHELD: "found alone, withheld by the correction",
    Verdict.CANNOT_PASS: "this design cannot pass Holm's first threshold",
}

# The verdicts as the lesson says them to a learner.
PLAIN = {
    Verdict.FASTER: "faster",
    Verdict.SLOWER: "slower",
    Verdict.SAME: "the same within {bounds}",
    Verdict.UNDECIDED: "undecided",
    Verdict.TOO_FEW_RUNS: "too few rounds to tell",
    Verdict.FASTER_WITHHELD: "faster, but too few clean rounds to rule out chance",
    Verdict.SLOWER_WITHHELD: "slower, but too few clean rounds to rule out chance",
    Verdict.TWO_CLUSTERS: "undecided: its rounds fall in two clusters that disagree",
    Verdict.FASTER_IN_EVERY_LAYOUT: "faster wherever the code sits",
    Verdict.SLOWER_IN_EVERY_LAYOUT: "slower wherever the code sits",
    Verdict.DEPENDS_ON_THE_LAYOUT: "depends on where the code sits",
}

# The ladder forests' keys: the filled, half-filled and open marks, in the
# words of the page each chart stands on (the report's, the lesson's).
FOREST_KEYS = {
    "report": ("faster or slower", "faster or slower by its interval, withheld by the correction",
               "the same, undecided, or too few runs for an interval"),
    "lesson": ("faster or slower", "held back: the correction for many lines holds it back",
               "the same, or can't tell"),
}

def plain(found):
    """A step's or comparison's verdict in the lesson's words."""
    return PLAIN[found.said].format(bounds=bounds_words(found.bounds))


def bounds_words(bounds):
    """The bounds: "±5%" where they are ×1/b and ×b, else "×0.91–×1.1"."""
    if not bounds:
        return "the equivalence bounds"
    if abs(bounds[0] * bounds[1] - 1) < 1e-9:
        return f"±{bounds[1] - 1:.0%}"
    return f"×{bounds[0]:g}–×{bounds[1]:g}"


def words(verdict, /, noun="comparisons", none=False, short=False, **details):
    """A verdict in words, its details the fields beside it (family: the
    size of the Holm family that made it); noun: what the family counts;
    none: a reason no test was made, said as "none: …"; short: shown apart
    from the value whose fields its full words name (SHORT)."""
    if verdict is None:
        return "—"
    if short and verdict in SHORT:
        text = SHORT[verdict]
    else:
        details["family"] = f"{details.get('family')} {noun}"
        details["bounds"] = bounds_words(details.get("bounds"))
        text = WORDS[verdict].format(**details)
    return f"none: {text}" if none else text


# One way of saying a comparison on report.md: the ratio, its interval, its
# n and one word. Each verdict's word, after Holm's correction.
WORD = {
    Verdict.FASTER: "faster",
    Verdict.SLOWER: "slower",
    Verdict.SAME: "the same",
    Verdict.UNDECIDED: "can't tell",
    Verdict.TOO_FEW_RUNS: "can't tell",
    Verdict.FASTER_WITHHELD: "held back",
    Verdict.SLOWER_WITHHELD: "held back",
    Verdict.REMOVES: "removes",
    Verdict.REDUCES: "reduces",
    Verdict.KEEPS: "keeps",
    Verdict.INCONCLUSIVE: "can't tell",
    Verdict.TWO_CLUSTERS: "can't tell",
    Verdict.DEPENDS_ON_THE_LAYOUT: "depends on the layout",
}

def word(verdict):
    """A verdict's one word on report.md ("—" without one)."""
    return WORD.get(verdict, "—") if verdict else "—"
