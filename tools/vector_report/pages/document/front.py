"""report.md's first two pages, which an engineer cites from: the run in a
box and the findings, each with an anchor of its own (page 1); the ladder
at one row per step, where the code sits, reserve and first touch, and the
run's limits (page 2). A marker ends page 2."""
from .. import render
from ..cells import (cant_tell_words, level, p_words, processor_brief, ratio_of,
                     ratio_with_interval, reasons_words, span_range, span_words, table)
from ..verdict_words import word
from ...analysis.derived import headlines
from ...base.timed_lines import LOOPBENCH, of
from .against import replication_box
from .common import anchor, rounds_run, step_heading

# The marker that ends page 2, which the word limits are counted to.
PAGE_TWO_ENDS = "<!-- page 2 ends here -->"
COMPARED = "Loop forms and append runs against each other"


def commit_words(facts):
    if facts.commit is None:
        return "not in the record (made before records kept it)"
    changed = " with changes not committed" if facts.commit.endswith("+") else ""
    return f"`{facts.commit.rstrip('+')}`{changed}"


def undecided_words(derived):
    said, rules = derived.undecided, derived.policy
    why = reasons_words(said.too_few, said.too_wide, derived.design.least_rounds_for_interval,
                        rules.equivalence, said.two_clusters)
    held = f"; {said.held_back} held back by the correction" if said.held_back else ""
    depends = (f"; {said.depends} depend on the layout" if said.depends else "")
    return (f"{said.too_few + said.too_wide + said.two_clusters} of {said.ratios} ratios "
            "can't tell"
            + (f": {why}" if why else "") + held + depends)


def host_words(host, readings):
    """What the host did, from its own measurement: how fast it ran the
    fixed work beside the timed lines, over its baseline."""
    if host.chain_speed is None:
        return "not measured (the record holds no brackets)"
    middle, high = host.chain_speed
    told = (f"the fixed work beside each line ran at ×{middle:.3f} of its baseline (median; "
            f"×{high:.3f} at the 90th percentile)")
    if readings is not None and readings.share is not None:
        told += (f"; {readings.share:.0%} of the clean figures timed by the clock's own "
                 "readings")
    return told


def run_section(derived, charts):
    """The run in a box."""
    facts, host = derived.facts, derived.host
    clean = ("not judged (the record holds no brackets)" if host.clean_share is None else
             f"{host.clean_share:.1%} of the counted lines; only they count ([host.md](host.md))")
    warning = ("\n**Measured on a disturbed host**: fewer than "
               f"{host.clean_share_floor:.0%} of the counted lines ran clean, so the figures "
               "rest on few attempts; the README's lesson is not rewritten from this record.\n"
               if host.disturbed_host else "")
    rows = [["measured", f"{facts.date}, in {facts.duration_s / 60:.0f} minutes, seed "
                         f"{facts.seed}"],
            ["commit", commit_words(facts)],
            ["machine", f"{facts.machine}; {processor_brief(facts.cpu)}"],
            ["compilers", "; ".join(facts.compilers) or "not recorded"],
            ["flags", "each configuration's preset in `CMakePresets.json` "
                      "([Configurations](#configurations))"],
            ["rounds", rounds_run(facts, derived.warm_up_rounds)],
            ["clean", clean],
            ["the host", host_words(host, derived.readings)],
            ["undecided", undecided_words(derived)],
            *[["replication", told] for told in [replication_box(derived)] if told]]
    items = "\n".join(f"- **{name}**: {told}" for name, told in rows)
    return f"""{warning}
## The run

{items}
"""


def finding_name(finding):
    """A finding's name, its own anchor before it, linked to what shows it."""
    name = f"`{finding.configuration}`: {finding.subject}"
    if finding.kind == headlines.STEP:
        name = f"`{finding.configuration}` over `{finding.below}`: {finding.subject}"
    shown_in = {headlines.STEP: "steps.md" + anchor(
                    f"`{finding.configuration}` against `{finding.below}`: {finding.subject}"),
                headlines.COMPARISON: anchor(COMPARED),
                headlines.CROSSING: anchor("Where the code sits"),
                headlines.CONTROL: anchor("The control: every loop head aligned to 64 bytes")}
    return f'<a id="{finding.anchor}"></a>[{name}]({shown_in[finding.kind]})'


def finding_ratio(finding):
    """The ratio [interval] and its n, or for a test without an interval,
    its ratio, n and p; a range over layouts said as such."""
    if finding.ratio is None:
        return "; ".join(told for told in (span_words(finding.by_layout), finding_n(finding))
                         if told)
    told = f"{ratio_with_interval(finding.ratio, finding.ci)}, {finding_n(finding)}"
    if finding.ci is None and finding.p_value is not None:
        told += f", {p_words(finding.p_value, finding.p_floor)}"
    if finding.by_layout:
        told += f"; {span_words(finding.by_layout)}"
    return told


def finding_n(finding):
    """What its interval is made of; where it counts lines, how many of them."""
    if finding.kind == headlines.CONTROL:
        k, n = finding.of
        return f"{k} of {n} lines beyond the bound"
    return f"{finding.n} {finding.unit}" if finding.n else ""


def findings_section(derived, charts):
    """One row per finding: its ratio [interval], its n and its word."""
    found = derived.findings
    if not found:
        return ""
    rows = [[finding_name(f) + (f", on {f.line}" if f.line else ""), finding_ratio(f),
             word(f.said)] for f in found]
    return f"""
## Findings

Ratios of times, first over second, over the code layouts, on the line
moved most, with their {level(derived.policy.confidence)} interval ([the words](../lesson.md#words)).

{table(["finding", "ratio [interval], n", "word"], rows, "---")}
"""


def some_lines(rows):
    """A step's lines of one word: named with their ratio where two or
    fewer, else counted with their range."""
    if not rows:
        return "—"
    if len(rows) <= 2:
        return "; ".join(f"{row.short} {ratio_of(row.ratio)}" for row in rows)
    return f"{len(rows)} lines, {render.span([(r.ratio.geometric_mean, r.ratio.ci95) for r in rows])}"


def ladder_section(derived, charts):
    """The ladder at one row per step."""
    if not derived.steps:
        return ""
    rows = [[f"[`{step.configuration}` over `{step.below}`](steps.md{anchor(step_heading(step))})",
             some_lines(step.faster), some_lines(step.slower), some_lines(step.held_back),
             some_lines(step.depends), f"{len(step.same)} / {len(step.cant_tell)}"]
            for step in derived.steps]
    cant = cant_tell_words(derived.design.least_rounds_for_interval, derived.policy.equivalence)
    return f"""
## The ladder

Each step's build over the one below, by line. {cant}

{table(["step", "faster", "slower", "held back", "depends on the layout",
        "the same / can't tell"], rows, "-----:")}
"""


def moved_most(share):
    """On the line the layouts move most, its crossing layouts against the others."""
    if share is None or share.crossing_span is None or share.other_span is None:
        return "—"
    crossing, other = share.crossing_span, share.other_span
    return (f"{of(LOOPBENCH, share.place).short}: {share.crossing_layouts} crossing "
            f"{span_range(crossing)}, {share.other_layouts} not {span_range(other)}")


def placement_summary_section(derived, charts):
    """Where the code sits, in short: the findings carry the crossing test
    and the control."""
    if not derived.controls:
        return ""
    rows = []
    for control in derived.controls:
        effects = control.plain_effects
        depends = "; ".join(f"`{told.configuration}` {told.depends} of {told.comparisons}"
                            for told in derived.dependence
                            if told.configuration in (control.plain, control.configuration))
        rows.append([f"`{control.plain}`",
                     "—" if effects is None else span_range(effects),
                     f"{control.plain_differ} of {control.lines}",
                     moved_most(derived.crossing_shares.get(control.plain)), depends or "—"])
    return f"""
## Placement, crossing and the control

A layout's effect: a loop line's time over its round's level ([the
tests](#where-the-code-sits); [layouts.md](layouts.md)).

{table(["build", "layout effects", "layouts differ on", "the line moved most",
        "loop forms the layout reorders"], rows, "-----")}
"""


def reserve_section(derived, charts):
    """What reserve saves (its findings), and the first touch of the reserved block."""
    items = []
    cost = derived.fault_cost
    if cost is not None:
        items.append(f"- The reserved block's first touch in `{cost.configuration}`: round by "
                     f"round, the run after reserve took {render.number(cost.touch_ms, None, 'ms', 0)} "
                     f"longer than the run after clear, whose pages are already touched (the "
                     f"mean over {cost.rounds} rounds): {render.number(cost.us, cost.ci95, 'µs')} "
                     f"for each of its {cost.faults} page faults.")
    if not items:
        return ""
    return "\n## Reserve and first touch\n\n" + "\n".join(items) + "\n"


def limits_section(derived, charts):
    """What bounds the run's figures."""
    told = derived.limits
    items = []
    items.append(f"- {told.rounds} rounds: {told.too_few} of {derived.undecided.ratios} "
                 f"ratios had fewer than the {told.least_values} layouts an interval needs.")
    readings = derived.readings
    if told.shortest_ms and (readings is None or not readings.share):
        items.append(f"- A {told.tick_ms:g}-ms tick: the shortest figure ({told.shortest_line}, "
                     f"`{told.shortest_build}`, {render.ms(told.shortest_ms, told.shortest_ci, shown=False)} ms) is known to "
                     f"{told.tick_ms / told.shortest_ms:.0%} a round.")
    return "\n## The limits of this run\n\n" + "\n".join(items) + f"\n\n{PAGE_TWO_ENDS}\n"
