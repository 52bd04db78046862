"""The handout, docs/lesson.md, from the derived record alone: the lesson in
full for a class, read in ten minutes. Every printed line with what it
shows and why; what each build setting costs, one item a cell; how the
array grows; where the code sits; what to try, word for word; and the one
Words list every page links to."""
from ..cells import count_words, ratio_number, table
from ..render import ms, number, ratio_of
from ..words import Linker, link_first_uses, words_list
from .common import CANT, Figures, measured, placement_words, registers_words, took, word
from ...base.configurations import (ALIGNED, CHECKED_ITERATORS, FEATURED, GLOSS, REFERENCE,
                                    SUBSCRIPT_CHECKS)
from ...base.timed_lines import (AFTER_CLEAR, ASKING_SIZE, CACHED_COUNT, COPY, GROWING,
                                 LOOPBENCH, RANGE_LOOP, RAW_POINTER, RESERVED, SMALL_INDEX,
                                 SMALL_RANGE)
from ...base.verdicts import Verdict

SHOWN = (REFERENCE, FEATURED)


def label(timed):
    return f"`{timed.label}`"


def arithmetic(view):
    if view is None:
        return "not measured"
    if not view["floating_point"]:
        return "no arithmetic on doubles"
    return "works on two doubles at once" if view["packed"] else "works on one double at a time"


def output_rows(f, link):
    """Every printed line or group of lines, in output order, what it shows
    and why."""
    growth = f.derived.growth.get(FEATURED) or f.derived.growth.get(REFERENCE)
    cost = f.derived.fault_cost
    moved = (f"{growth.allocations} blocks, {growth.moved_per_append:.2f} elements moved per "
             f"append ({link('amortised')})" if growth else "its blocks were not counted")
    touch = (f"; the second run's extra {ms(cost.touch_ms)} ms in `{cost.configuration}` "
             f"(on average) is that first touch"
             if cost else "")
    registers = registers_words(f, RAW_POINTER)
    rows = [
        ("`capacity: 0`", None, "an empty `std::vector<int32_t>`: nothing allocated."),
        ("`Time measurement`, other headings", None, "printed before each clock starts."),
        (label(GROWING), GROWING,
         f"10^8 `push_back` onto an empty array. When full, it takes a block twice the size "
         f"and moves every element: {moved}."),
        (f"`capacity: {growth.capacity if growth else '…'}`", None,
         f"after `clear()`: empty, but it keeps its block ({link('size and capacity')})."),
        ("`memory is released`, `capacity: 0`", None,
         "`swap` with an empty array, which frees the block."),
        ("`vec.reserve(100000000);`, `capacity: 100000000`", None,
         "one block of 10^8 elements before any append."),
        (label(RESERVED), RESERVED,
         f"after `reserve`: no moves, but its {f.counter(RESERVED, FEATURED, 'minor_faults')} "
         f"fresh 4 KiB pages each pay a {link('page fault')} on first touch. "
         + took(f.comparison(GROWING, RESERVED, FEATURED), "In `release` the first run",
                "this one") + "."),
        (label(AFTER_CLEAR), AFTER_CLEAR,
         f"`clear()`, then appends into the kept block, already touched: only the "
         f"appends{touch}."),
        ("`initial vec` … `vec_copy`", None,
         "20 random values through `find`, `sort`, `unique` (which leaves a tail `erase` "
         "cuts), a reverse sort and `copy`."),
        ("`Press any key to continue . . .`", None, "the pause; end of input ends it."),
        (label(ASKING_SIZE), ASKING_SIZE,
         f"index loop asking `size()` every pass. `debug` {link('inlining', 'inlines')} "
         f"nothing: {f.code(ASKING_SIZE, REFERENCE)['calls_per_element']} calls an element. "
         + took(f.comparison(ASKING_SIZE, CACHED_COUNT, REFERENCE), "In `debug` asking",
                "the cached count") + "; in `release` "
         + took(f.comparison(ASKING_SIZE, CACHED_COUNT, FEATURED), None, None) + "."),
        (f"{label(CACHED_COUNT)}, the first", CACHED_COUNT,
         f"index loop, count read once. Each `vec[it]` is a {link('checked subscript')} in "
         "`debug`: " + took(f.step(SUBSCRIPT_CHECKS, CACHED_COUNT),
                            f"`{SUBSCRIPT_CHECKS[0]}`", f"`{SUBSCRIPT_CHECKS[1]}`") + "."),
        (f"{label(RAW_POINTER)}, again", RAW_POINTER,
         "raw pointer: no calls and nothing to check, even in `debug`. Yet in `release` it "
         "runs faster: " + (registers or "the record has no view of its loop") + "."),
        (label(COPY), COPY,
         f"a copy into 800 MB of fresh memory, {f.counter(COPY, FEATURED, 'minor_faults')} "
         f"page faults: the build hardly matters ({copy_steps(f)})."),
        (label(RANGE_LOOP), RANGE_LOOP,
         f"range loop: in `debug` {f.code(RANGE_LOOP, REFERENCE)['calls_per_element']} calls an "
         "element (the iterator's three, `vec[idx++]`'s subscript); in `release` the index "
         "loops' few instructions."),
        ("`ERROR!!!  err = …`", None, "only where a loop's results disagree."),
        ("`vec     : size = 10000  capacity = 10000`, `copy_vec: …`", None,
         "a small array (80 KB), walked 10000 times by the next two lines: it stays in the "
         "cache."),
        (label(SMALL_INDEX), SMALL_INDEX,
         f"small index loop: in `release` it {arithmetic(f.code(SMALL_INDEX, FEATURED))}; "
         "`-O3` works on two at once."),
        (label(SMALL_RANGE), SMALL_RANGE,
         "small range loop: " + took(f.comparison(SMALL_INDEX, SMALL_RANGE, FEATURED),
                                     "in `release` the index loop", "this one")
         + " ([below](#where-the-code-sits))."),
    ]
    lines = ["Each index loop computes `vec[it] = 2.0 * vec[it] - 0.5 * vec[it]`; the range "
             "loops write `vec[idx++] = 2.0 * p - 0.5 * p`.", "",
             f"| printed line | `{SHOWN[0]}` ms | `{SHOWN[1]}` ms | what it shows and why |",
             "|---|---:|---:|---|"]
    for printed, line, why in rows:
        times = " | ".join(f.ms(line, name) if line else "—" for name in SHOWN)
        lines.append(f"| {printed} | {times} | {why} |")
    return "\n".join(lines)


def copy_steps(f):
    """What the ladder's steps do to the copy."""
    measurable = f.derived.copy_measurable
    if not measurable:
        bound = f.derived.policy.equivalence[1] - 1
        return f"no setting changes it by more than ±{bound:.0%}"
    return "it changes with " + ", ".join(f"`{name}`" for name in measurable)


# The words a step's lines say, in the order the table counts them.
COUNTED = ("slower", "faster", "the same", "held back", "depends on the layout", CANT)


def cited_words(cited):
    """A step's cited line: its ratio, and its word where the ratio does not
    say it ("N× faster")."""
    if cited is None:
        return "—"
    shown = ratio_of(cited.ratio)
    said = word(cited.ratio)
    return f"{cited.short}: {shown}" + ("" if said in shown else f", {said}")


def ladder_rows(f):
    """What each build setting costs: a row per setting, the line it
    changes most with its ratio and word, and how many of its lines say each
    word; then how many lines each step has."""
    steps = f.derived.steps
    said = {step.configuration: [word(row.ratio) for row in step.lines] for step in steps}
    shown = [w for w in COUNTED if any(w in found for found in said.values())]
    rows = []
    for step in steps:
        adds = step.adds + (f" ({GLOSS[step.configuration]})" if step.configuration in GLOSS
                            else "")  # what a learner may not know of the setting
        rows.append([f"`{step.configuration}`", f"`{step.below}`", adds, cited_words(step.cited)]
                    + [said[step.configuration].count(w) or "—" for w in shown])
    most = max((len(step.lines) for step in steps), default=0)
    fewer = [step for step in steps if len(step.lines) < most]
    only = set(f.derived.facts.timed_only)
    note = (f"\n\nRows count {most} lines, the aligned builds' {len(fewer[0].lines)}"
            + (" (they time loopbench alone)" if all(step.configuration in only
                                                     for step in fewer) else "") + "."
            if fewer and len({len(step.lines) for step in fewer}) == 1 else "")
    spans = [step.depends_by_layout for step in steps
             if step.configuration in ALIGNED and step.depends_by_layout]
    if spans:
        note += (f" Aligning gains ×{ratio_number(min(low for low, _ in spans))} to "
                 f"×{ratio_number(max(high for _, high in spans))} by layout: it takes away "
                 "each layout's own effect.")
    return table(["setting", "against", "what it adds", "the line it changes most"] + shown,
                 rows, "----" + ":" * len(shown)) + note


def growth_section(f):
    derived = f.derived
    growth = derived.growth
    if not growth:
        return "The first append run's blocks were not counted in this record."
    first = next(iter(growth.values()))
    rows = [[f"`{name}`", g.allocations, g.faults_while_moving,
             "—" if g.touch_ms is None else ms(g.touch_ms),
             "—" if g.copy_ms is None else ms(g.copy_ms),
             "—" if g.copy_ms is None else f"{g.copy_ms * 1e6 / g.moved:.1f}",
             f.ms(GROWING, name, shown=False)]
            for name, g in growth.items()]
    slowest = max(growth.items(), key=lambda item: item[1].copy_ms or 0)
    others = [g for name, g in growth.items() if name != slowest[0] and g.copy_ms]
    why = ""
    if others and slowest[1].copy_ms:
        same = (all(g.allocations == slowest[1].allocations for g in others)
                and all(g.faults_while_moving == slowest[1].faults_while_moving for g in others))
        why = (f" Every build takes the same blocks and page faults while moving, so "
               f"`{slowest[0]}`'s extra time is the copying itself."
               if same else "")
    cost = derived.fault_cost
    at = (f", at {number(cost.us, cost.ci95, 'µs')} a page fault ([how](report/report.md"
          "#reserve-and-first-touch))" if cost else "")
    return f"""A move pays for copying and for the first touch of the new block's pages{at},
each timed in a run of its own.{why}

{table(["build", "blocks", "page faults while moving", "first touch, ms", "copying, ms",
        "copying, ns an element moved", "the line, typical ms"], rows, "-::::::")}

Doubling keeps the elements moved per append ({first.moved_per_append:.2f} for
{count_words(GROWING.elements)} appends) between 1 and 2.

![vecdemo's first append run: capacity against time, each move marked](report/growth-vecdemo.png)"""


def placement_section(f, link):
    items = [f"- {told}" for told in (placement_words(f, control.plain, link,
                                                      short=control.plain != FEATURED)
                                      for control in f.derived.controls) if told]
    plains = [control.plain for control in f.derived.controls]
    tests = {name: [entry.placement_test for entry in f.derived.placement
                    if (entry.configuration, entry.program) == (name, LOOPBENCH)
                    and entry.placement_test] for name in plains}
    shown = {name: sum(test.holm_verdict is Verdict.PLACEMENTS_DIFFER for test in found)
             for name, found in tests.items() if found}
    if shown:
        items.append(
            f"- Where a loop starts within its line matters: its {link('placement', 'placements')}"
            " differ by more than two layouts at one placement do, on "
            + " and ".join(f"{n} of {len(tests[name])} loops in `{name}`"
                           for name, n in shown.items()) + ".")
    found = list(f.derived.dependence)
    if found:
        some = [d for d in found if d.depends]
        none = [f"`{d.configuration}`" for d in found if not d.depends]
        told = "; ".join(("all" if d.depends == d.comparisons else f"{d.depends} of the")
                         + f" {d.comparisons} loop-form comparisons in `{d.configuration}`"
                         + ("" if d.depends == d.comparisons else f" ({'; '.join(d.questions)})")
                         for d in some)
        if none:
            told += (", and " if some else "") + "none in " + ", ".join(none)
        items.append(f"- Which loop form is faster {link('depends on the layout')}: {told}.")
    return f"""**Compare two loop forms in the same layout, or over several.** The processor
fetches code in 64-byte lines, so where a loop starts, and whether it {link('straddle', 'straddles')}
two of them, may change its cost.

{chr(10).join(items) or "- Where the code sits was not measured in this record."}

[The report](report/report.md#where-the-code-sits) has every layout's figures."""


def try_this(f):
    """What to try, word for word, each with its way back."""
    attempt = f.derived.facts.attempt_seconds.get(CHECKED_ITERATORS[0], {}).get(LOOPBENCH)
    slow = f" It runs about {attempt:.0f} s here." if attempt else ""
    pair = f.derived.facts.crossing_pair
    move = ""
    if pair:
        crossing, other = pair
        move = f"""
- **Move the code** (Linux, GCC 12). Here `{FEATURED}`'s small range loop straddles a line
  at padding {crossing} and not at {other}. Build both, run them in turn on one core, and
  compare the lines:

  ```sh
  for o in {crossing} {other}; do cmake --preset release -B build/offset-$o -DVECTOR_CODE_OFFSET=$o && cmake --build build/offset-$o; done
  for i in 1 2 3 4 5 6 7 8; do for o in {crossing} {other}; do
    echo "+$o: $(taskset -c 1 build/offset-$o/bin/loopbench | grep -F 'for (auto p : vec)')"
  done; done
  ```

  On a shared machine a run can be slow for no reason of its own: compare the fastest
  few of each. `python3 tools/report.py --lesson` does it all in five minutes."""
    return f"""\
- **Halve the reserve.** In `vecdemo/main.cpp` change `vec.reserve(100000000);` to
  `vec.reserve(50000000);`, then build and run `release` again: the second run must now
  grow once, and its time moves towards the first run's.
- **Give the storage back.** In `vecdemo/main.cpp` add `vec.shrink_to_fit();` after the first `vec.clear();`:
  the capacity line after it reads `capacity: 0`.
- **Checked iterators** (Linux, GCC). `cmake --preset debug-iterators && cmake --build
  --preset debug-iterators`, then `build/debug-iterators/bin/loopbench`.{slow}{move}
- **Getting back.** `git checkout -- vecdemo loopbench`; `rm -rf build/offset-*`. The
  tests fail until you undo an edit."""


def handout(derived):
    """docs/lesson.md: the lesson in full for a class, its links from docs/."""
    f, link = Figures(derived), Linker("")
    return link_first_uses(f"""<!-- Written from docs/report/measurements.json by tools/report.py --readme: do not edit. -->
# What std::vector costs: the lesson

Two console programs time what `std::vector` does: `vecdemo` its appends, `loopbench`
five ways of walking an array. From the repository's root ([what it needs](../README.md)):

```sh
cmake --workflow --preset run       # build debug, run vecdemo (it waits for a key) and loopbench
cmake --preset release && cmake --build --preset release
build/release/bin/vecdemo </dev/null && build/release/bin/loopbench
```

{measured(derived, link, "report/host.md")} `debug` is the build an IDE runs by default;
`release` is -O2. Each timed line does 10^8
operations: X ms is X/100 ns each. A figure is a line's {link('typical time')} in ms with its
{link('interval')}; a {link('ratio')} is taken over the code's {link('layout', 'layouts')}.

## Every printed line

{output_rows(f, link)}

## What each build setting costs

Each row is one {link('build')} against another, its lines counted by their word
({link('faster')}, {link('the same')}, {link("can't tell")}, {link('held back')};
[every figure](report/report.md#what-each-step-adds)).

{ladder_rows(f)}

![Three steps of the ladder, each line's ratio with its interval](report/ladder-forest-lesson.png)

## How the array grows

{growth_section(f)}

## Where the code sits

{placement_section(f, link)}

## Try this

{try_this(f)}

## Words

{words_list(derived.policy, derived.design.least_rounds_for_interval, derived.facts)}
""", "")
