"""What the README's block and the handout both say, from the derived record
alone: the figures looked up by what the lesson asks, a ratio in the one
way every page says it, where the code view explains a line, and the
placement's findings in a learner's words."""
from ..render import faster_words, ms_of, ratio, ratio_of, span
from ..cells import processor_words, span_range
from ...base.configurations import FEATURED, REFERENCE
from ...base.timed_lines import LOOPBENCH
from ...base.verdicts import MEASURABLE, WITHHELD, Verdict

# One word for each verdict a learner reads; the Words list defines each.
WORD = {Verdict.FASTER: "faster", Verdict.SLOWER: "slower",
        Verdict.FASTER_IN_EVERY_LAYOUT: "faster", Verdict.SLOWER_IN_EVERY_LAYOUT: "slower",
        Verdict.SAME: "the same", Verdict.FASTER_WITHHELD: "held back",
        Verdict.SLOWER_WITHHELD: "held back",
        Verdict.DEPENDS_ON_THE_LAYOUT: "depends on the layout"}
CANT = "can't tell"


def word(found):
    return WORD.get(found.said, CANT) if found else CANT


class Figures:
    """The derived record's figures, looked up by what the lesson asks."""

    def __init__(self, derived):
        self.derived = derived
        self.lines = {(line.program, line.place): line for line in derived.lines}

    def result(self, timed, name):
        return self.lines[(timed.program, timed.place)].results.get(name)

    def ms(self, timed, name, shown=True):
        """A line's typical time, with its interval where shown, or a dash."""
        result = self.result(timed, name)
        return ms_of(result, shown) if result else "—"

    def counter(self, timed, name, key):
        counters = self.lines[(timed.program, timed.place)].counters.get(name)
        return counters[key] if counters else None

    def code(self, timed, name):
        return self.lines[(timed.program, timed.place)].code.get(name)

    def step(self, step, timed):
        """A line's ratio in a step of the ladder, (build, the one below)."""
        step = self.derived.step(*step)
        return next((row.ratio for row in step.lines if (row.program, row.place) ==
                     (timed.program, timed.place)), None) if step else None

    def comparison(self, timed, other, name):
        comparison = self.derived.comparison(timed.program, timed.place, other.place)
        return comparison and comparison.results.get(name)

    def control(self, plain):
        return next((c for c in self.derived.controls if c.plain == plain), None)


def layouts(found):
    """A ratio's n: the layouts it was taken over."""
    count = found.layouts or found.pairs
    return f"{count} layout{'s' if count != 1 else ''}"


def took(found, first, second):
    """A ratio said once, the way every page says it: "first took ×r [a–b]
    the time of second (n layouts): word" (first None: "×r [a–b] (n
    layouts): word", after the same words); where its layouts disagree,
    their span too."""
    if found is None:
        return f"{first} against {second} was not measured"
    told = (f"{first} took {ratio_of(found, faster=False)} the time of {second}"
            if first else ratio_of(found, faster=False))
    told += f"{faster_words(found.geometric_mean)} ({layouts(found)}): {word(found)}"
    if found.said is Verdict.DEPENDS_ON_THE_LAYOUT and found.span:
        told += f", {span([(low, None) for low in found.span])} by layout"
    return told


def memory_operands(view):
    """Of a loop's instructions per element, how many read or write memory."""
    return sum("[" in instruction and "lea" not in instruction.split()[0]
               for instruction in view["instructions"])


def registers_words(f, timed):
    """Why a loop that calls nothing still runs faster optimised: its
    instructions per element in the reference build and the featured one,
    and how many of them touch memory (the code view's); None where the
    record has no view of it."""
    debug, release = f.code(timed, REFERENCE), f.code(timed, FEATURED)
    if not debug or not release or debug["calls_per_element"]:
        return None
    return (f"`{REFERENCE}` keeps every variable in memory ({len(debug['instructions'])} "
            f"instructions an element, {memory_operands(debug)} of them loads or stores), "
            f"`{FEATURED}` in registers ({len(release['instructions'])}, "
            f"{memory_operands(release)} of them loads or stores)")


def placement_words(f, plain, link, short=False):
    """Whether it matters where the code sits, in a learner's words: how far
    the layouts moved a plain build's loops, on how many they differ,
    straddling and its ratio, and what aligning every loop head did (short:
    the span and the control alone); None where the record has no such
    test."""
    control = f.control(plain)
    residue = f.derived.placement_residues.get(plain)
    if control is None or control.plain_effects is None:
        return None
    effects = control.plain_effects
    if short:
        return (f"In `{plain}` the layouts moved them from {span_range(effects)}"
                + (f", straddling ×{ratio(residue.ratio, faster=False)[1:]}"
                   if residue and residue.ratio is not None else "")
                + f". {aligned_words(control, link)}")
    said = (f"In `{plain}` the {link('layout', 'layouts')} moved loopbench's loops from "
            f"{span_range(effects)} of their typical time; they differ on "
            f"{control.plain_differ} of its {control.lines} loops.")
    if residue and residue.ratio is not None:
        said += (f" The layouts whose loop {link('straddle', 'straddled')} a 64-byte line ran "
                 f"{ratio(residue.ratio, faster=False)} the time of the others ("
                 f"{residue.placements} {link('placement', 'placements')}, no interval)"
                 + (", more than chance gives." if residue.explains is Verdict.MORE_THAN_CHANCE
                    else "; chance could give that."))
    return f"{said} {aligned_words(control, link)}"


def aligned_words(control, link):
    """What aligning every loop head did, in the control's words."""
    lines = lambda n: f"{n} loop{'s' if n != 1 else ''}"  # noqa: E731
    told = []
    if control.removes:
        told.append(f"{link('removes')} the effect on the {lines(len(control.removes))} "
                    "where it reached past ±5%")
    if control.reduces:
        told.append(f"reduces it on {len(control.reduces)} more")
    if control.keeps:
        told.append(f"keeps it on {lines(len(control.keeps))}")
    if not told:
        return (f"Aligning every loop head (`{control.configuration}`) left this run unable to "
                "tell what it does.")
    return (f"Aligning every {link('loop head')} (`{control.configuration}`) " + ", and ".join(told)
            + ".")


def measured(derived, link, host_page):
    """Where and how the figures were measured, in a sentence or two."""
    facts, host = derived.facts, derived.host
    rounds = [n for by_program in facts.rounds_by_build.values() for n in by_program.values()
              if n] or [facts.rounds]
    ran = (f"{min(rounds)} to {max(rounds)}" if rounds and min(rounds) != max(rounds)
           else f"{rounds[0] if rounds else 0}")
    clean = ("" if host.clean_share is None else
             f", {host.clean_share:.0%} of them here")
    return (f"Measured on {facts.date} on {processor_words(facts.cpu)}, in "
            f"{facts.duration_s / 60:.0f} minutes: each {link('build')} ran its programs in "
            f"{ran} {link('round', 'rounds')}, and only {link('clean')} runs count{clean} "
            f"([how]({host_page})). Another processor gives other milliseconds; the ratios "
            "carry over more nearly.")


def decided(found):
    return found is not None and (found.said in MEASURABLE or found.said in WITHHELD.values())


LOOPS = LOOPBENCH
