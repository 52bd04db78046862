"""Where the code sits: the layouts, each loop line's layout effects and
tests, the aligned control, and the comparisons over the layouts."""
from ..cells import CHANCES, across_cell, crossing_share_words, level, plural, ratio_number, ratio_with_interval, said, table, words
from ..timed_lines import LOOPBENCH, VECDEMO
from .common import deciding, layout_test_name, test_cell


def layouts_section(facts):
    layouts, every_layout = facts.layouts, facts.every_layout
    first = next(iter(layouts.values()))
    offsets = ", ".join(f"+{offset}" for offset in first["code_offsets"])
    lengths = "; ".join(f"`{name}` {found['main_instructions'][VECDEMO]} and "
                        f"{found['main_instructions'][LOOPBENCH]}"
                        for name, found in layouts.items())
    others = [name for name in layouts if name not in every_layout]
    return f"""Each configuration's programs were linked {len(first['code_offsets'])} times, the
same objects behind a padding of {offsets} bytes (`cmake/CodeOffset.cmake`),
which moves all of the programs' code by that much. In every configuration
each program's `main` is the same instruction sequence in every layout once
its addresses are taken out (branch targets as offsets from `main`, calls by
name, displacements from `rip` as such), read from the binaries (the
instructions of `vecdemo`'s and `loopbench`'s `main`: {lengths}). Each run's environment
was padded by a drawn 0 to 4096 bytes, and the runs had address randomisation
off (`personality(ADDR_NO_RANDOMIZE)`; {facts.randomised} of {facts.attempts} runs had it on), so that
the padding decides where the stack starts (each run's start is in
`measurements.json`) and the heap's addresses repeat from run to run.
{', '.join(f'`{name}`' for name in every_layout) or 'No configuration'} ran every layout in every round;
{', '.join(f'`{name}`' for name in others) or 'none'} ran one layout per round, another each round.{timed_only(facts.timed_only, facts.aligned_within_minutes, facts.duration_s)}"""

def timed_only(only, minutes, run_s):
    """Which builds timed loopbench only, and why."""
    if not only:
        return ""
    return (f"\n{', '.join(f'`{name}`' for name in only)} timed `loopbench` only: `vecdemo`'s "
            f"layout share is small, and leaving its runs out was chosen to keep the full "
            f"report's rounds within {minutes} minutes before any second stage (this run took "
            f"{run_s / 60:.0f} minutes in all).")

def effect_cell(found):
    return ratio_with_interval(found.effect.median, found.effect.ci95)

def crossing_cell(crossing):
    """The crossing contrast: its ratio over the rounds, and the test over
    the layouts that decides, with the placements it rests on."""
    if crossing.p_value is None:
        return words(crossing.verdict, none=True)
    return (f"{ratio_with_interval(crossing.median, crossing.ci95)} over the rounds; over the "
            f"layouts ({crossing.placements} placements) {said(crossing)} "
            f"(p {crossing.p_value:.2g} of {crossing.labellings} labellings)")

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
                         test_cell(entry.layout_test, entry.null and entry.null.smallest_effect), shares(entry.variance, entry.null),
                         crossing_cell(entry.crossing_effect)])
        header = (["program", "timed line", "rounds"] + [f"+{o}" for o in offsets]
                  + ["the layouts differ?", "variance: round / layout / of it crossing / rest",
                     "crossing over the others"])
        sections.append(f"### `{name}`\n\n{rounds_words(name, rounds_by_build, entries)}\n\n"
                        + table(header, rows, "--:" + ":" * len(offsets) + "---"))
    return "\n\n".join(sections)

def rho_words(test, rules):
    """A stack correlation, and where it found none, what it would have."""
    found = f"modulo {test.modulus} ρ {test.rho:+.2f} (p {test.p_value:.2g}"
    if test.p_value > rules.alpha and test.could_find:
        found += (f"; none found: this test finds |ρ| {test.could_find:.2f} "
                  f"{CHANCES.get(rules.reach_chance, f'{rules.reach_chance:.0%} of the time')}")
    return found + ")"

def residue_sentences(residues, stack, shares, rules):
    items = []
    for name, found in residues.items():
        if found.p_value is not None:
            items.append(f"- `{name}`: the crossing layouts over the others, averaged over "
                         f"loopbench's loop lines, ×{ratio_number(found.ratio)}; p "
                         f"{found.p_value:.2g} over all {found.assignments} assignments "
                         f"of the layouts' offsets modulo 64: {words(found.explains)}"
                         + (f"; {crossing_share_words(shares[name])}" if name in shares else "")
                         + ".")
        else:
            items.append(f"- `{name}`: {words(found.verdict, none=True)}.")
    for name, found in stack.items():
        if found.runs is None:
            items.append(f"- `{name}`, the stack: "
                         f"{words(found.verdict, none=True, have=found.have)}.")
            continue
        parts = []
        for test in (found.mod_64, found.mod_4096):
            parts.append(words(test.verdict, none=True, at=test.at, modulus=test.modulus)
                         if test.verdict else
                         rho_words(test, rules))
        items.append(f"- `{name}`, the stack: the residual against the stack's start over "
                     f"{found.runs} runs, {'; '.join(parts)}.")
    return "\n".join(items)

def control_table(derived):
    """The plain builds beside their aligned control, loop line by loop line."""
    low, high = derived.policy.equivalence
    rows = ["| timed line | build | layout effects, least–greatest | the layouts differ? "
            f"| layout's share of the variance | every interval within [{low}, {high}]? |",
            "|---|---|---|---|---:|---|"]
    placed = derived.placement
    by_key = {(e.configuration, e.program, e.place): e for e in placed}
    for control in derived.controls:
        for entry in placed:
            if (entry.configuration, entry.program) != (control.configuration, LOOPBENCH):
                continue
            for name in (control.plain, control.configuration):
                found = by_key.get((name, LOOPBENCH, entry.place))
                if found is None:
                    continue
                low_high = found.effect_span
                spread = (f"×{ratio_number(low_high.low)}–×{ratio_number(low_high.high)}"
                          if low_high else "—")
                share = f"{found.variance.layout:.0%}" if found.variance else "—"
                removed = ("yes" if found.removes_effect else "no") if low_high else "—"
                rows.append(f"| `{found.name}` | `{name}` | {spread} "
                            f"| {test_cell(found.layout_test, found.null and found.null.smallest_effect)} | {share} | {removed} |")
    return "\n".join(rows) if len(rows) > 2 else ""

def names(entries):
    return f" ({', '.join('`' + name + '`' for name in entries)})" if entries else ""

def decided(entry):
    """What decided a line's control: the layout and its interval, at its level."""
    known = entry.control_level and entry.control_interval
    at = f" at {level(entry.control_level)}" if known else ""
    return f"`{entry.name}`: {deciding(entry.control_layout, entry.control_interval)}{at}"

def control_conclusion(controls, rules):
    """What the intervention shows, line by line, by the fixed threshold:
    an effect removed only where every interval lies within it, kept only
    where an interval at the family's level lies wholly outside it, and
    undecided otherwise, with why."""
    items = []
    for control in controls:
        told = []
        if control.removes:
            told.append(f"aligning removes the layout effect from {len(control.removes)} of "
                        f"{control.lines} loop lines{names(control.removes)}")
        if control.keeps:
            told.append(f"a layout's interval at the family's level lies wholly outside the "
                        f"threshold on {len(control.keeps)} ("
                        + "; ".join(decided(e) for e in control.keeps) + ")")
        if control.inconclusive:
            straddling, noisy, small = control.straddling, control.noisy, control.small
            why = []
            if straddling:
                why.append(f"{len(straddling)} with an interval that straddles a bound ("
                           + "; ".join(decided(e) for e in straddling) + ")")
            if noisy:
                why.append(f"{len(noisy)}{names([e.name for e in noisy])} so noisy that with "
                           f"this run's own noise and no layout effect at all the threshold is "
                           f"met with a chance of {control.largest_chance:.3f} at most "
                           f"({control.draws} designs with the layout labels permuted within "
                           "rounds)")
            if small:
                why.append(f"{len(small)}{names([e.name for e in small])} with too few rounds "
                           "or layouts for a test")
            told.append(f"inconclusive on {len(control.inconclusive)} of {control.lines}: "
                        + "; ".join(why))
        items.append(f"- `{control.configuration}`: " + "; ".join(told)
                     + f"; {layout_test_name(rules)} finds the layouts differ on "
                     f"{len(control.differ)}"
                     + names(control.differ) + ".")
    return "\n".join(items)

def aligned_proof(proofs):
    """From the binaries: in how many layouts each aligned build's
    loopbench loops cross a 64-byte boundary."""
    items = []
    for proof in proofs:
        items.append(f"- `{proof.configuration}`: in {proof.layouts} layouts, "
                     + (f"loopbench's per-element loops cross a 64-byte boundary in "
                        f"{', '.join('+' + o for o in proof.crossing)}" if proof.crossing else
                        "none of loopbench's per-element loops crosses a 64-byte boundary")
                     + f"; they start at {', '.join(map(str, proof.starts))} modulo 64. "
                     f"vecdemo's append loops are {'–'.join(map(str, proof.append_bytes))} "
                     "bytes long, longer than a line, and cross one in every layout.")
    return "\n".join(items)

# How finely a comparison's layouts are told apart, where Friedman's test found nothing.
OWN = "its layouts' own intervals reach"

def across_layouts_table(compared, every_layout):
    rows = ["| program | comparison (first over second) | configuration | in each layout "
            "(offset: ratio over its runs) | over the layouts | the layouts differ? |",
            "|---|---|---|---|---|---|"]
    for comparison in compared:
        for name in every_layout:
            result = comparison.results[name]
            across = result.across_layouts if result else None
            if across is None:
                rows.append(f"| {comparison.program} | {comparison.question} | `{name}` "
                            "| — | no pairs | — |")
                continue
            each = "; ".join(f"+{layout.code_offset}: ×{ratio_number(layout.median)}"
                             for layout in across.layouts)
            rows.append(f"| {comparison.program} | {comparison.question} | `{name}` "
                        f"| {each or '—'} | {across_cell(across)} "
                        f"| {test_cell(across.layout_test, across.widest_layout, OWN)} |")
    return "\n".join(rows)

def floors_words(design):
    """The least p the crossing test can reach, by the split of each line's
    layouts (a line keeps only the layouts with a clean figure)."""
    return "; ".join(f"{floor.p:.2g} where {floor.crossing} of {floor.layouts} cross"
                     for floor in design.smallest_crossing_p) or "none (no line has both kinds)"

def placement_text(derived):
    facts = derived.facts
    every_layout = facts.every_layout
    if not facts.layouts:
        return ""
    placed = derived.placement
    parts = [layouts_section(facts)]
    if placed:
        design = derived.design
        loop_lines = design.loop_lines
        passes = ("can pass only where that least p is reached" if design.crossing_can_pass
                  else "can never pass")
        floors = floors_words(design)
        test_name = layout_test_name(derived.policy)
        level_words = ("its round's level: the geometric mean of the round's layouts where it "
                       "has them all, else the round's term in an additive fit of the logs "
                       "(round + layout) over every clean figure, which a missing slow layout "
                       "does not move" if derived.policy.every_figure
                       else "the geometric mean of its round's layouts")
        parts.append(f"""The rounds are blocks: {', '.join(f'`{n}`' for n in every_layout)} ran
every layout once in every round, back to back, so that a round's layouts
share more of the host's state than distant runs do (though the host's
speed also changes within a round). So a layout's effect is its run's time over {level_words}: the additive fit's layout term, with its
95% t interval from the spread the fit leaves, pooled over every cell (above 1, slower than the round's level),
`@n` where the line's per-element loop starts modulo 64, and **×** where its
bytes cross a 64-byte boundary, read from that layout's binary. "The
layouts differ?" is {test_name}, rounds as blocks, with Holm's
correction over the configuration's lines of one program. The variance
shares are sums of squares of log ms in the two-way layout, round + layout
+ rest = 1; "of it crossing" is the part of the layout's share that lies
between the crossing and the other layouts, and with one run per cell the
rest holds the round × layout interaction. "Crossing over the others" is
the ratio of the two kinds' geometric means, round by round, with the p of
an exact permutation of which layouts cross (the same in every round),
corrected by Holm over the program's lines: the smallest p it can reach is
{floors}, which a family of {loop_lines} loop lines (threshold
{design.crossing_threshold:.2g}) {passes}, so the question is also asked once per
configuration below.

{placement_tables(placed, facts.rounds_by_build)}

Once per configuration, across loopbench's loop lines, and where the stack
started (the residual of the two-way fit, per run the mean over the loop
lines):

{residue_sentences(derived.placement_residues, derived.placement_stack,
                   derived.crossing_shares, derived.policy)}""")
        proof = aligned_proof(derived.aligned_proof)
        control = control_table(derived)
        if proof:
            parts.append(f"""### The control: every loop head aligned to 64 bytes

The aligned builds are the plain ones with every label, and so every loop
head, at the start of a 64-byte line. Their layouts can then differ only by
multiples of 64 bytes within a page, so a layout effect left in them is not
where a loop sits in its line: it could be the page offset of the code, or
where the data and the stack sit. From the binaries:

{proof}

{control}

"Every interval within [{derived.policy.equivalence[0]}, {derived.policy.equivalence[1]}]" is the threshold, fixed before
the run, for saying that aligning removes the layout effect from a line.

{control_conclusion(derived.controls, derived.policy)}""")
    if every_layout:
        parts.append(f"""Each loop-form comparison in each layout, the geometric mean of its runs' ratios;
then who wins, by each layout's own interval over its runs: "depends on the
layout" only where one layout's interval lies below 1 and another's above;
"slower in every layout" (or faster) where each lies on that side; "slower in
k of n layouts and faster in none" where the rest hold 1. Over the layouts,
the unit is the placement (the offset modulo 64): paddings that agree
modulo 64 place every loop alike, so they are one placement, their
geometric mean, not two values; with 3 placements or more, a t interval
over them (with 4, it has 3 degrees of freedom and is wide). Whether the
layouts differ in how much is {test_name} of the runs' ratios, rounds as
blocks, corrected by Holm over the configuration's comparisons.

{across_layouts_table(derived.comparisons, every_layout)}""")
    return "\n\n## Where the code sits\n\n" + "\n\n".join(parts) + "\n"

def layout_links(charts):
    return "\n\n".join(f"![{chart}]({chart})" for chart in charts["layouts"])

def placement_section(derived, charts):
    """Where the code sits, and its chart."""
    return f"""{placement_text(derived)}
{layout_links(charts)}
"""
