"""How sure the figures are: chance and Holm's correction, the machine's
load and the wide intervals."""
from ..cells import level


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
        f"- The arithmetic: Holm's first threshold in a family of m is {said.alpha:.2g}/m "
        f"({said.first_threshold:.2g} for the largest family here, {said.largest_family}); "
        "the t test on the logs of n paired ratios has no floor of its own beyond n ≥ 3, so "
        "a line with 3 pairs passes any threshold where its pairs agree closely enough. "
        f"Across all {said.verdicts} verdicts at once the threshold would be "
        f"{said.threshold_for_all:.2g}.",
    ]
    return "\n".join(lines)

def chance_section(derived, charts):
    return f"""
## Chance

{chance_items(derived.chance, derived.policy.confidence)}
"""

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
                     f"{said.wide_share:.0%} of their figure, so they cannot tell differences "
                     f"under about half their width; the widest: {widest}.")
    return "\n".join(items)

def noise_section(derived, charts):
    """How sure these figures are."""
    return f"""
## How sure these figures are

{noise_items(derived.noise, derived.policy.host)}
"""
