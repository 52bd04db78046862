"""report.md, written from what analysis derived (derived.Derived) alone:
each section is a function of the derived record and the charts drawn,
after the helpers that only it uses."""
from .cells import (budget_words, describe_loop, level, number, plan_words, processor,
                    ratio_cell, ratio_number, ratio_with_interval, said, step_summary, table,
                    with_interval, words)
from .configurations import LESSON_PAIR
from .derived import EveryLayout
from .verdicts import Verdict

# The configurations whose counters the report shows (measurements.json has
# them all): the one the figures are meant in, and the optimised one.
COUNTED = LESSON_PAIR


# Helpers that more than one section uses.
def lines_by_configuration(lines, names, cell, align=":"):
    """A row per timed line, a column per configuration."""
    return table(["program", "timed line"] + [f"`{name}`" for name in names],
                 [[line.program, f"`{line.name}`"] + [cell(line, name) for name in names]
                  for line in lines], "--" + align * len(names))


def links(charts):
    return "".join(f"\n![{chart}]({chart})\n" for chart in charts)


def test_cell(test):
    if test.p_value is None:
        return words(test.verdict, have=test.have, need=test.need)
    return f"{said(test)} (p {test.p_value:.2g})"


# What the host did (the heading section).
def baseline_words(told, rules):
    """What the brackets' times are judged against."""
    if told.baseline_calibrated:
        return "the calibration's fastest, the speed the host gave the idle core before the rounds"
    if told.calibrated:
        return ("the record's fastest (the calibration ran in a slow state of the host, "
                f"×{rules.fast_state_cut:.2f} or more)")
    return "the record's fastest"


def tolerance_words(told):
    """Where the brackets' tolerances came from."""
    share = f"the {told.tolerance_share * 100:.0f}th percentile of " if told.tolerance_share else ""
    if told.calibrated:
        return (f"{share}a calibration of the kernels before the first round "
                f"({told.calibration_samples} samples on the pinned core, nothing else run there)")
    return f"{share}the fast state's own spread in the record's brackets"


def stream_words(told):
    """The stream kernel, or that the record's brackets hold the chain alone."""
    if told.fastest_stream_ms is None:
        return ("This record's brackets hold the chain alone (they were made before the "
                "library also streamed through memory), so every line is judged by the chain: "
                "a neighbour that streams memory slows the large array's lines and not the "
                "chain, and passes unseen.")
    size = ("twice the last-level cache" if told.stream_size_read else
            "a fixed size: the machine's cache sizes could not be read")
    return (f"Beside the chain the library streamed through a buffer of "
            f"{told.stream_bytes / 2**20:.0f} MiB ({size}) as many times: a line over the large "
            f"array is clean only where that kernel too stays within ×{told.stream_tolerance:.2f} "
            f"of its fastest ({told.fastest_stream_ms:.2f} ms), since a neighbour that streams "
            "memory slows those lines and not the chain; the small array's lines, which stay "
            "in the cache, are judged by the chain.")


def others_words(told):
    """The guest's other cores, where the record read them."""
    if told.others_busy_limit is None or not told.others_read:
        return ""
    return (f", and when the guest's other cores did under {told.others_busy_limit} cores' "
            "worth of work while the attempt ran (`/proc/stat`)")


def deadline_words(settings):
    if settings.deadline_s is None:
        return ""
    cut = settings.rounds_cut
    return (f" The rounds had to end within {settings.deadline_s / 60:.0f} minutes of the "
            "start" + (f", which left no time for the last {cut}." if cut else
                       ", and all of them did."))


def gap_words(noise):
    """The correlation of neighbouring attempts' noise, gap by gap."""
    if noise is None:
        return "too few attempts to say"
    unit = " s" if noise.unit == "seconds" else ""
    parts = []
    for gap in noise.bins:
        if gap.below is None:
            span = f"{gap.start}{unit} and more"
        elif unit:  # seconds: from, and below the next bound
            span = f"{gap.start}–{gap.below}{unit}"
        else:  # places: the gaps counted
            last = gap.below - 1
            span = f"{gap.start}" if last == gap.start else f"{gap.start}–{last}"
        value = "—" if gap.correlation is None else f"{gap.correlation:+.2f}"
        parts.append(f"{span}: {value} ({gap.pairs} pairs)")
    return (f"{'; '.join(parts)}, gaps in {noise.unit} within a round, over "
            f"{noise.attempts} attempts whose residuals spread by {noise.residual_sd:.1%}")


def schedule_words(facts):
    """Why the schedule has its shape, as the record ran it."""
    if facts.settings is None:
        return ("This record's rounds shuffled every run freely; the report has since run "
                "each configuration's layouts back to back, in a shuffled order, because of "
                "the correlations above: a layout is then compared with neighbours that "
                "share more of its noise.")
    return ("Each configuration's layouts ran back to back, in a shuffled order, the blocks "
            "shuffled too, because neighbouring attempts share more of their noise than "
            "distant ones (above): a layout is compared with the neighbours that share most.")


def spread_words(spread):
    if spread is None:
        return "no line has 3 clean attempts in one build and layout"
    return (f"median {spread.median:.1%}, greatest {spread.greatest:.1%}, over "
            f"{spread.lines} lines with at least 3")


def disturbed_words(slower, rules):
    if slower is None:
        return "no disturbed line has a clean counterpart"
    return (f"×{ratio_number(slower.median)} (median) over {slower.lines} lines, "
            f"{slower.slowed_share:.0%} of them above ×{rules.slowed_above:g}")


def set_apart_words(checks, rules):
    """What each check set apart first, and how slow those lines ran."""
    if not checks:
        return "none"
    return "; ".join(
        f"{told.check}, {told.lines} line{'s' if told.lines != 1 else ''} ({told.share:.1%})" + (
            f", ×{ratio_number(told.slower.median)} of the clean median "
            f"({told.slower.slowed_share:.0%} of the {told.slower.lines} with one above "
            f"×{rules.slowed_above:g})"
            if told.slower else "")
        for told in checks)


def host_section(derived):
    """What the host did to the attempts, and how much of it the report saw."""
    told, facts, rules = derived.host, derived.facts, derived.policy.host
    if told.clean_share is None:
        return f"""## What the host did

Not seen: the record's {told.attempts} attempts were measured before the
report bracketed each timed line, so nothing says which of them ran at the
host's full speed. The figures below mix whatever speed the host gave them
(this machine's virtual CPUs have run at ×1, ×{rules.observed_step:g}, ×2 and ×3 of their clean
time, switching within seconds). Processor: {processor(facts.cpu)}.

- How much of an attempt's noise its neighbours share (the correlation of
  the attempts' residuals, each the mean log of its lines over their
  medians in the same build and layout): {gap_words(told.noise_by_gap)}.
  {schedule_words(facts)}
"""
    settings = facts.settings
    cores = ", ".join(str(core) for core in told.cores_used) or "none"
    warning = (f"\n**Measured on a disturbed host**: fewer than {told.clean_share_floor:.0%} of "
               "the counted lines ran clean, so the figures rest on few attempts and may still "
               "hold some of the host's slow states; the README's lesson is not rewritten "
               "from this record.\n" if told.disturbed_host else "")
    return f"""## What the host did
{warning}
{told.attempts} attempts, {told.repeats} of them repeats and {told.failed} failed;
{told.clean_share:.1%} of the counted attempts' timed lines ran clean. Estimator:
{told.estimator}. {len(told.left_out)} line-rounds had no clean attempt and are left out of
their rounds' figures.

Each attempt ran pinned to one core (cores used: {cores}; {told.unpinned} attempts
unpinned), with the host brackets preloaded (`tools/host`): before a timed
line's first reading of the tick counter's clock and after its second, the
library timed a fixed chain of multiply-adds {told.kernel_repeats} times and read the
line's run delay (`/proc/self/schedstat`) and involuntary switches. A line is
clean when the median kernel time at both its ends is within ×{told.tolerance:.2f} of {baseline_words(told, rules)} ({told.fastest_kernel_ms:.3f} ms), {tolerance_words(told)} (at least ×{rules.least_tolerance:.2f}), and when it waited for a CPU less than
{told.run_delay.share:.0%} of its time (at least {told.run_delay.floor_ms} ms){others_words(told)}. {stream_words(told)} A disturbed attempt was followed by
another of the same binary later in its round, at most
{settings.measuring.repeats_per_round} a round, while the repeats took at most {budget_words(settings)}.{deadline_words(settings)} A slow phase of
the host that starts and ends inside one timed line passes unseen.

- The clean attempts' spread (per line, build and layout, over the rounds):
  {spread_words(told.clean_spread)}.
- The lines classed disturbed, against the same line's clean median:
  {disturbed_words(told.disturbed_over_clean, rules)}.
- What each check set apart, of the counted lines (a line counts under the
  first check it fails, in this order): {set_apart_words(told.set_apart, rules)}.
- How much of an attempt's noise its neighbours share (the correlation of
  the clean attempts' residuals, each the mean log of its clean lines over
  their medians in the same build and layout): {gap_words(told.noise_by_gap)}.
  {schedule_words(facts)}
- Processor: {processor(facts.cpu)}.
"""


def heading_section(derived, charts):
    """The title, and what the host did."""
    return f"""# What each part of the debug configuration costs

{host_section(derived)}
"""


# When and how the record was measured.
def interval_ranks(rank, n):
    """Which order statistics bound a median of n values."""
    if rank == 0:
        return ""
    nth = {1: "", 2: "second-", 3: "third-"}.get(rank, f"{rank}th-")
    return f"; with {n} values it runs from the {nth}lowest value to the {nth}highest"


def stage_words(facts):
    """The second stage: how many extra rounds each build got, and why."""
    settings = facts.settings
    if settings is None or settings.extra is None:
        return ""
    count = settings.extra_rounds
    why = plan_words(settings.extra, settings.given.get("extra_why"))
    each = "; ".join(
        f"`{name}` " + (f"{programs['vecdemo']} (`vecdemo`) and {programs['loopbench']} "
                        "(`loopbench`)" if programs["vecdemo"] not in (0, programs["loopbench"])
                        else f"{programs['loopbench']}")
        for name, programs in facts.rounds_by_build.items())
    if not count:
        return f"\n\nNo second stage ran: {why}. Rounds per build: {each}.\n"
    cut = settings.extra_cut
    return (f"\n\nA second stage followed the full rounds: {count} extra rounds of the builds "
            f"that run every layout, `loopbench` alone, in the same shuffled blocks. Their "
            f"number was fixed once, from the full rounds' spread, before any of them ran "
            f"({why}), so that no interval decided when to stop"
            + (f"; the deadline left out the last {cut}" if cut else "")
            + f". Their attempts took {facts.extra_seconds / 60:.0f} of the run's "
            f"{facts.duration_s / 60:.0f} minutes. Steps and comparisons pair only the rounds "
            f"both sides ran. Rounds per build: {each}.\n")


def intro_section(derived, charts):
    """When and how the record was measured, and what its figures mean."""
    facts, confidence = derived.facts, level(derived.policy.confidence)
    return f"""Measured on {facts.date}: {facts.description}. The measuring run took
{facts.duration_s / 60:.0f} minutes.
{facts.rounds} counted rounds after one uncounted warm-up round; in each round every
configuration ran `vecdemo` and `loopbench`, so that every configuration
meets the machine's slower and faster minutes alike over the run (the host's
speed changes within a round too, by steps, and the brackets above set
apart the lines it slowed), in an order drawn afresh each
round from seed {facts.seed}, which also drew the code layouts and the
environments' sizes (`tools/report.py --seed {facts.seed}` repeats them; see
[Where the code sits](#where-the-code-sits)). The round is the unit: a
line's figure is the median of its round medians (a build that ran several
layouts in a round counts with their median), with the distribution-free
{confidence} confidence interval from order statistics (at least {derived.design.least_rounds_for_interval} values are needed
for one{interval_ranks(derived.design.interval_rank, facts.rounds)}). Ratios are paired: a step's by round, a comparison's within the
same run; "no measurable difference" means the ratio's interval contains 1.
Each verdict carries the sign test's p-value, and the verdict shown is the
one left after Holm's correction within its table (see [Chance](#chance)).
The tick counts whole milliseconds, so ratios of exactly 1 are common: the
sign test leaves them out as telling neither way, and the interval keeps
them among its values. Where a line's values form two clusters (a gap wider
than either cluster's own spread, at least 3 values in each), the line shows
each cluster's median and share instead of one median: on this host two
clusters are most often its speed states, which a record without brackets
cannot set apart.{stage_words(facts)}

"""


# The configurations.
def configurations_table(configurations):
    rows = ["| configuration | what it is | flags |", "|---|---|---|"]
    rows += [f"| `{c.name}` | {c.what} | `{c.flags}` |" for c in configurations]
    return "\n".join(rows)


def configurations_section(derived, charts):
    return f"""## Configurations

{configurations_table(derived.facts.configurations)}
"""


# Elapsed time.
def elapsed_cell(line, name):
    result = line.results.get(name)
    return with_interval(result) if result else "—"


def elapsed_links(charts):
    return "\n\n".join(f"![{chart}]({chart})" for chart in charts["elapsed"])


def elapsed_section(derived, charts):
    """Every timed line in every configuration."""
    return f"""
## Elapsed time: median [{level(derived.policy.confidence)} interval] of the round medians, ms

{lines_by_configuration(derived.lines, derived.facts.names, elapsed_cell)}

{elapsed_links(charts)}
"""


# What each step adds.
def step_tables(costs, confidence):
    sections = []
    for step in costs:
        rows = [[row.program, f"`{row.name}`", number(row.below_ms), number(row.ms),
                 "—" if row.added_ms is None else f"{row.added_ms:+.0f}",
                 ratio_cell(row.ratio)] for row in step.lines]
        sections.append(
            f"### `{step.configuration}` against `{step.below}`: {step.adds}\n\n"
            f"On the loop lines {step_summary(step.tally['loop'])}; on the appends "
            f"{step_summary(step.tally['append'])}.\n\n"
            + table(["program", "timed line", f"`{step.below}` ms",
                     f"`{step.configuration}` ms", "added ms",
                     f"ratio [{level(confidence)} interval], verdict"], rows, "--:::-"))
    return "\n\n".join(sections)


def steps_section(derived, charts):
    """What each step of the ladder adds."""
    return f"""
## What each step adds

The ratio is the step's build over the one below it, paired by round (a
build that ran several layouts in a round counts with their median); above
1, the step costs time. "Added ms" is the median of the differences paired
by round, as the ratio is.

{step_tables(derived.steps, derived.policy.confidence)}
{links(charts.get("ladder", []))}
"""


# Loop forms and append runs against each other.
def comparison_cell(result):
    """A comparison's cell: over the layouts, n of them, where a build ran
    every layout every round; else over the runs."""
    if not isinstance(result, EveryLayout):
        return ratio_cell(result)
    return ratio_cell(result.cited) + f", {result.cited.n} layouts"


def comparisons_table(compared, names):
    return table(["program", "comparison (first over second)"] + [f"`{name}`" for name in names],
                 [[comparison.program, comparison.question]
                  + [comparison_cell(comparison.results[name]) for name in names]
                  for comparison in compared], "-" * (2 + len(names)))


def comparisons_section(derived, charts):
    """Loop forms and append runs against each other."""
    return f"""
## Loop forms and append runs against each other

The first line's time over the second's, run by run; for the builds that
ran every layout every round, with the layout as the unit (see [Where the
code sits](#where-the-code-sits)).

{comparisons_table(derived.comparisons, derived.facts.names)}
"""


# Where the code sits.
def layouts_section(facts):
    layouts, every_layout = facts.layouts, facts.every_layout
    first = next(iter(layouts.values()))
    offsets = ", ".join(f"+{offset}" for offset in first["code_offsets"])
    lengths = "; ".join(f"`{name}` {found['main_instructions']['vecdemo']} and "
                        f"{found['main_instructions']['loopbench']}"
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
{', '.join(f'`{name}`' for name in others) or 'none'} ran one layout per round, another each round.{timed_only(facts.timed_only, facts.aligned_within_minutes)}"""


def timed_only(only, minutes):
    """Which builds timed loopbench only, and why."""
    if not only:
        return ""
    return (f"\n{', '.join(f'`{name}`' for name in only)} timed `loopbench` only: `vecdemo`'s "
            f"layout share is small, and its runs would have taken the report past {minutes} "
            "minutes.")


def effect_cell(found):
    return ratio_with_interval(found.effect.median, found.effect.ci95)


def crossing_cell(crossing):
    if crossing.p_value is None:
        return words(crossing.verdict, none=True)
    return (f"{ratio_with_interval(crossing.median, crossing.ci95)}, "
            f"{said(crossing)} "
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


def placement_tables(placed):
    """Per configuration, a row per loop line: each layout's effect with the
    rounds taken out, where its loop starts modulo 64 and a mark where it
    crosses a 64-byte boundary; then the layout test, the variance shares
    and the crossing layouts' effect over the others'."""
    sections = []
    for name in dict.fromkeys(entry.configuration for entry in placed):
        entries = [entry for entry in placed if entry.configuration == name]
        offsets = [layout.code_offset for layout in entries[0].layouts]
        rows = []
        for entry in entries:
            cells = [f"{effect_cell(found)} @{layout.loop_offset_mod_64}"
                     + (" **×**" if layout.crosses_64 else "")
                     for found, layout in zip(entry.layout_effects, entry.layouts)]
            rows.append([entry.program, f"`{entry.name}`",
                         *(cells or ["—"] * len(offsets)),  # no round ran every layout
                         test_cell(entry.layout_test), shares(entry.variance, entry.null),
                         crossing_cell(entry.crossing_effect)])
        header = (["program", "timed line"] + [f"+{o}" for o in offsets]
                  + ["the layouts differ?", "variance: round / layout / of it crossing / rest",
                     "crossing over the others"])
        sections.append(f"### `{name}`, {entries[0].rounds} rounds\n\n"
                        + table(header, rows, "--" + ":" * len(offsets) + "---"))
    return "\n\n".join(sections)


def residue_sentences(residues, stack):
    items = []
    for name, found in residues.items():
        if found.p_value is not None:
            items.append(f"- `{name}`: the crossing layouts over the others, averaged over "
                         f"loopbench's loop lines, ×{ratio_number(found.ratio)}; p "
                         f"{found.p_value:.2g} over all {found.assignments} assignments "
                         "of the layouts' offsets modulo 64.")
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
                         f"modulo {test.modulus} ρ {test.rho:+.2f} (p {test.p_value:.2g})")
        items.append(f"- `{name}`, the stack: the residual against the stack's start over "
                     f"{found.runs} runs, {'; '.join(parts)}.")
    return "\n".join(items)


def control_table(derived):
    """The plain builds beside their aligned control, loop line by loop line."""
    low, high = derived.policy.no_layout_effect
    rows = ["| timed line | build | layout effects, least–greatest median | the layouts differ? "
            f"| layout's share of the variance | every interval within [{low}, {high}]? |",
            "|---|---|---|---|---:|---|"]
    placed = derived.placement
    by_key = {(e.configuration, e.program, e.place): e for e in placed}
    for control in derived.controls:
        for entry in placed:
            if (entry.configuration, entry.program) != (control.configuration, "loopbench"):
                continue
            for name in (control.plain, control.configuration):
                found = by_key.get((name, "loopbench", entry.place))
                if found is None:
                    continue
                low_high = found.effect_span
                spread = (f"×{ratio_number(low_high.low)}–×{ratio_number(low_high.high)}"
                          if low_high else "—")
                share = f"{found.variance.layout:.0%}" if found.variance else "—"
                removed = ("yes" if found.removes_effect else "no") if low_high else "—"
                rows.append(f"| `{found.name}` | `{name}` | {spread} "
                            f"| {test_cell(found.layout_test)} | {share} | {removed} |")
    return "\n".join(rows) if len(rows) > 2 else ""


def names(entries):
    return f" ({', '.join('`' + name + '`' for name in entries)})" if entries else ""


def deciding(layout, interval):
    """The layout and interval that decided a control: "+144, [0.95–1.12]"."""
    if interval is None:
        return f"+{layout}, no interval"
    return f"+{layout}, [{ratio_number(interval[0])}–{ratio_number(interval[1])}]"


def decided(entry):
    """What decided a line's control: the layout and its interval, at its level."""
    known = entry.control_level and entry.control_interval
    at = f" at {level(entry.control_level)}" if known else ""
    return f"`{entry.name}`: {deciding(entry.control_layout, entry.control_interval)}{at}"


def control_conclusion(controls):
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
                     + f"; Friedman's test finds the layouts differ on {len(control.differ)}"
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
                        f"| {each or '—'} | {ratio_cell(across)}, {across.n} layouts "
                        f"| {test_cell(across.layout_test)} |")
    return "\n".join(rows)


def placement_text(derived):
    facts = derived.facts
    every_layout = facts.every_layout
    if not facts.layouts:
        return ""
    placed = derived.placement
    parts = [layouts_section(facts)]
    if placed:
        design = derived.design
        layouts, loop_lines = design.layouts, design.loop_lines
        floors = "; ".join(f"{p:.2g} where {k} cross" for k, p in
                           design.smallest_crossing_p.items()) or "none (no line has both kinds)"
        parts.append(f"""The rounds are blocks: {', '.join(f'`{n}`' for n in every_layout)} ran
every layout once in every round, back to back, so that a round's layouts
share more of the host's state than distant runs do (though the host's
speed also changes within a round). So a layout's effect is its run's time over the geometric mean of
its round's layouts, taken round by round; the cells give its median and
95% interval over the rounds (above 1, slower than the round's centre),
`@n` where the line's per-element loop starts modulo 64, and **×** where its
bytes cross a 64-byte boundary, read from that layout's binary. "The
layouts differ?" is Friedman's test, rounds as blocks, with Holm's
correction over the configuration's lines of one program. The variance
shares are sums of squares of log ms in the two-way layout, round + layout
+ rest = 1; "of it crossing" is the part of the layout's share that lies
between the crossing and the other layouts, and with one run per cell the
rest holds the round × layout interaction. "Crossing over the others" is
the ratio of the two kinds' geometric means, round by round, with the p of
an exact permutation of which layouts cross (the same in every round),
corrected by Holm over the program's lines: with {layouts} layouts the
smallest p it can reach is {floors}, which a family of {loop_lines} loop lines (threshold
{design.crossing_threshold:.2g}) can never pass, so the question is also asked once per
configuration below.

{placement_tables(placed)}

Once per configuration, across loopbench's loop lines, and where the stack
started (the residual of the two-way fit, per run the mean over the loop
lines):

{residue_sentences(derived.placement_residues, derived.placement_stack)}""")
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

"Every interval within [{derived.policy.no_layout_effect[0]}, {derived.policy.no_layout_effect[1]}]" is the threshold, fixed before
the run, for saying that aligning removes the layout effect from a line.

{control_conclusion(derived.controls)}""")
    if every_layout:
        parts.append(f"""Each loop-form comparison in each layout, the median of its runs' ratios;
then with the layout as the unit: the median of the per-layout
ratios, their interval and sign test (n the layouts), corrected by Holm over
the configuration's comparisons; and whether the layouts differ, by
Friedman's test of the runs' ratios, rounds as blocks, corrected the same
way. "Depends on the layout" is said only where that test says they do.

{across_layouts_table(derived.comparisons, every_layout)}""")
    return "\n\n## Where the code sits\n\n" + "\n\n".join(parts) + "\n"


def layout_links(charts):
    return "\n\n".join(f"![{chart}]({chart})" for chart in charts["layouts"])


def placement_section(derived, charts):
    """Where the code sits, and its chart."""
    return f"""{placement_text(derived)}
{layout_links(charts)}
"""


# The goals.
def coverage_words(design, confidence):
    """How often the layouts' intervals hold the truth, and at what level
    they are published."""
    if design.coverage_lines is None or not design.coverage_lines:
        return ""
    told = (f"\nThe intervals' coverage: in designs without any layout effect, drawn from this "
            f"run's own residuals (the layout labels permuted within rounds), the layouts' "
            f"nominal {level(confidence)} intervals held the true effect of 1 in "
            f"{design.coverage_median:.1%} of "
            f"cases (the median over {design.coverage_lines} loop lines; the least "
            f"{design.coverage_least:.1%}).")
    if design.coverage_below:
        told += (f" Below {design.coverage_floor:.0%} on {design.coverage_below} of them: read "
                 "those lines' layout intervals at the level they reach, given in the table, "
                 f"not as {level(confidence)} ones.")
    return told + "\n"


def coverage_cell(goal):
    """How often a line's layout intervals held 1 without effect, and the
    level to read them at where that falls below the floor."""
    if goal.coverage is None:
        return "—"
    if goal.coverage_met:
        return f"{goal.coverage:.1%}"
    return f"{goal.coverage:.1%} (read as {goal.coverage:.0%} intervals)"


def control_cell(goal):
    """The control's verdict and what decided it."""
    if goal.control is None:
        return "—"
    if goal.control is Verdict.KEEPS or goal.control_because is Verdict.STRADDLES_A_BOUND:
        return f"{words(goal.control)}: {deciding(goal.control_layout, goal.control_interval)}"
    if goal.control_because:
        return f"{words(goal.control)}: {words(goal.control_because)}"
    return words(goal.control)


def widest_cell(goal):
    """The widest layout interval, the earlier run's beside it, and the goal."""
    if goal.widest_effect is None:
        return "— (missed: a layout has no interval)"
    before = "" if goal.widest_before is None else (
        f", then ±{goal.widest_before:.1%} (now ×{goal.narrowed:.2f})")
    return f"±{goal.widest_effect:.1%}{before} ({'met' if goal.effect_met else 'missed'})"


def rounds_goal_words(goal):
    if goal is None:
        return "no build ran every layout beside one that did not"
    rounds = f"{goal.every_layout} round{'s' if goal.every_layout != 1 else ''}"
    return (f"the builds that run every layout got at least {rounds} of `loopbench`, the "
            f"others at most {goal.others} ({'met' if goal.met else 'missed'}: ×{goal.times} "
            "was the goal)")


def goals_section(derived, charts):
    """The full run's goals for the release builds' loop lines, met or not."""
    if not derived.goals:
        return ""
    rows = []
    for goal in derived.goals:
        spread = "—" if goal.spread is None else f"{goal.spread:.1%}"
        rows.append([f"`{goal.name}`", f"`{goal.configuration}`", spread, widest_cell(goal),
                     coverage_cell(goal), control_cell(goal)])
    rules = derived.policy
    held = (f", or at most {rules.narrowing:.2f} of the run of {derived.goals_held_to}'s width"
            if derived.goals_held_to else
            " (no earlier run was given to hold the widths to)")
    return f"""
## Goals

Set before the run, for the `release` and `release-aligned` loop lines:
the builds that run every layout get at least ×{rules.rounds_times} the rounds of the
others; each line's widest layout interval (its farther end's distance from
the median) within ±{rules.goal_share:.0%}{held}; the
aligned control decided by the equivalence rule, each "keeps" with the layout
and interval that decided it and each "inconclusive" with its reason (see
[Where the code sits](#where-the-code-sits)); and the intervals' coverage
{level(rules.least_coverage)} or better, or the level they reach published. The per-round spread (the
log SD over the rounds of each layout's figures, the median over the
layouts) is shown for reading: it sets how many rounds an interval needs.

Rounds: {rounds_goal_words(derived.rounds_goal)}.

{table(["timed line", "build", "per-round spread", "widest layout interval",
        "coverage without effect", "control"], rows, "--:::-")}
{coverage_words(derived.design, derived.policy.confidence)}
"""


# How the first append run grows.
def growth_text(growth):
    if not growth:
        return ""
    rows = [[f"`{name}`", g.allocations, g.moved, f"{g.moved_per_append:.2f}",
             f"{g.moving_ms:.0f}", f"{g.last_move_ms:.0f}", g.faults_while_moving]
            for name, g in growth.items()]
    appended = list(growth.values())[-1].capacity
    rows = table(["configuration", "reallocations", "elements moved", "moved per append",
                  "time moving, ms", "of it the last move, ms", "faults while moving"],
                 rows, "-::::::")
    return f"""
## How the first append run grows its array

From one probe run per configuration (`tools/probe`, `PROBE_EVENTS`): each
allocation of vecdemo's first timed region, and the free of the old block
that follows it once the elements have moved. "Time moving" runs from the
new block's allocation to the old block's free, and holds the first touch of
the new block's pages; 10^8 appends ended in a capacity of
{appended}.

{rows}
"""


def growth_section(derived, charts):
    """How the first append run grows its array."""
    return f"""{growth_text(derived.growth)}
{links(charts.get("growth", []))}
"""


# Inside each timed line.
def page_size(facts):
    huge_pages = facts.huge_pages
    if huge_pages in ("madvise", "never"):
        return ("for which glibc's allocator asks for none: pages are 4 KiB, "
                f"{facts.reserved_pages} of them for {facts.reserved_bytes} bytes")
    if huge_pages == "always":
        return "so large blocks may sit in 2 MiB pages and fault far less often"
    return "as far as could be read"


def counters_row(line, name):
    counters, share = line.counters[name], line.cpu_shares[name]
    share = "—" if share is None else f"{share:.2f}"
    return [line.program, f"`{line.name}`", counters["allocations"],
            f"{counters['allocated_bytes'] / 1e6:.1f}", counters["frees"],
            counters["minor_faults"], counters["major_faults"], f"{counters['cpu_ms']:.0f}",
            f"{counters['wall_ms']:.0f}", share,
            f"{counters['voluntary_switches']} / {counters['involuntary_switches']}"]


def counters_tables(lines, names):
    shown = [name for name in COUNTED if name in names] or names[:1]
    header = ["program", "timed line", "allocations", "allocated MB", "frees", "minor faults",
              "major faults", "CPU ms", "interval ms", "CPU / interval",
              "switches, voluntary / involuntary"]
    return "\n\n".join(f"### `{name}`\n\n" + table(header, [
        counters_row(line, name) for line in lines]) for name in shown)


def counters_section(derived, charts):
    """What the probe counted inside each timed line."""
    huge_pages = derived.facts.huge_pages
    return f"""## Inside each timed line: what the program allocated, faulted and used

From separate runs with a probe loaded into the unchanged programs
(`tools/probe`), which reads the process's counters at each of the two tick
readings of a region; the timing runs above never load it. Allocations are
those of the C library's allocator, which `operator new` reaches; bytes are
those asked for. A minor fault is the first touch of a page; transparent huge
pages were set to `{huge_pages}`, {page_size(derived.facts)}. CPU time is user and
system time; the interval is the clock behind the tick counter between the
region's two readings.

{counters_tables(derived.lines, derived.facts.names)}
"""


# What the compiler made of each loop.
def code_section(derived, charts):
    """What the compiler made of each loop."""
    return f"""
## What the compiler made of each loop

Read from each build's binary (its first layout) with Capstone and pyelftools
(`tools/vector_report/code.py`): the loops reachable between a region's two
calls of `GetTickCount`, and of them the per-element loop, the one that
holds the line's work: the update of the doubles for the loop forms, the
call of `push_back` or, where it is inlined, the store for the appends. It
runs once per element, so its calls are the calls per element; "packed"
means arithmetic on two doubles at once (`mulpd`, `addpd`), "scalar" one at
a time (`mulsd`). A call "off the hot loop" sits in another loop of the
line, such as the growth of a full vector.

{lines_by_configuration(derived.lines, derived.facts.names, lambda line, name: describe_loop(line.code[name]), "-")}
"""


# Chance.
def chance_items(said, confidence):
    """How many verdicts there are, how many chance alone would make
    measurable, and what Holm's correction within each table kept."""
    if said is None:
        return "- No verdicts."
    lines = [
        f"- {said.verdicts} verdicts in all, each at {level(confidence)}: were none of the "
        "differences real, "
        f"chance alone would make about {said.by_chance:.0f} of them look measurable. "
        f"{said.measurable} are measurable by their interval; {said.kept} stay so after "
        "Holm's correction within each table (a step's lines, a configuration's comparisons).",
        f"- The arithmetic: with n pairs the smallest two-sided sign-test p is 2/2^n "
        f"({said.sign_floor:.2g} for {said.fewest_pairs} pairs); Holm's first "
        f"threshold in a family of m is {said.alpha:.2g}/m ({said.first_threshold:.2g} "
        f"for the largest family here, {said.largest_family}). A family of "
        f"{said.largest_family} needs at least {said.rounds_for_largest} rounds of "
        f"unanimous pairs; across all {said.verdicts} verdicts at once the threshold would "
        f"be {said.threshold_for_all:.2g}, which needs {said.rounds_for_all} rounds.",
        f"- What a verdict without a difference could have told (\"could tell ×a or ×b\"): "
        f"its own paired ratios, centred on their median, drawn again with replacement "
        f"{said.reach_draws} times, and every value of a draw shifted alike; a shift counts as "
        "told where the interval excludes 1 and the sign test passes Holm's strictest "
        f"threshold in the verdict's family ({said.alpha:.2g}/m). a and b are the least shifts "
        "down and up "
        f"that {said.reach_chance:.0%} of the draws tell: differences smaller than those could "
        "hide behind \"no measurable difference\".",
    ]
    return "\n".join(lines)


def chance_section(derived, charts):
    return f"""
## Chance

{chance_items(derived.chance, derived.policy.confidence)}
"""


# How sure these figures are.
def noise_items(said, rules):
    readings = said.loads
    items = ["- The load average (1 minute) " + ", ".join(
        f"{reading.moment}: {reading.load:.1f}" for reading in readings) + "." + (
        f" {said.busy} of these {len(readings)} readings are above half the cores "
        f"({said.cores}): other work shared the machine." if said.busy else "")]
    if said.governor is None:
        items.append("- The CPU frequency governor cannot be read here (a virtual machine). "
                     f"The host's share of a CPU changes in steps of ×{rules.observed_step:g} "
                     "and more, within "
                     "seconds and within runs; the brackets, not the guest's counters, see it "
                     "(see [What the host did](#what-the-host-did)).")
    elif said.governor != "performance":
        items.append(f"- The CPU frequency governor is {said.governor!r}, not "
                     "'performance': the clock speed may have changed between runs.")
    wide = said.wide
    if wide:
        widest = "; ".join(f"{w.program} `{w.name}` in `{w.configuration}` ({w.width:.0%})"
                           for w in said.widest)
        items.append(f"- {len(wide)} of {said.intervals} intervals span more than "
                     f"{said.wide_share:.0%} of their median, so they cannot tell differences "
                     f"under about half their width; the widest: {widest}.")
    return "\n".join(items)


def noise_section(derived, charts):
    """How sure these figures are."""
    return f"""
## How sure these figures are

{noise_items(derived.noise, derived.policy.host)}
"""


# Against an earlier run.
def processors_differ(told):
    """The sentence that says the ratios, not the milliseconds, compare."""
    if told.same_processor:
        return ""
    if told.same_processor is None:
        which = ("the earlier record names no processor" if told.cpu_then is None
                 else "this record names no processor")
    else:
        which = (f"it ran on another processor ({processor(told.cpu_then)}; this one: "
                 f"{processor(told.cpu_now)})")
    return (f"\n\nThe milliseconds of the two records are not set side by side: {which}, and "
            "a processor moves every millisecond; the ratios of the steps and comparisons "
            "carry over more nearly, so they are.")


def medians_against(told, rules):
    """Where the processors are the same kind, the medians side by side."""
    found = told.medians
    if not found:
        return ""
    far = [[f"{row.program}: {row.name}", f"`{row.configuration}`", f"{row.before:.1f}",
            f"{row.after:.1f}", f"×{ratio_number(row.change)}"] for row in found.apart]
    return f"""
The two records name the same kind of processor, so the medians are set side by
side too: of {len(found.rows)} (a timed line in a build both ran), {found.within_near} are within {share(rules.near)}
of the earlier run's and {found.within_far} within {share(rules.far)}; of the {found.with_intervals} with an interval in
both, {found.inside_each_other} lie each within the other's interval. Those further apart than {share(rules.far)}:

{table(["line", "build", "then, ms", "now, ms", "now over then"], far, "--:::")
 if far else "none."}
"""


def share(bound):
    """A bound two runs agree within, as the share it allows: "5%"."""
    return f"{bound - 1:.0%}"


def against_one(told, rules):
    rows, changed = told.rows, told.changed
    middle = told.median_width_ratio
    cells = [[row.question, f"`{row.line}`", words(row.before), words(row.after),
              "—" if row.width_before is None else f"{row.width_before:.0%}",
              "—" if row.width_after is None else f"{row.width_after:.0%}"]
             for row in changed]
    far = [[row.question, f"`{row.line}`", f"×{ratio_number(row.ratio_before)}",
            f"×{ratio_number(row.ratio_after)}", f"×{ratio_number(row.change)}"]
           for row in told.apart]
    source = f" (`{told.source}`)" if told.source else ""
    return f"""
## Against the run of {told.date}{source}

The same questions in the record of {told.date} ({told.attempts} runs in
{told.duration_s / 60:.0f} minutes, {"bracketed" if told.bracketed else "its attempts not bracketed"}): of
{len(rows)} verdicts, {told.held} held and {len(changed)} changed. The
intervals' widths, as a share of their medians, went to ×{ratio_number(middle) if middle else "—"}
of what they were (the median over the verdicts). The verdicts that changed:

{table(["question", "line", "then", "now", "width then", "width now"], cells, "----::")
 if cells else "none."}{processors_differ(told)}

Of the {told.ratios} ratios set side by side, {told.within_near} are within {share(rules.near)} of the earlier
run's and {told.within_far} within {share(rules.far)}. Those further apart:

{table(["question", "line", "then", "now", "now over then"], far, "--:::")
 if far else "none."}
{medians_against(told, rules)}"""


def against_section(derived, charts):
    """The verdicts and ratios of earlier records beside this one's, where given."""
    return "".join(against_one(told, derived.policy) for told in derived.against)


# The cross-check with Google Benchmark.
def code_cell(row):
    """Whether the case's per-element loop is the program line's."""
    if row.same_code is None:
        return "— (no loop of its own)"
    loop = describe_loop(row.loop, off_the_hot_loop=False)
    if row.same_code.difference is None:
        return f"same {row.same_code.instructions} instructions: {loop}"
    return (f"**differs**, the benchmark's against the program's at "
            f"{row.same_code.difference}; {loop}")


def cross_check_table(told):
    rows = [f"| benchmark | program's timed line ({told.configuration}) | program ns/element "
            "| benchmark ns/element | benchmark GB/s | floor | time / floor "
            "| program / floor, by round | the hot loop |",
            "|---|---|---:|---:|---:|---|---:|---|---|"]
    for row in told.rows:
        program = "—" if row.program_ns is None else f"{row.program_ns:.2f}"
        floor = (f"`{row.floor}` | "
                 + ("—" if row.over_floor is None else f"{row.over_floor:.2f}")
                 if row.floor else "— | —")
        gb = "—" if row.gb_per_s is None else f"{row.gb_per_s:.1f}"
        rows.append(f"| `{row.benchmark}` | `{row.name}` | {program} "
                    f"| {row.benchmark_ns:.2f} "
                    f"| {gb} "
                    f"| {floor} | {ratio_cell(row.by_round)} | {code_cell(row)} |")
    for row in told.floors:
        rows.append(f"| `{row.floor}` (a floor) | — | — | {row.benchmark_ns:.2f} "
                    f"| {row.gb_per_s:.1f} | — | 1.00 | — "
                    f"| {describe_loop(row.loop, off_the_hot_loop=False)} |")
    return "\n".join(rows)


def cross_check_sentences(told):
    names = {row.benchmark: row for row in told.rows}
    sentences = [f"- The program's `{row.name}` runs faster than `{row.floor}` measured "
                 "in the same rounds, so that is no floor for it."
                 for row in told.faster_than_floor]
    sentences += [f"- `{case}` moves more bytes per second than `{names[case].floor}` after "
                  "the rounds, so that is no floor for it." for case in told.no_floor]
    for ranking in told.rankings:
        if ranking.by_program is None:
            sentences.append(f"- {ranking.group}: not ranked, since a line had no clean "
                             "attempt.")
            continue
        sentences.append(f"- {ranking.group}: the benchmark's ranking, fastest first "
                         f"({', '.join(ranking.by_benchmark)}), "
                         f"{'agrees with' if ranking.agree else 'differs from'} the programs' "
                         f"medians ({', '.join(ranking.by_program)}); the comparisons above "
                         "say which of the programs' differences are measurable.")
    return "\n".join(sentences)


def cross_check_section(derived, charts):
    told = derived.cross_check
    if told is None:
        return ""
    table, ranking = cross_check_table(told), cross_check_sentences(told)
    rounds = told.floor_rounds
    return f"""
## Cross-check with Google Benchmark

The optimised build (`release`), each case repeated after the rounds; ns per
element from the medians. Each case is set against the floor named in its
row, 16 bytes per element like every loop form: `scale_scalar/large`, an
in-place scale over 100000000 doubles bounded by a count read at run time,
as the cases' loops are, which keeps it scalar like them;
`scale_scalar/small`, the same over 10000 doubles, which stay in the cache,
for the small arrays; and for the copy, `stream_scale`, the STREAM-style
scale with a constant count, packed, the machine's bandwidth. "Time /
floor" is how many times longer a case takes per byte than its floor after
the rounds. The floors also ran inside the rounds ({rounds} counted rounds,
{derived.facts.floor_repetitions} short repetitions each, at a drawn place in the round):
"program / floor, by round" is the program's line over the floor measured in
the same round, paired by round, with Holm's correction over the column.
The floors' own rows say how they compiled.

{table}

{ranking}
"""


# The page, section by section.
SECTIONS = (heading_section, intro_section, configurations_section, elapsed_section,
            steps_section, comparisons_section, placement_section, goals_section,
            growth_section, counters_section, code_section, chance_section, noise_section,
            against_section, cross_check_section)


def report(derived, charts):
    """report.md: its sections in order, each from what analysis derived and
    the charts drawn."""
    return "".join(section(derived, charts) for section in SECTIONS)
