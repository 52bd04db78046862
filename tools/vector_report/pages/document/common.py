"""What more than one section of report.md uses: a table of the timed lines
by configuration, chart links, a test's cell, the layout and interval that
decided a control."""
import re

from ..cells import ratio_number, said, table
from ..verdict_words import words
from ...base.verdicts import Verdict


def anchor(heading):
    """A heading's link within the page, as Markdown renderers make it."""
    return "#" + re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")


def step_heading(step):
    return f"`{step.configuration}` against `{step.below}`: {step.adds}"


def layout_test_name(rules):
    """The test of whether the layouts differ, as the policy chose it."""
    return ("the additive fit's F test (round + layout on the logs, over every clean "
            "figure)" if rules.every_figure else
            "the additive fit's F test (round + layout on the logs, over the rounds with "
            "every layout)")


def lines_by_configuration(lines, names, cell, align=":"):
    """A row per timed line, a column per configuration."""
    return table(["line", "timed line"] + [f"`{name}`" for name in names],
                 [[line.short, f"`{line.name}`"] + [cell(line, name) for name in names]
                  for line in lines], "--" + align * len(names))

def links(charts):
    return "".join(f"\n![{chart}]({chart})\n" for chart in charts)

def test_cell(test, resolves=None, by="without any layout effect this design's layout "
              "intervals reach"):
    """A test of the layouts; where it found nothing, how finely the design
    tells layouts apart (resolves: a share, said after by)."""
    if test.p_value is None:
        return words(test.verdict, have=test.have, need=test.need)
    could = ""
    if test.holm_verdict is Verdict.NOT_FOUND and resolves:
        could = f"; {by} ±{resolves:.1%}, finer differences go unseen"
    return f"{said(test)} (p {test.p_value:.2g}{could})"

def deciding(layout, interval):
    """The layout and interval that decided a control: "+144, [0.95–1.12]"."""
    if interval is None:
        return f"+{layout}, no interval"
    return f"+{layout}, [{ratio_number(interval[0])}–{ratio_number(interval[1])}]"


def rounds_run(facts, warm_up):
    """The counted rounds each build ran, least to most, of the rounds."""
    counts = [n for programs in facts.rounds_by_build.values() for n in programs.values() if n]
    if not counts:
        return f"{facts.rounds} counted"
    low, high = min(counts), max(counts)
    each = f"{low}" if low == high else f"{low} to {high}"
    return f"{each} counted a build, of {facts.rounds}, after {warm_up} warm-up"
