"""The README's generated block, from the derived record alone: what a
newcomer sees first, enough on its own. The printed lines that carry a
lesson with their `debug` and `release` figures, then four answers, one to
each question a learner brings (what reserve saves, what the subscript
checks cost, what -O2 gains and why, whether it matters where the code
sits), each led by one ratio said the way every page says it. Every word a
learner may not know links its first use to the one Words list.

    tools/report.py --from docs/report/measurements.json --readme README.md"""
import re

from ..cells import call_words
from ..words import Linker, link_first_uses
from .common import (Figures, aligned_words, layouts, measured, placement_words,
                     registers_words)
from ..render import faster_words, ratio_of
from ...base.configurations import FEATURED, OPTIMISED, REFERENCE, SUBSCRIPT_CHECKS
from ...base.timed_lines import (AFTER_CLEAR, ASKING_SIZE, CACHED_COUNT, COPY, GROWING,
                                 RANGE_LOOP, RAW_POINTER, RESERVED, SMALL_INDEX, SMALL_RANGE)

START, END = "<!-- generated -->", "<!-- end generated -->"
SHOWN = (REFERENCE, FEATURED)  # the builds the table shows


def label(timed):
    return f"`{timed.label}`"


def calls(view):
    return call_words(view, "`", " an element") if view else "no loop of its own"


def see_rows(f, link):
    """The printed lines that carry a lesson, their typical `debug` and
    `release` times, and one plain clause each."""
    growth = f.derived.growth.get(FEATURED) or f.derived.growth.get(REFERENCE)
    blocks = f"{growth.allocations} blocks, each twice the last" if growth else "block after block"
    faults = f.counter(RESERVED, FEATURED, "minor_faults")
    copied = f.counter(COPY, FEATURED, "minor_faults")
    rows = [
        (label(GROWING), GROWING, f"growing on demand: {blocks}, every element moved to the "
                                  "next"),
        (f"`capacity: {growth.capacity if growth else '…'}`", None,
         f"then `clear` empties the array but keeps its block ({link('size and capacity')})"),
        (label(RESERVED), RESERVED, f"after `reserve`: nothing moves, but each of its {faults} "
                                    f"fresh pages pays a {link('page fault')} on first touch"),
        (label(AFTER_CLEAR), AFTER_CLEAR, "after `clear`: the block is kept and already "
                                          "touched, so only the appends are left"),
        (label(ASKING_SIZE), ASKING_SIZE, "index loop asking `size()` each pass: "
                                          f"{calls(f.code(ASKING_SIZE, REFERENCE))} in `debug`"),
        (f"{label(CACHED_COUNT)}, the first", CACHED_COUNT,
         f"index loop over a cached count: each `vec[it]` is a {link('checked subscript')}"),
        (f"{label(RAW_POINTER)}, the same label again", RAW_POINTER,
         "raw pointer: no calls and nothing to check, even in `debug`"),
        (label(COPY), COPY, f"a copy into fresh memory: {copied} page faults, so the build "
                            "hardly matters"),
        (label(RANGE_LOOP), RANGE_LOOP, f"range loop: {calls(f.code(RANGE_LOOP, REFERENCE))} "
                                        "in `debug`"),
        (label(SMALL_INDEX), SMALL_INDEX, "index loop over 10000 doubles, 10000 times: they "
                                          "stay in the processor's cache"),
        (label(SMALL_RANGE), SMALL_RANGE, "range loop over the same: in `release` where the "
                                          "code sits moves it most"),
    ]
    table = ["The loops compute `vec[it] = 2.0 * vec[it] - 0.5 * vec[it]`; range loops "
             "`vec[idx++] = 2.0 * p - 0.5 * p`.", "",
             f"| printed line | `{SHOWN[0]}` ms | `{SHOWN[1]}` ms | what it shows |",
             "|---|---:|---:|---|"]
    for printed, line, clause in rows:
        times = " | ".join(f.ms(line, name, shown=False) if line else "—" for name in SHOWN)
        table.append(f"| {printed} | {times} | {clause} |")
    return "\n".join(table)


def builds_words():
    """The builds the answers and the chart name, each with what it is."""
    return (f"`{REFERENCE}` is -O0 with every subscript checked, a stack "
            "guard (a check that no write ran past a function's locals) and locals filled with "
            f"a pattern; `{FEATURED}` is -O2. The report climbs a ladder of builds, one setting a "
            "step; the chart shows three steps: `o0` (-O0 alone) to `o0-checks` (the subscript checks), "
            "`debug` to `release`, and `debug` to `debug-iterators` (iterators that check "
            "they stay in their array).")


def answers(f, link):
    """The four answers, each led by one ratio said the way every page says it."""
    reserve = f.comparison(GROWING, RESERVED, FEATURED)
    checks = f.step(SUBSCRIPT_CHECKS, CACHED_COUNT)
    optimised = f.step(OPTIMISED, CACHED_COUNT)
    raw = f.step(OPTIMISED, RAW_POINTER)
    told = []
    if reserve:
        told.append(
            f"**What does `reserve` save?** In `{FEATURED}`, appending 10^8 integers while the "
            f"array grows took {ratio_of(reserve)} the time of appending after `reserve` "
            f"({layouts(reserve)}). "
            "Growing moves every element each time the array outgrows its block; after "
            "`reserve` nothing moves. Reserve what you will need.")
    if checks:
        told.append(
            f"**What do the subscript checks cost?** `{SUBSCRIPT_CHECKS[0]}` took "
            f"{ratio_of(checks)} the time of `{SUBSCRIPT_CHECKS[1]}` on the cached-count index "
            f"loop ({layouts(checks)}): at -O0 each `vec[it]` is a call either way; with "
            "the checks the call also tests its index.")
    if optimised:
        registers = registers_words(f, RAW_POINTER)
        because = (f" Even the raw pointer loop, which calls nothing, took "
                   f"{ratio_of(raw, faster=False)} the time{faster_words(raw.geometric_mean)} "
                   f"({layouts(raw)}): {registers}." if raw and registers else "")
        told.append(
            f"**What does -O2 gain over the debug configuration?** All of its settings at "
            f"once: on the cached-count index loop `{OPTIMISED[0]}` took "
            f"{ratio_of(optimised, faster=False)} the time of `{OPTIMISED[1]}`"
            f"{faster_words(optimised.geometric_mean)} ({layouts(optimised)}). In a debug "
            f"build nothing is {link('inlining', 'inlined')}, so the loop pays "
            f"{calls(f.code(CACHED_COUNT, REFERENCE))}; -O2 puts the calls' bodies in the "
            f"loop.{because}")
    placed = placement_words(f, FEATURED, link)
    if placed:
        told.append(
            f"**Does it matter where the code sits?** In an optimised build, yes. {placed} "
            "Compare loop forms in one layout, or over several ([the test]"
            "(docs/report/report.md#where-the-code-sits)).")
    return "\n".join(f"{n}. {text}" for n, text in enumerate(told, 1))


def see(derived):
    """The README's generated part: what you will see, the answers, a picture."""
    f, link = Figures(derived), Linker("docs/lesson.md")
    return f"""### What you will see

{measured(derived, link, "docs/report/host.md")} Each figure is a line's {link('typical time')} in
ms.

{see_rows(f, link)}

### Four answers

{builds_words()} A {link('ratio')} `×r` is the first time over the second, its 95%
{link('interval')} in brackets, taken over the code's {link('layout', 'layouts')}.

{answers(f, link)}

![Three steps of the ladder, each line's ratio with its interval](docs/report/ladder-forest-lesson.png)

Every word, and the whole lesson: [docs/lesson.md](docs/lesson.md)."""


def block(derived):
    """The README's generated block, markers included, each term's first use
    linked to the Words list."""
    return f"""{START}
<!-- Written from docs/report/measurements.json by tools/report.py --readme: do not edit. -->

{link_first_uses(see(derived), "docs/lesson.md")}
{END}"""


def rewrite(readme, derived):
    """The README with its generated block replaced, and nothing else."""
    pattern = re.compile(re.escape(START) + ".*?" + re.escape(END), re.S)
    if len(pattern.findall(readme)) != 1:
        raise SystemExit(f"the README needs exactly one {START} … {END} block")
    if derived.host.disturbed_host:
        raise SystemExit(f"this record was measured on a disturbed host (under "
                         f"{derived.host.clean_share_floor:.0%} of its lines clean): the README "
                         "keeps its lesson")
    return pattern.sub(lambda _: block(derived), readme)


def committed_block(readme):
    """The generated block as it stands in a README."""
    return readme[readme.index(START):readme.index(END) + len(END)]


__all__ = ["END", "START", "aligned_words", "block", "committed_block", "rewrite"]
