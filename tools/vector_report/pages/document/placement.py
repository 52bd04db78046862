"""Where the code sits: the layouts, each loop line's layout effects and
tests, the aligned control, and the comparisons over the layouts."""
from ..cells import (CHANCES, comparison_words, level, p_words, plural, ratio_number,
                     ratio_with_interval, span_range, table)
from ..verdict_words import bounds_words, words
from ...base.timed_lines import LOOPBENCH, TIMED_LINES, VECDEMO, of
from .common import deciding, layout_test_name, test_cell
from ...base.verdicts import Verdict


def layouts_section(facts):
    """The layouts in short, on report.md."""
    layouts, every_layout = facts.layouts, facts.every_layout
    widest = max(layouts.values(), key=lambda found: len(found["code_offsets"]))
    offsets = ", ".join(f"+{offset}" for offset in widest["code_offsets"])
    others = [name for name in layouts if name not in every_layout]
    every = [len(layouts[name]["code_offsets"]) for name in every_layout if name in layouts]
    fewer = (f" ({', '.join(f'`{name}`' for name in every_layout)} the first {max(every)})"
             if every and max(every) < len(widest["code_offsets"]) else "")
    return f"""Each configuration's programs were linked {len(widest['code_offsets'])} times{fewer}, the
same objects behind a padding of {offsets} bytes (`cmake/CodeOffset.cmake`),
which moves all of their code by that much; each program's `main` is the
same instructions in every layout ([layouts.md](layouts.md)).
{', '.join(f'`{name}`' for name in every_layout) or 'No configuration'} ran every layout in every round;
{', '.join(f'`{name}`' for name in others) or 'none'} ran one layout per round, another each round.{timed_only(facts.timed_only)}"""


def layouts_detail(facts):
    """How the layouts were made and checked, on layouts.md."""
    layouts = facts.layouts
    lengths = "; ".join(f"`{name}` {found['main_instructions'][VECDEMO]} and "
                        f"{found['main_instructions'][LOOPBENCH]}"
                        for name, found in layouts.items())
    return f"""In every configuration each program's `main` is the same instruction
sequence in every layout once its addresses are taken out (branch targets
as offsets from `main`, or from the function they land in outside it, calls
by name, displacements from `rip` as such),
read from the binaries (the instructions of `vecdemo`'s and `loopbench`'s
`main`: {lengths}). Each run's environment was padded by a drawn 0 to 4096
bytes, and the runs had address randomisation off
(`personality(ADDR_NO_RANDOMIZE)`; {facts.randomised} of {facts.attempts} runs had it on), so
that the padding decides where the stack starts (each run's start is in
`measurements.json`) and the heap's addresses repeat from run to run."""


def timed_only(only):
    """Which builds timed loopbench only, and why."""
    if not only:
        return ""
    return (f"\n{', '.join(f'`{name}`' for name in only)} timed `loopbench` only: `vecdemo`'s "
            f"layout share is small, and its runs would take time from the rounds the steps need.")

def effect_cell(found):
    return ratio_with_interval(found.effect.geometric_mean, found.effect.ci95)

def crossing_cell(crossing):
    """The crossing placements over the others on one line, and the exact
    test over the placements' labellings, with its floor."""
    if crossing.p_value is None:
        return words(crossing.verdict, none=True)
    floor = crossing.smallest_p if crossing.at_floor else None
    verdict = crossing.holm_verdict or crossing.verdict
    return (f"{ratio_of_value(crossing.geometric_mean)} over {crossing.placements} placements; "
            f"{words(verdict, short=True, noun=crossing.FAMILY_NOUN)} "
            f"({p_words(crossing.p_value, floor)} of {crossing.labellings} labellings)")

def ratio_of_value(value):
    return ratio_with_interval(value, None)

def placed_cell(test):
    """Whether the placements differ beyond the layouts at one placement."""
    if test is None or test.p_value is None:
        return words(test.verdict, none=True, have=test.have, need=test.need) if test else "—"
    return (f"{words(test.holm_verdict or test.verdict, noun=test.FAMILY_NOUN)} "
            f"(p {test.p_value:.2g}, F over {test.freedom[0]} and {test.freedom[1]})")

def shares(variance, null=None):
    if variance is None:
        return "—"
    told = " / ".join(f"{share:.0%}" for share in (variance.round, variance.layout,
                                                   variance.crossing, variance.residual))
    if null:
        told += (f" (layout without effect: {null.layout_share.median:.0%}, 95th "
                 f"percentile {null.layout_share.p95:.0%})")
    return told

def rounds_words(name, rounds_by_build, entries):
    """A build's rounds per program as run, and of them the rounds whose
    every layout had a clean figure, per line."""
    ran = rounds_by_build.get(name, {})
    programs = "; ".join(f"`{program}` {plural(count, 'round')}"
                         for program, count in ran.items() if count)
    complete = [entry.rounds for entry in entries]
    low, high = min(complete), max(complete)
    clean = f"{low}" if low == high else f"{low} to {high}"
    empty = {}
    for entry in entries:
        for layout, count in zip(entry.layouts, entry.missing or ()):
            empty[layout.code_offset] = empty.get(layout.code_offset, 0) + count
    absent = "".join(f" `{entry.name}` has no clean figure at "
                     + ", ".join(f"+{offset}" for offset in entry.absent)
                     + ", which its design leaves out." for entry in entries if entry.absent)
    split = max((entry.parts for entry in entries), default=1)
    absent += (f" Its rounds fall in {split} parts that share no layout, so each layout's "
               "effect is over its own part's mean, and no test of the placements is made."
               if split > 1 else "")
    if not any(empty.values()) and not absent:
        return (f"Ran {programs}; rounds with a clean figure in every layout: {clean} a line "
                "(the column \"rounds\" below).")
    each = ", ".join(f"+{offset} {count}" for offset, count in empty.items())
    return (f"Ran {programs}; rounds kept, each with clean figures of two layouts or more: "
            f"{clean} a line (the column \"rounds\" below). Their empty cells, per layout over "
            f"the lines (a layout slowed more often goes missing more often): {each}.{absent}")

def placement_tables(placed, rounds_by_build):
    """Per configuration, a row per loop line: each layout's effect with the
    rounds taken out, where its loop starts modulo 64 and a mark where it
    crosses a 64-byte boundary; then the layout test, the variance shares
    and the crossing layouts' effect over the others'."""
    sections = []
    for name in dict.fromkeys(entry.configuration for entry in placed):
        entries = [entry for entry in placed if entry.configuration == name]
        offsets = [layout.code_offset for layout in
                   max(entries, key=lambda entry: len(entry.layouts)).layouts]
        rows = []
        for entry in entries:
            shown = {layout.code_offset: f"{effect_cell(found)} @{layout.loop_offset_mod_64}"
                     + (" **×**" if layout.crosses_64 else "")
                     for found, layout in zip(entry.layout_effects, entry.layouts)}
            cells = ([shown.get(offset, "— (no clean figure)") for offset in offsets]
                     if shown else [])
            rows.append([entry.program, f"`{entry.name}`", entry.rounds,
                         *(cells or ["—"] * len(offsets)),  # no round ran every layout
                         test_cell(entry.layout_test, entry.null and entry.null.smallest_effect),
                         placed_cell(entry.placement_test), shares(entry.variance, entry.null),
                         crossing_cell(entry.crossing_effect)])
        header = (["program", "timed line", "rounds"] + [f"+{o}" for o in offsets]
                  + ["the layouts differ?", "the placements differ?",
                     "variance: round / layout / of it crossing / rest",
                     "crossing over the others"])
        sections.append(f"### `{name}`\n\n{rounds_words(name, rounds_by_build, entries)}\n\n"
                        + table(header, rows, "--:" + ":" * len(offsets) + "----"))
    return "\n\n".join(sections)

def rho_words(test, rules):
    """A stack correlation, and where it found none, what it would have."""
    found = f"modulo {test.modulus} ρ {test.rho:+.2f} (p {test.p_value:.2g}"
    if test.p_value > rules.alpha and test.could_find:
        found += (f"; none found: this test finds |ρ| {test.could_find:.2f} "
                  f"{CHANCES.get(rules.reach_chance, f'{rules.reach_chance:.0%} of the time')}")
    return found + ")"

def within_cell(entry, bounds):
    """A build's layouts on one line: their span, and whether every one's
    interval lies within the bound."""
    if entry is None or entry.effect_span is None:
        return "—"
    return (f"{span_range(entry.effect_span)}; "
            f"{'within' if entry.removes_effect else 'not within'} {bounds}")

def control_table(derived):
    """The plain builds beside their aligned control, loop line by loop line:
    each build's layouts against the bound, the layout × build interaction,
    and what the control says."""
    bounds = bounds_words(derived.policy.equivalence)
    placed = derived.placement
    by_key = {(e.configuration, e.program, e.place): e for e in placed}
    rows = []
    for control in derived.controls:
        for entry in placed:
            if (entry.configuration, entry.program) != (control.configuration, LOOPBENCH):
                continue
            plain = by_key.get((control.plain, LOOPBENCH, entry.place))
            test = entry.interaction
            rows.append([f"`{entry.name}`", f"`{control.configuration}`",
                         within_cell(plain, bounds), within_cell(entry, bounds),
                         test_cell(test) if test else "—",
                         control_words(entry)])
    if not rows:
        return ""
    return table(["timed line", "aligned build", "the plain build's layouts",
                  "the aligned build's layouts", "the builds' layouts differ?",
                  "the control"], rows, "------")

def control_words(entry):
    """The control's word on one line, and what decided it."""
    said = words(entry.control)
    if entry.control_because:
        said += f": {words(entry.control_because)}"
    if entry.control_interval:
        said += f" ({decided(entry)})"
    return said

def shorts(names_of):
    """Loop lines by their short names: " (range loop, copy)"."""
    by_name = {line.name: line.short for line in TIMED_LINES}
    return f" ({', '.join(by_name.get(name, name) for name in names_of)})" if names_of else ""

def names(entries):
    return f" ({', '.join('`' + name + '`' for name in entries)})" if entries else ""

def decided(entry):
    """What decided a line's control: the layout and its interval, at its level."""
    known = entry.control_level and entry.control_interval
    at = f" at {level(entry.control_level)}" if known else ""
    return f"`{entry.name}`: {deciding(entry.control_layout, entry.control_interval)}{at}"

def control_conclusion(controls, rules):
    """What the control shows, build by build."""
    return control_short(controls, rules)

def aligned_proof(proofs):
    """From the binaries: where each aligned build's loopbench loops start,
    where its main starts against the plain build's, what the nops add, and
    vecdemo's append loops."""
    items = []
    for proof in proofs:
        told = (f"- `{proof.configuration}` ({proof.layouts} layouts): loopbench's per-element "
                f"loops start at {', '.join(map(str, proof.starts))} modulo 64, "
                + (f"crossing a line in {', '.join('+' + o for o in proof.crossing)}"
                   if proof.crossing else "and none crosses a line"))
        if proof.plain and proof.main_starts:
            told += (f"; `main` starts at {starts_words(proof.main_starts)} modulo 64 "
                     f"(`{proof.plain}`'s at {starts_words(proof.plain_main_starts)})"
                     + (", so the layouts move its code by whole lines only"
                        if len(proof.main_starts) == 1 else ""))
        if proof.main_instructions and proof.plain_main_instructions:
            told += (f"; the nops take loopbench's `main` from {proof.plain_main_instructions} "
                     f"instructions to {proof.main_instructions}")
        told += (f"; vecdemo's append loops are {bytes_words(proof.append_bytes)} bytes"
                 + (f" ({bytes_words(proof.plain_append_bytes)} in `{proof.plain}`, nops inside)"
                    if proof.plain_append_bytes and proof.plain_append_bytes != proof.append_bytes
                    else "")
                 + (", longer than a line" if proof.appends_span_lines else "") + ".")
        items.append(told)
    return "\n".join(items)

def starts_words(starts):
    return (str(starts[0]) if len(starts) == 1
            else ", ".join(map(str, starts[:-1])) + f" and {starts[-1]}")

def bytes_words(lengths):
    return "–".join(map(str, (lengths[0], lengths[-1]) if len(lengths) > 1 else lengths))

# How finely a comparison's layouts are told apart, where Friedman's test found nothing.
OWN = "its layouts' own intervals reach"

def widest_part(ratio):
    """A ratio's widest layout interval, its farther end from its centre as
    a share of it: differences among the layouts finer than it go unseen."""
    return max((max(part.geometric_mean / part.ci[0], part.ci[1] / part.geometric_mean) - 1
                for part in ratio.parts if part.ci), default=None)

def across_layouts_table(compared, every_layout):
    rows = ["| program | comparison (first over second) | configuration | in each layout "
            "(offset: ratio over its runs) | over the layouts | the layouts differ? |",
            "|---|---|---|---|---|---|"]
    for comparison in compared:
        for name in every_layout:
            result = comparison.results[name]
            test = comparison.layout_tests.get(name)
            if result is None or test is None:
                rows.append(f"| {comparison.program} | {comparison.question} | `{name}` "
                            "| — | no pairs | — |")
                continue
            each = "; ".join(f"{part.key}: ×{ratio_number(part.geometric_mean)}" for part in result.parts)
            rows.append(f"| {comparison.program} | {comparison.question} | `{name}` "
                        f"| {each or '—'} | {comparison_words(result, each_layout=True)} "
                        f"| {test_cell(test, widest_part(result), OWN)} |")
    return "\n".join(rows)

def floors_words(design):
    """The least p the crossing test can reach, by the split of each line's
    layouts (a line keeps only the layouts with a clean figure)."""
    return "; ".join(f"{floor.p:.2g} where {floor.crossing} of {floor.layouts} placements cross"
                     for floor in design.smallest_crossing_p) or "none (no line has both kinds)"

def blocks_words(derived):
    """What the per-layout tables hold, and the tests in them."""
    design, rules = derived.design, derived.policy
    every_layout = derived.facts.every_layout
    passes = ("can pass only where that least p is reached" if design.crossing_can_pass
              else "can never pass")
    level_words = ("its round's level: the geometric mean of the round's layouts where it "
                   "has them all, else the round's term in an additive fit of the logs "
                   "(round + layout) over every clean figure, which a missing slow layout "
                   "does not move" if rules.every_figure
                   else "the geometric mean of its round's layouts")
    return f"""The rounds are blocks: {', '.join(f'`{n}`' for n in every_layout)} ran
every layout once in every round, back to back, so that a round's layouts
share more of the host's state than distant runs do. A layout's effect is
its run's time over {level_words}: the additive fit's layout term, with its
{level(rules.confidence)} t interval from the spread the fit leaves, pooled over every cell (above 1,
slower than the round's level); `@n` is where the line's per-element loop
starts modulo 64, and **×** marks a loop whose bytes cross a 64-byte
boundary, read from that layout's binary. "The layouts differ?" is
{layout_test_name(rules)}, rounds as blocks, with Holm's correction over the
configuration's lines of one program. The variance shares split the sum of
squares of the line's log ms about their mean into round, layout and rest
(which with one run per cell holds the round × layout interaction); "of it
crossing" is the part of the layout's share between the crossing and the
other layouts. "Crossing over the others" is the ratio of the two kinds'
geometric means, round by round, with the p of an exact permutation of
which layouts cross (the same in every round), corrected by Holm over the
program's lines: the smallest p it can reach is {floors_words(design)}, which
a family of {design.loop_lines} loop lines (threshold {design.crossing_threshold:.2g}) {passes};
so the question is also asked once per configuration, across the lines
([report.md](report.md#where-the-code-sits))."""


def crossing_split_words(share):
    """How much of a line's spread the split between crossing and other
    layouts accounts for, on the line the layouts move most, and over the lines."""
    told = (f" On {of(LOOPBENCH, share.place).short}, the line the layouts move most, they "
            f"account for {share.layout_share:.0%} of the spread of its log times (their sum "
            f"of squares) and the split between crossing and other layouts for "
            f"{share.crossing_share:.0%}; over the {plural(share.lines, 'loop line')}, the "
            f"split accounts for {percent_range(share.low, share.high)} of what the layouts do.")
    if share.fastest_crossing is not None and share.fastest_crossing < 1:
        told += (f" One crossing placement, @{share.fastest_crossing_at}, runs "
                 f"×{ratio_number(share.fastest_crossing)}, which crossing does not explain.")
    return told


def percent_range(low, high):
    """Two shares as a range, one where they print alike: "30% to 99%"."""
    return f"{low:.0%}" if f"{low:.0%}" == f"{high:.0%}" else f"{low:.0%} to {high:.0%}"


def crossing_sentences(residues, shares, placed, detail=True):
    """Once per configuration, across loopbench's loop lines: what the
    placements decide (where a loop starts matters) apart from what they
    cannot (that crossing is why), and the crossing test at its floor."""
    items = []
    for name, found in residues.items():
        tests = [entry.placement_test for entry in placed
                 if (entry.configuration, entry.program) == (name, LOOPBENCH)
                 and entry.placement_test and entry.placement_test.p_value is not None]
        differ = sum(test.holm_verdict is Verdict.PLACEMENTS_DIFFER for test in tests)
        starts = (f"the placements differ, beyond what two layouts at one placement do, on "
                  f"{differ} of {len(tests)} loop lines: where a loop starts within its line "
                  "matters. " if tests else "")
        if found.p_value is None:
            if detail:
                items.append(f"- `{name}`: {starts}Crossing: {words(found.verdict, none=True)}.")
            continue
        floor = found.smallest_p if found.at_floor else None
        items.append(f"- `{name}`: {starts}The layouts whose loops cross a 64-byte line ran "
                     f"{ratio_with_interval(found.ratio, None)} the time of the others, averaged over "
                     f"loopbench's loop lines ({p_words(found.p_value, floor)} over the "
                     f"{found.assignments} ways to give its {found.placements} placements their "
                     f"offsets modulo 64, whose least p is {found.smallest_p:.2g}): "
                     f"{words(found.explains)}."
                     + (crossing_split_words(shares[name]) if name in shares and detail else ""))
    return "\n".join(items)


def stack_sentences(stack, rules):
    items = []
    for name, found in stack.items():
        if found.runs is None:
            items.append(f"- `{name}`, the stack: "
                         f"{words(found.verdict, none=True, have=found.have)}.")
            continue
        parts = [words(test.verdict, none=True, at=test.at, modulus=test.modulus)
                 if test.verdict else rho_words(test, rules)
                 for test in (found.mod_64, found.mod_4096)]
        items.append(f"- `{name}`, the stack: the residual against the stack's start over "
                     f"{found.runs} runs, {'; '.join(parts)}.")
    return "\n".join(items)


def control_short(controls, rules):
    """Each aligned build's control in a line: what it removes, reduces,
    keeps, and where it cannot tell, and why."""
    bounds = bounds_words(rules.equivalence)
    items = []
    for control in controls:
        beyond = control.lines - len(control.plain_within)
        told = [f"`{control.plain}`'s layouts reach past {bounds} on {beyond} of its "
                f"{control.lines} loop lines; aligning removes the effect on "
                f"{len(control.removes)}{shorts(control.removes)}"]
        within = [name for name in control.reduces if name in control.plain_within]
        short_of = [name for name in control.reduces if name not in control.plain_within]
        if within:
            told.append(f"reduces it on {len(within)}{shorts(within)}, whose plain layouts lay "
                        f"within {bounds} already")
        if short_of:
            told.append(f"reduces it on {len(short_of)}{shorts(short_of)}, whose aligned "
                        f"layouts do not yet all lie within {bounds}")
        if control.keeps:
            told.append(f"keeps it on {len(control.keeps)} ("
                        + "; ".join(decided(e) for e in control.keeps) + ")")
        cant = [e for e in control.inconclusive]
        if cant:
            told.append(f"can't tell on {len(cant)} ("
                        + "; ".join(f"{of(LOOPBENCH, e.place).short}: "
                                    f"{words(e.control_because)}" for e in cant) + ")")
        items.append(f"- `{control.configuration}`: " + "; ".join(told) + ".")
    return "\n".join(items)


def placement_section(derived, charts):
    """Where the code sits, on report.md: the layouts, the crossing test once
    per configuration, the aligned control; the tables go to layouts.md."""
    facts = derived.facts
    if not facts.layouts:
        return ""
    parts = [layouts_section(facts)]
    if derived.placement:
        parts.append(crossing_sentences(derived.placement_residues, derived.crossing_shares,
                                        derived.placement, detail=False)
                     + ("\n\nThat crossing is the cause, the placements cannot show: it is what "
                        "the costly placements share. The control below tests it."
                        if any(found and found.explains is Verdict.MORE_THAN_CHANCE
                               for found in derived.placement_residues.values()) else
                        "\n\nCrossing is not shown to be what the costly placements share; the "
                        "control below tests where the loop heads sit."))
    proof = aligned_proof(derived.aligned_proof)
    if proof:
        parts.append(f"""### The control: every loop head aligned to 64 bytes

The aligned builds are the plain ones built with `-falign-labels=64`: nops
ahead of every branch target put each one, every loop head among them, at
the start of a 64-byte line. A layout effect left in them is not where a
loop sits in its line. From the binaries:

{proof}

Aligning removes a line's layout effect where the plain build's layouts
reach past {bounds_words(derived.policy.equivalence)}, the aligned build's all lie within it, and the
layout × build interaction shows the builds' layouts differ; it reduces
the effect where the interaction shows less but one of the others fails:

{control_short(derived.controls, derived.policy)}""")
    parts.append("Layout by layout, the tests, the control and the loop forms: "
                 "[layouts.md](layouts.md).")
    return ("\n\n## Where the code sits\n\n" + "\n\n".join(parts) + "\n"
            + "".join(f"\n![{chart}]({chart})\n" for chart in charts["layouts"]))


def layouts_page(derived, charts):
    """layouts.md: every table of where the code sits."""
    facts = derived.facts
    if not facts.layouts or not derived.placement:
        return ""
    every_layout = facts.every_layout
    parts = [f"# Where the code sits, layout by layout\n\nThe run of {facts.date}; its "
             "summary is in [report.md](report.md#where-the-code-sits).",
             layouts_detail(facts), blocks_words(derived),
             placement_tables(derived.placement, facts.rounds_by_build),
             "Where the stack started (the residual of the two-way fit, per run the mean over "
             "the loop lines):\n\n"
             + stack_sentences(derived.placement_stack, derived.policy)]
    control = control_table(derived)
    if control:
        parts.append(f"""## The control, line by line

{control}

{control_conclusion(derived.controls, derived.policy)}""")
    if every_layout:
        parts.append(f"""## Loop forms by layout

Each loop-form comparison in each layout, the geometric mean of its runs'
ratios; over the layouts, the ratio with the layout as its unit (the
rounds' levels, and the layouts' spread over their count). Where that
cannot tell, each layout's own interval, at the level of the family of
every layout of the build's comparisons, says who wins there: "depends on
the layout" only where one layout says faster or slower and another a
different decided word. Whether the layouts differ in how much is
{layout_test_name(derived.policy)} of the runs' ratios, rounds as blocks,
the residual spread at least the figures' ticks', corrected by Holm over
the configuration's comparisons.

{across_layouts_table(derived.comparisons, every_layout)}""")
    return "\n\n".join(parts) + "\n"
