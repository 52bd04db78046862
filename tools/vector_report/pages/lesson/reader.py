"""--lesson's page (build/lesson/lesson.md): the reader's figures beside the
committed run's, line by line, the pair of layouts, and the growth."""
from .. import render
from ..cells import (amortised_words, brief, level, moving_words, ms_with_interval,
                     processor_words, ratio_with_interval)
from ...base.configurations import FEATURED, REFERENCE
from ...base.timed_lines import GROWING, TIMED_LINES


def figure(line, name):
    """A line's median [interval] in one build (its two clusters where it
    has them, as every page shows them), or a dash."""
    result = line.results.get(name) if line else None
    return ms_with_interval(result) if result else "—"

def share_of(ratio):
    """A ratio as every page says it alone: "×0.083, 12× faster", "×1.30"."""
    return "—" if ratio is None else render.ratio(ratio.geometric_mean)

def reader_host(derived):
    told, facts = derived.host, derived.facts
    cut = facts.settings and facts.settings.rounds_cut
    gave_way = []
    if cut:
        gave_way.append(f"{cut} of the planned rounds did not fit in the "
                        "five minutes")
    if told.left_out:
        lost = len(told.left_out)
        gave_way.append(f"{lost} time{'s' if lost != 1 else ''} a line had no undisturbed run "
                        "in its round and was left out of it")
    least = derived.design.least_rounds_for_interval
    if facts.rounds < least:
        gave_way.append(f"with {facts.rounds} rounds no figure has an interval (it takes {least})")
    clean = ("" if told.clean_share is None else
             f"; the machine left {told.clean_share:.0%} of their timed lines undisturbed")
    rounds = f"{facts.rounds} round{'s' if facts.rounds != 1 else ''}"
    return (f"{rounds} after a warm-up, {told.attempts} runs of the programs "
            f"({told.repeats or 0} of them run again after a disturbance{clean}), "
            f"{facts.duration_s / 60:.1f} minutes in all, builds included. "
            + ("What gave way: " + "; ".join(gave_way) + "." if gave_way else
               "Nothing gave way."))

def reader(derived, committed, charts):
    """build/lesson/lesson.md: the reader's figures beside the committed
    run's, line by line, the pair of layouts, and the growth. Where the two
    ran on other processors, or one names none, it says so first and leads
    with the ratios, which carry over; derived.against[0] is the committed
    record set beside the reader's."""
    yours = {(line.program, line.place): line for line in derived.lines}
    ours = {(line.program, line.place): line for line in committed.lines}

    def steps_of(found):
        step = found.step(FEATURED, REFERENCE)
        return {(row.program, row.place): row.ratio for row in step.lines} if step else {}
    your_steps, our_steps = steps_of(derived), steps_of(committed)
    same = derived.against[0].same_processor if derived.against else None
    rows = []
    for timed in TIMED_LINES:
        key = (timed.program, timed.place)
        ratios = f"{share_of(your_steps.get(key))} | {share_of(our_steps.get(key))}"
        times = (f"{figure(yours.get(key), REFERENCE)} | {figure(yours.get(key), FEATURED)} "
                 f"| {figure(ours.get(key), REFERENCE)}, {figure(ours.get(key), FEATURED)}")
        rows.append(f"| `{timed.label}` | {timed.short} | "
                    + (f"{times} | {ratios} |" if same else f"{ratios} | {times} |"))
    ratio_header = "`release` takes, of `debug`'s time: yours | ours"
    time_header = "your `debug` ms | your `release` ms | ours: `debug`, `release` ms"
    header = (f"| printed line | what it times | {time_header} | {ratio_header} |" if same else
              f"| printed line | what it times | {ratio_header} | {time_header} |")
    align = "|---|---|---:|---:|---|---|---|" if same else "|---|---|---|---|---:|---:|---|"
    yours_cpu, ours_cpu = processor_words(derived.facts.cpu), processor_words(committed.facts.cpu)
    if same:
        which = f"Yours and ours ran on the same kind of processor, {yours_cpu}."
    else:
        which = (f"**Yours ran on {yours_cpu}; ours on {ours_cpu}.** "
                 + ("These are not the same kind of processor" if same is False else
                    "One of the two records does not name its processor")
                 + ", so expect the milliseconds to differ: a processor moves every one of "
                 "them. The ratios carry over more nearly, so they come first.")
    return f"""# The lesson on this machine

{which}

Measured on {derived.facts.date} on {derived.facts.description}. {reader_host(derived)}
Each figure is the median of the rounds' undisturbed runs, in milliseconds,
with its {level(derived.policy.confidence)} interval where the rounds allow one; "`release` takes" pairs
the two builds round by round. Ours were measured on {committed.facts.date} on
{committed.facts.description.split(';')[0]} (see `docs/report/report.md`).

{header}
{align}
{chr(10).join(rows)}

{pair_section(derived.pair)}
{growth_words(derived.growth, charts)}
"""

def pair_section(pair):
    if pair is None:
        return ("## The same code at two addresses\n\nNo loop line was found crossing a "
                "64-byte boundary in one of the release layouts and not in another (or the "
                "binaries were not read): no pair to compare.\n")
    rows = ["| build | at +{0} | at +{1} | +{0} over +{1}, round by round |".format(
        pair.crossing, pair.within), "|---|---:|---:|---|"]
    for name, found in pair.builds.items():
        marks = {offset: " (crosses)" if crosses else " (within a line)"
                 for offset, crosses in found.crosses.items()}
        ratio = found.ratio
        rows.append(f"| `{name}` | {ms_with_interval(found.crossing_ms)}"
                    f"{marks[str(pair.crossing)]} | {ms_with_interval(found.within_ms)}"
                    f"{marks[str(pair.within)]} | "
                    + (f"{ratio_with_interval(ratio.geometric_mean, ratio.ci95)}, {brief(ratio)}"
                       if ratio else "—") + " |")
    return f"""## The same code at two addresses

`{pair.line}`: the release build was linked behind two paddings, the same
instructions at two addresses. Read from the binaries, its per-element loop
crosses a 64-byte boundary at +{pair.crossing} and lies within one line at
+{pair.within}; `release-aligned` starts every loop head on a line of its
own. Whether that costs anything on this machine is what the last column
says.

{chr(10).join(rows)}
"""

def growth_words(growth, charts):
    said = growth.get(FEATURED) or growth.get(REFERENCE)
    if not said:
        return ""
    links = "".join(f"\n![{chart}]({chart})\n" for chart in charts)
    return (f"## How the first append run grows\n\nIn one run that counted its allocations, "
            f"the array was moved "
            f"{said.allocations - 1} times on the way to a capacity of {said.capacity}: "
            f"{amortised_words(said, GROWING.elements)}; {moving_words(said)}.\n{links}")
