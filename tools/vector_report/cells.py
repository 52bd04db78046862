"""How a figure is printed in a table cell: milliseconds, ratios, a ratio
with its interval and verdict, a loop as the code view read it; and a
Markdown table from its rows; and every verdict's words."""
from .settings import AS_GIVEN, DEADLINE, FEW_FULL_ROUNDS, NO_GOAL_LINE, NO_INTERVAL
from .timed_lines import of
from .verdicts import Verdict


def number(ms):
    return f"{ms:.0f}" if abs(ms) >= 10 or ms == int(ms) else f"{ms:.1f}"


def ms_with_interval(result):
    """A median in ms with its [interval], where it has one."""
    low_high = result.ci95
    interval = f" [{number(low_high[0])}–{number(low_high[1])}]" if low_high else ""
    return f"{number(result.median)}{interval}"


def with_interval(result):
    """A line's median [interval], or, where its values form two clusters,
    each cluster's median and share, for a median between them means little."""
    if result.clusters:
        return " and ".join(f"{number(c.median)} ({c.share:.0%})"
                            for c in result.clusters) + " (two clusters)"
    return ms_with_interval(result)


def ratio_number(value):
    """Two decimals, or as many more as it takes not to show a ratio that is
    not 1 as 1.00: a verdict may hang on that bound."""
    for digits in range(2, 7):
        text = f"{value:.{digits}f}"
        if value == 1 or float(text) != 1:
            return text
    return f"{value:.6f}"


def level(confidence):
    """A confidence level: "95%", "99.4%"."""
    return f"{confidence:.1%}".replace(".0%", "%")


def ratio_with_interval(median, ci95):
    """×median [interval], the interval where there is one."""
    interval = f" [{ratio_number(ci95[0])}–{ratio_number(ci95[1])}]" if ci95 else ""
    return f"×{ratio_number(median)}{interval}"


def said(found):
    """A ratio's or a test's verdict after Holm's correction, in words."""
    return words(found.holm_verdict or found.verdict, family=found.family,
                 noun=found.FAMILY_NOUN)


def brief(found):
    """A ratio's verdict after correction, without the family's size."""
    return words(found.said)


CHANCES = {0.9: "nine times in ten", 0.95: "19 times in 20", 0.8: "four times in five"}


def reach_words(reach):
    """What a verdict without a difference could have told."""
    if reach.faster is None:
        return "too few pairs to tell any ratio"
    return (f"could tell ×{reach.faster:.2f} or ×{reach.slower:.2f} "
            f"{CHANCES.get(reach.chance, f'{reach.chance:.0%} of the time')}")


def ratio_cell(ratio):
    """×median [interval] verdict after Holm's correction, the sign test's p,
    and what the correction removed or the pairing dropped."""
    if ratio is None:
        return "—"
    notes = [f"p {ratio.p_value:.2g}"]
    if ratio.said is not ratio.verdict:
        notes.append(f"the interval alone: {words(ratio.verdict)}")
    if getattr(ratio, "dropped_pairs", 0):
        notes.append(f"{ratio.dropped_pairs} pairs with 0 ms below left out")
    if ratio.reach:
        notes.append(reach_words(ratio.reach))
    return f"{ratio_with_interval(ratio.median, ratio.ci95)} {said(ratio)} ({'; '.join(notes)})"


def processor(cpu):
    """Which processor ran, in a few words."""
    if cpu is None:
        return "not recorded"
    caches = ", ".join(f"{name} {size}" for name, size in cpu["caches"].items())
    return (f"{cpu['vendor']} family {cpu['family']} model {cpu['model']} stepping "
            f"{cpu['stepping']}, microcode {cpu['microcode']}; caches {caches}")


def table(header, rows, align=None):
    """A Markdown table: the header's cells, each row's, and per column its
    alignment (":" right, anything else left; by default the first two left
    and the rest right)."""
    align = align or ["-"] * min(2, len(header)) + [":"] * (len(header) - 2)
    rule = "|" + "|".join("---:" if side == ":" else "---" for side in align) + "|"
    return "\n".join(["| " + " | ".join(header) + " |", rule]
                     + ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows])


def step_summary(tally):
    """A step's effect on some lines: the range of ratios, and how many of
    them are faster, slower or neither after Holm's correction."""
    if tally is None:
        return "—"
    told = [f"{count} {words(kind)}" for kind, count in
            ((Verdict.FASTER, tally.faster), (Verdict.SLOWER, tally.slower)) if count]
    if tally.not_measurable:
        told.append(f"{tally.not_measurable} not measurable")
    span = (f"×{ratio_number(tally.low)}" if tally.low == tally.high
            else f"×{ratio_number(tally.low)} to ×{ratio_number(tally.high)}")
    return f"{span}; {', '.join(told)}"


def call_words(view, quote="", per=""):
    """The calls of a per-element loop: "4 calls (operator[] ×3, size)",
    each name between quote, per after the count."""
    count = view["calls_per_element"]
    if not count:
        return "no calls"
    named = ", ".join(f"{quote}{name}{quote} ×{n}" if n > 1 else f"{quote}{name}{quote}"
                      for name, n in view["calls"].items())
    return f"{count} call{'s' if count > 1 else ''}{per} ({named})"


def version_text(version):
    """How another version of the per-element loop is reached, in words."""
    if "guard" not in version:
        return f"{version['kind']} {version['reached']}"
    also = ("for the elements it leaves over, and "
            if version["reached"].startswith("after it") else "")
    if version.get("on_addresses"):
        return (f"{version['kind']} {also}when the arrays overlap (`{version['guard']}` "
                "compares their addresses)")
    if version.get("guard"):
        return f"{version['kind']} {also}where `{version['guard']}` sends control"
    return f"{version['kind']} {also}as another version"


def describe_loop(view, off_the_hot_loop=True):
    """A table cell: "4 calls (operator[] ×3, size), scalar"."""
    if view is None:
        return "no loop of its own"
    text = call_words(view)
    if view["floating_point"]:
        text += ", packed" if view["packed"] else ", scalar"
    others = view.get("versions", [])[1:]
    if others:
        text += "; " + "; ".join(version_text(other) for other in others)
    if off_the_hot_loop and view["calls_off_the_hot_loop"]:
        text += f"; off the hot loop: {', '.join(view['calls_off_the_hot_loop'])}"
    return text


# The words of each verdict; {family}, {have}, {need}, {at} and {modulus}
# are the details beside it.
WORDS = {
    Verdict.FASTER: "faster",
    Verdict.SLOWER: "slower",
    Verdict.NO_DIFFERENCE: "no measurable difference",
    Verdict.TOO_FEW_RUNS: "too few runs for an interval",
    Verdict.NOT_MEASURABLE_AFTER_CORRECTION: "not measurable after correcting for {family}",
    Verdict.DEPENDS_ON_THE_LAYOUT: "depends on the layout",
    Verdict.LAYOUTS_DIFFER: "the layouts differ",
    Verdict.CROSSING_SLOWER: "crossing is slower",
    Verdict.CROSSING_FASTER: "crossing is faster",
    Verdict.NO_ROUND_RAN_EVERY_LAYOUT: "no round ran every layout",
    Verdict.TOO_FEW_LAYOUTS: "no test: {have} layouts, a test needs at least {need}",
    Verdict.TOO_FEW_ROUNDS: "no test: {have} round, a test needs at least {need}",
    Verdict.NO_LAYOUT_CROSSES: "no layout's loop crosses a 64-byte boundary",
    Verdict.EVERY_LAYOUT_CROSSES: "the loop crosses a 64-byte boundary in every layout",
    Verdict.RESIDUES_DISAGREE: "layouts with the same offset modulo 64 differ in crossing",
    Verdict.NO_LINE_HAS_BOTH_KINDS: "no loop line has both crossing and other layouts",
    Verdict.MORE_THAN_CHANCE: "more than chance explains",
    Verdict.NO_MORE_THAN_CHANCE: "no more than chance explains",
    Verdict.TOO_FEW_STACK_STARTS: ("{have} runs with a recorded stack start in rounds that "
                                   "ran every layout, too few for a correlation"),
    Verdict.ONE_STACK_START: "every run's stack started at {at} modulo {modulus}",
    Verdict.REMOVES: "removes",
    Verdict.KEEPS: "keeps",
    Verdict.INCONCLUSIVE: "inconclusive",
    Verdict.STRADDLES_A_BOUND: "a layout's interval straddles a bound",
    Verdict.TOO_NOISY_TO_PASS: "too noisy to pass even without an effect",
    Verdict.TOO_SMALL_A_DESIGN: "too few rounds or layouts for a test",
}


# The verdicts as the lesson says them to a learner.
PLAIN = {
    Verdict.FASTER: "faster",
    Verdict.SLOWER: "slower",
    Verdict.NO_DIFFERENCE: "no measurable difference",
    Verdict.TOO_FEW_RUNS: "too few rounds to tell",
    Verdict.NOT_MEASURABLE_AFTER_CORRECTION: "too small to tell",
    Verdict.DEPENDS_ON_THE_LAYOUT: "depends on where the code sits",
}

VENDORS = {"AuthenticAMD": "AMD", "GenuineIntel": "Intel"}


def plain(verdict):
    """A step's or comparison's verdict in the lesson's words."""
    return PLAIN[verdict]


def processor_words(cpu):
    """Which processor, as a learner reads it: maker, family and model, caches."""
    if cpu is None:
        return "a processor the record does not name"
    caches = ", ".join(f"{name} {size.replace('K', ' KiB')}" if not size.endswith("K") or
                       int(size[:-1]) < 1024 else f"{name} {int(size[:-1]) // 1024} MiB"
                       for name, size in cpu["caches"].items() if name != "L1i")
    return (f"an {VENDORS.get(cpu['vendor'], cpu['vendor'])} processor of family "
            f"{cpu['family']}, model {cpu['model']} ({caches})")


def words(verdict, family=None, noun="comparisons", none=False, **details):
    """A verdict in words. family: the size of the Holm family that made
    it, if any (without one, "not measurable after correction"); noun: what
    the family counts; none: a reason no test was made, said as "none: …"."""
    if verdict is None:
        return "—"
    if verdict is Verdict.NOT_MEASURABLE_AFTER_CORRECTION and family is None:
        return "not measurable after correction"
    text = WORDS[verdict].format(family=f"{family} {noun}", **details)
    return f"none: {text}" if none else text


def plural(count, noun):
    return f"{count} {noun}{'s' if count != 1 else ''}"


def plan_words(plan, given=None):
    """Why the second stage asked for the rounds it did, and what its cap
    left, in words; given: an earlier version's sentence, kept as it stands."""
    if plan.reason == AS_GIVEN:
        return given
    if plan.reason == FEW_FULL_ROUNDS:
        return (f"{plan.full_rounds} full rounds, fewer than the {plan.least_full_rounds} a "
                "second stage follows")
    if plan.reason == NO_GOAL_LINE:
        return "no goal line ran"
    line = f"`{plan.configuration}`, `{of('loopbench', plan.place).name}`"
    if plan.reason == NO_INTERVAL:
        why = (f"after {plan.full_rounds} full rounds {plan.lacking} goal lines had no layout "
               f"interval ({line}: {plural(plan.complete_rounds, 'round')} with every layout "
               f"clean, {plan.least_rounds} needed)")
    else:
        why = (f"after {plan.full_rounds} full rounds the widest layout interval was "
               f"±{plan.widest:.1%} ({line}), which would take about {plan.total_rounds} "
               f"rounds to narrow to ±{plan.goal_share:.0%}")
    if plan.capped_by is None:
        return why
    return why + (f"; {plan.most} of them fit before the deadline" if plan.capped_by == DEADLINE
                  else f"; {plan.most} of them fit, at most {plan.most_factor} times the full "
                       "rounds")


def pair_words(pair, given=None):
    """Which two layouts --lesson compares, and why, in words."""
    if given:
        return given
    if not pair.layouts_read:
        return ("the layouts are not read from the binaries without Capstone and pyelftools: "
                "two drawn ones")
    if pair.program is None:
        return (f"no loop line crosses a 64-byte boundary in some of the {pair.layouts_read} "
                "layouts read and not in others")
    return (f"`{of(pair.program, pair.place).name}`: its loop crosses a 64-byte boundary at "
            f"+{pair.crossing} and not at +{pair.within}")


def budget_words(settings):
    """The repeats' budget as the run had it."""
    if "repeat_budget" in settings.given:
        return settings.given["repeat_budget"]
    if settings.repeat_budget_s is not None:
        return f"{settings.repeat_budget_s} s"
    rules = settings.measuring
    return (f"{rules.repeat_budget_share:.0%} of the scheduled attempts' time "
            f"(at least {rules.least_repeat_budget_s:g} s)")
