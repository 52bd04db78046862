"""The README's generated block and the handout (docs/lesson.md), written
from the derived record alone. The README's block is what a newcomer sees
first: the printed lines that carry a lesson with their `debug` and
`release` figures, and the three takeaways, each led by one comparison in
one form (ratio, interval, rounds, one word). The handout is the lesson in
full for a class: every printed line, what each build setting costs, how
the array grows, where the code sits, what to try, and its words. Every
figure comes from the record, so none can drift.

    tools/report.py --from docs/report/measurements.json --readme README.md"""
import re

from ..cells import WORD as WORDS_SAID
from ..cells import (CHANCES, call_words, count_words, fault_cost_words, growth_rows, layout_span,
                     level, number, plural, processor_words, ratio_number, ratio_with_interval,
                     with_interval)
from ...base.configurations import (CHECKED_ITERATORS, FEATURED, LADDER, LESSON_PAIR, OPTIMISED,
                                    REFERENCE, SUBSCRIPT_CHECKS)
from ...base.timed_lines import (AFTER_CLEAR, ASKING_SIZE, CACHED_COUNT, COPY, GROWING, LOOPBENCH,
                                 RANGE_LOOP, RAW_POINTER, RESERVED, SMALL_INDEX, SMALL_RANGE, of)
from ...base.verdicts import Verdict

START, END = "<!-- generated -->", "<!-- end generated -->"

SHOWN = LESSON_PAIR  # the configurations the lesson's tables show

# One word for each verdict, the report's, and a comparison over the layouts
# by its winner; Words defines each.
WORD = {**WORDS_SAID,
        Verdict.FASTER_IN_EVERY_LAYOUT: "faster", Verdict.SLOWER_IN_EVERY_LAYOUT: "slower"}
TOLD = {"faster", "slower"}
CANT = "can't tell"


class Figures:
    """The derived record's figures, looked up by what the lesson asks."""

    def __init__(self, derived):
        self.derived = derived
        self.lines = {(line.program, line.place): line for line in derived.lines}

    def result(self, timed, name):
        return self.lines[(timed.program, timed.place)].results.get(name)

    def ms(self, timed, name):
        """A line's typical time with its interval, or a dash."""
        result = self.result(timed, name)
        return with_interval(result) if result else "—"

    def typical(self, timed, name):
        """A line's typical time alone, or a dash."""
        result = self.result(timed, name)
        return number(result.median) if result else "—"

    def counter(self, timed, name, key):
        counters = self.lines[(timed.program, timed.place)].counters.get(name)
        return counters[key] if counters else None

    def code(self, timed, name):
        return self.lines[(timed.program, timed.place)].code.get(name)

    def step(self, step, timed):
        """A line's ratio in a step of the ladder, (build, the one below)."""
        step = self.derived.step(*step)
        return next((row.ratio for row in step.lines if (row.program, row.place) ==
                     (timed.program, timed.place)), None) if step else None

    def comparison(self, timed, other, name):
        comparison = self.derived.comparison(timed.program, timed.place, other.place)
        result = comparison and comparison.results.get(name)
        return result and result.cited


def label(timed):
    """A timed line's label as the program prints it, as code."""
    return f"`{timed.label}`"


def calls(view):
    if view is None:
        return "no loop of its own"
    return call_words(view, "`", " per element")


def arithmetic(view):
    if view is None:
        return "not measured"
    if not view["floating_point"]:
        return "no arithmetic on doubles"
    return "it works on two doubles at once" if view["packed"] else "it multiplies and adds"


def size(value):
    """A ratio's size for "N× faster": whole from 10 up, else two decimals."""
    return f"{value:.0f}" if value >= 10 else f"{value:.2f}"


def word(found):
    return WORD.get(found.said, "can't tell")


def rounds_of(found):
    """What a ratio's n counts: paired rounds, or code positions over layouts."""
    return plural(found.pairs, "code layout")


def compared(found, other):
    """A comparison in one form: "1.78× slower [1.56–2.03×, 4 paired rounds]
    than other", its word by its verdict; "held back", "the same" and
    "can't tell" with the ratio as the first time over the second."""
    said = word(found)
    n = rounds_of(found)
    if said in TOLD or said == "held back":
        faster = found.median < 1
        folded = 1 / found.median if faster else found.median
        interval = ""
        if found.ci95:
            low, high = sorted(1 / end if faster else end for end in found.ci95)
            interval = f"{size(low)}–{size(high)}×, "
        direction = "faster" if faster else "slower"
        text = f"{size(folded)}× {direction} [{interval}{n}] than {other}"
        return text if said in TOLD else f"{text}, held back"
    interval = (f"[{ratio_number(found.ci95[0])}–{ratio_number(found.ci95[1])}, {n}]"
                if found.ci95 else f"[no interval, {n}]")
    if said == "the same":
        return f"in the same time as {other} (×{ratio_number(found.median)} {interval})"
    return f"in ×{ratio_number(found.median)} the time of {other} {interval}: can't tell"


def counts_of(found):
    """How many layouts said each word: "faster in 1, slower in 2, can't tell in 5 of 8"."""
    counts = [f"{kind} in {count}" for kind, count in
              (("faster", found.faster_in), ("slower", found.slower_in)) if count]
    rest = found.layouts - found.faster_in - found.slower_in
    if rest:
        counts.append(f"can't tell in {rest}")
    return f"{', '.join(counts)} of {found.layouts}"


def paired(found, first, second):
    """A ratio in a table cell, saying what it is of: "first took ×r [a–b]
    the time of second, paired run by run over n rounds: slower"."""
    if found is None:
        return f"{first} against {second} was not measured"
    if getattr(found, "layouts", None):
        return f"{first} took {layout_span(found)} the time of {second} by layout ({counts_of(found)})"
    interval = (f" [{ratio_number(found.ci95[0])}–{ratio_number(found.ci95[1])}]"
                if found.ci95 else "")
    return (f"{first} took ×{ratio_number(found.median)}{interval} the time of {second}, "
            f"{rounds_of(found)}: {word(found)}")


def growth_of(f):
    return f.derived.growth.get(FEATURED) or f.derived.growth.get(REFERENCE)


def see_rows(f):
    """The README's table: the printed lines that carry a lesson, their
    typical `debug` and `release` times, and one plain clause each."""
    growth = growth_of(f)
    blocks = f"{growth.allocations} blocks, each twice the last" if growth else "block after block"
    faults = f.counter(RESERVED, FEATURED, "minor_faults")
    copied = f.counter(COPY, FEATURED, "minor_faults")
    rows = [
        (label(GROWING), GROWING, f"growing on demand: {blocks}, every element moved to "
         "the next"),
        (label(RESERVED), RESERVED, "after `reserve`: nothing moves, but each of its "
         f"{faults} fresh pages costs a page fault on first touch"),
        (label(AFTER_CLEAR), AFTER_CLEAR, "after `clear`: the block is kept and already "
         "touched, so only the appends are left"),
        (f"`capacity: {growth.capacity if growth else '…'}`", None,
         "`clear` empties the array but keeps its block"),
        (label(ASKING_SIZE), ASKING_SIZE, "index loop asking `size()` each pass: "
         f"{calls(f.code(ASKING_SIZE, REFERENCE))} in `{REFERENCE}`"),
        (f"{label(CACHED_COUNT)}, the first", CACHED_COUNT,
         f"index loop over a cached count: each `vec[it]` is a checked call in `{REFERENCE}`"),
        (f"{label(RAW_POINTER)}, the second", RAW_POINTER,
         f"raw pointer: no calls and nothing to check, even in `{REFERENCE}`"),
        (label(COPY), COPY, f"a copy into fresh memory: {copied} page faults, so the build "
         "hardly matters"),
        (label(RANGE_LOOP), RANGE_LOOP,
         f"range loop: {calls(f.code(RANGE_LOOP, REFERENCE))} in `{REFERENCE}`"),
        (label(SMALL_INDEX), SMALL_INDEX, "index loop over 10000 doubles, 10000 times, in the "
         f"cache: in `{FEATURED}` {arithmetic(f.code(SMALL_INDEX, FEATURED))}"),
        (label(SMALL_RANGE), SMALL_RANGE, "range loop over the same: in "
         f"`{FEATURED}` its lead over the index loop depends on where the code sits"),
    ]
    table = [f"| printed line | `{SHOWN[0]}` ms | `{SHOWN[1]}` ms | what it shows |",
             "|---|---:|---:|---|"]
    for printed, line, clause in rows:
        times = " | ".join(f.typical(line, name) if line else "—" for name in SHOWN)
        table.append(f"| {printed} | {times} | {clause} |")
    return "\n".join(table)


def output_rows(f):
    """The handout's table: every printed line or group of lines, in output
    order, what it shows and why, in the words of someone who knows loops
    and std::vector."""
    growth = growth_of(f)
    faults_second = f.counter(RESERVED, FEATURED, "minor_faults")
    faults_copy = f.counter(COPY, FEATURED, "minor_faults")
    cost = f.derived.fault_cost
    touch = (f"; the second run's extra {cost.touch_ms:.0f} ms in `{cost.configuration}` are "
             f"their first touch, {cost.us:.1f} µs a page fault" if cost else "")
    below = SUBSCRIPT_CHECKS[1]
    moved = (f"{growth.allocations} blocks, {growth.moved_per_append:.2f} elements moved per "
             "append" if growth else "its blocks were not counted")
    rows = [
        ("`capacity: 0`", None, "an empty `std::vector<int32_t>`: nothing allocated."),
        ("`Time measurement`, other headings, `=` rules", None,
         "printed before each clock starts, so no timed line pays for them."),
        (label(GROWING), GROWING,
         f"10^8 `push_back` onto an empty array. When full, it takes a block twice the size "
         f"and moves every element across: {moved} ([below](#how-the-array-grows))."),
        (f"`capacity: {growth.capacity if growth else '…'}`", None,
         "right after `clear()`: the array is empty but keeps its block, the first power of "
         "two above 10^8."),
        ("`memory is released`, `capacity: 0`", None,
         "`swap` with an empty array, which then frees the block."),
        ("`vec.reserve(100000000);`, `capacity: 100000000`", None,
         "one block of exactly 10^8 elements before any append: nothing will move."),
        (label(RESERVED), RESERVED,
         "after `reserve`: no moves, but the 400 MB are fresh memory, and the system maps "
         f"each 4 KiB page on its first touch ({faults_second} times). "
         + paired(f.comparison(GROWING, RESERVED, FEATURED), "In `release` the first run",
                  "this one") + "."),
        (label(AFTER_CLEAR), AFTER_CLEAR,
         "`clear()`, then appends into the kept block, already touched: nothing allocated or "
         f"mapped, only the appends{touch}."),
        ("`initial vec` … `vec_copy`", None,
         "20 random values through `find`, `sort`, `unique`, `erase`, a reverse sort, `copy`. "
         "`unique` leaves a tail that `erase` cuts; `copy` needs a destination sized first."),
        ("`Press any key to continue . . .`", None,
         "the pause; end of input ends it, so the program runs unattended too."),
        (label(ASKING_SIZE), ASKING_SIZE,
         f"index loop asking `size()` every pass. `{REFERENCE}` inlines nothing: "
         f"{calls(f.code(ASKING_SIZE, REFERENCE))}. "
         + paired(f.comparison(ASKING_SIZE, CACHED_COUNT, REFERENCE), "Asking",
                  "the cached count")
         + f". In `{FEATURED}` the calls are gone, and "
         + paired(f.comparison(ASKING_SIZE, CACHED_COUNT, FEATURED), "asking",
                  "the cached count") + "."),
        (f"{label(CACHED_COUNT)}, the first", CACHED_COUNT,
         f"index loop, count read once. In `{REFERENCE}` each `vec[it]` is a checked call: "
         + paired(f.step(SUBSCRIPT_CHECKS, CACHED_COUNT), f"`{SUBSCRIPT_CHECKS[0]}`",
                  f"`{below}`, the same -O0 build without the checks") + "."),
        (f"{label(RAW_POINTER)}, the second", RAW_POINTER,
         f"raw pointer (printed second): "
         f"{calls(f.code(RAW_POINTER, REFERENCE))} and nothing to check, even in "
         f"`{REFERENCE}`. "
         + paired(f.comparison(CACHED_COUNT, RAW_POINTER, REFERENCE),
                  f"In `{REFERENCE}` the cached count", "this one") + "."),
        (label(COPY), COPY,
         f"a copy into 800 MB of fresh memory, {faults_copy} pages to map, so the build hardly "
         f"matters ({copy_steps(f)})."),
        (label(RANGE_LOOP), RANGE_LOOP,
         f"range loop: in `{REFERENCE}` "
         f"{calls(f.code(RANGE_LOOP, REFERENCE))}; in `{FEATURED}` the same few instructions "
         "as the index loops."),
        ("`ERROR!!!  err = …`", None, "printed only where a loop's results disagree with the "
         "copy's, which would fail the tests."),
        ("`vec     : size = 10000  capacity = 10000`, `copy_vec: …`", None,
         "a small array (80 KB) and its copy, walked 10000 times by the next two lines: it "
         "stays in the processor's cache, so memory no longer sets the pace."),
        (label(SMALL_INDEX), SMALL_INDEX,
         f"small index loop: in `{FEATURED}` {arithmetic(f.code(SMALL_INDEX, FEATURED))}, one "
         "element at a time; `-O3` works on two at once."),
        (label(SMALL_RANGE), SMALL_RANGE,
         "small range loop: "
         + paired(f.comparison(SMALL_INDEX, SMALL_RANGE, FEATURED),
                  f"in `{FEATURED}` the index loop", "this one")
         + " ([below](#where-the-code-sits))."),
    ]
    table = [f"| printed line | `{SHOWN[0]}` ms | `{SHOWN[1]}` ms | what it shows and why |",
             "|---|---:|---:|---|"]
    for printed, line, lesson in rows:
        times = " | ".join(f.ms(line, name) if line else "—" for name in SHOWN)
        table.append(f"| {printed} | {times} | {lesson} |")
    return "\n".join(table)


def copy_steps(f):
    """What the ladder's steps do to the copy."""
    measurable = f.derived.copy_measurable
    if not measurable:
        return "no setting below changes it measurably"
    return "it changes measurably with " + ", ".join(f"`{name}`" for name in measurable)


def item(row):
    """A line in a step's row: "index, cached count ×1.78 [1.56–2.03]"."""
    ratio = row.ratio
    return f"{of(row.program, row.place).short} {ratio_with_interval(ratio.median, ratio.ci95)}"


def grouped(rows, words):
    """A step's lines whose word is among words, by word: "slower: a; b"."""
    found = {}
    for row in rows:
        if row.ratio and word(row.ratio) in words:
            found.setdefault(word(row.ratio), []).append(item(row))
    return "; ".join(f"{said}: {', '.join(items)}" for said, items in found.items()) or "—"


def names(rows, words):
    """The short names of a step's lines whose word is among words (a line
    without a ratio can't tell)."""
    return ", ".join(of(row.program, row.place).short for row in rows
                     if (word(row.ratio) if row.ratio else "can't tell") in words) or "—"


def paired_rounds(rows):
    """The fewest and most rounds a step's lines were paired over: "10–14"."""
    counts = [row.ratio.pairs for row in rows if row.ratio]
    if not counts:
        return "—"
    low, high = min(counts), max(counts)
    return f"{low}" if low == high else f"{low}–{high}"


def ladder_rows(f):
    """What each build setting costs: a row per setting, the lines it changes
    and by how much, those it leaves the same, those this run can't tell,
    and the rounds its lines were paired over."""
    table = ["| setting | against | what it changes | it changes (×ratio [interval]) "
             "| the same | can't tell | paired rounds |", "|---|---|---|---|---|---|--:|"]
    for step in f.derived.steps:
        rows = step.lines
        table.append(f"| `{step.configuration}` | `{step.below}` | {step.adds} "
                     f"| {grouped(rows, {'faster', 'slower', 'held back'})} "
                     f"| {names(rows, {'the same'})} | {names(rows, {CANT})} "
                     f"| {paired_rounds(rows)} |")
    return "\n".join(table)


def cant_tell(derived):
    """Why a cell says "can't tell", once for the table."""
    least = derived.design.least_rounds_for_interval
    bounds = derived.policy.equivalence
    return (f"\"Can't tell\": fewer than {least} clean paired rounds, the interval holds 1 "
            f"but reaches past ×{bounds[0]:g} or ×{bounds[1]:g}, or the rounds fall in two "
            "clusters that disagree.")


def growth_section(f):
    growth = f.derived.growth
    if not growth:
        return "The first append run's blocks were not counted in this record."
    first = next(iter(growth.values()))
    return f"""A move pays for copying and for the first touch of the new block's pages.
{fault_cost_words(f.derived.fault_cost)} The moves were timed in one counted run; the
table gives its line's time and the rounds' typical one.

{growth_rows(growth)}

Doubling keeps the elements moved per append ({first.moved_per_append:.2f} for
{count_words(GROWING.elements)} appends) between 1 and 2: the amortised cost.

![vecdemo's first append run: capacity against time, each move marked](docs/report/growth-vecdemo.png)"""


def chance_words(residue):
    """How often chance alone gives as large a straddling effect."""
    ways = residue.assignments
    times = round(residue.p_value * ways) if residue.p_value is not None and ways else None
    if times is None:
        return ""
    return (f"; shuffling which layouts count as straddling gives as large a difference in "
            f"only {times} of {ways} shuffles")


def straddling(f, plain):
    """What straddling a 64-byte line cost in a plain build, in one sentence."""
    residue = f.derived.placement_residues.get(plain)
    control = next((c for c in f.derived.controls if c.plain == plain), None)
    if not residue or residue.explains is None or control is None:
        return None
    if residue.explains is Verdict.MORE_THAN_CHANCE:
        faster = residue.ratio < 1
        folded = 1 / residue.ratio if faster else residue.ratio
        said = f"{size(folded)}× {'faster' if faster else 'slower'} than the others"
    else:
        said = f"×{ratio_number(residue.ratio)} the time of the others: no more than chance"
    return (f"In `{plain}`, the layouts whose loop straddles two 64-byte lines ran "
            f"{said}, over {plural(control.lines, 'loop line')} in "
            f"{f.derived.facts.release_layouts or 'several'} layouts{chance_words(residue)}.")


def aligned_words(control):
    undecided = len(control.inconclusive)
    if undecided == control.lines:
        return f"left it undecided on all {control.lines} loop lines: this run can't tell"
    return (f"removed the effect on {len(control.removes_where_differ)} of the "
            f"{control.plain_differ} loop lines whose layouts differ"
            + (f", kept it on {len(control.keeps)}" if control.keeps else "")
            + (f"; on {undecided} this run can't tell" if undecided else ""))


def placement_section(f):
    items = []
    for control in f.derived.controls:
        said = straddling(f, control.plain)
        if said:
            items.append(f"- {said} Aligning every loop head (`{control.configuration}`) "
                         f"{aligned_words(control)}.")
    found = [d for d in f.derived.dependence if d.depends]
    depends = ["- Which loop form won depended on the layout in " + ", ".join(
        f"{d.depends} of {d.comparisons} comparisons in `{d.configuration}`" for d in found)
        + "."] if found else []
    return f"""**Compare two loop forms in the same layout, or over several.** The processor
fetches code in 64-byte lines, and a short loop that straddles two of them may cost more.
Each optimised build ran in {f.derived.facts.release_layouts or 'several'} layouts here; the
table above shows how asking `size()` fared by layout.

{chr(10).join(items + depends) or "- Where the code sits was not measured in this record."}

Straddling is not all of it ([the report](docs/report/report.md#where-the-code-sits))."""


def builds_words():
    """The builds the takeaways name, each with what it is; the ladder of them all."""
    named = (SUBSCRIPT_CHECKS[1], SUBSCRIPT_CHECKS[0], OPTIMISED[1], OPTIMISED[0])
    what = {configuration.name: configuration.what for configuration in LADDER}
    return ("The builds named below: " + "; ".join(f"`{name}`, {what[name]}" for name in named)
            + ". They are rungs of a ladder, each adding one setting to the one below "
            "([the ladder](docs/building.md#configurations)).")


def takeaways(f):
    """The three takeaways, each led by one comparison in one form."""
    reserve = f.comparison(GROWING, RESERVED, FEATURED)
    checks = f.step(SUBSCRIPT_CHECKS, CACHED_COUNT)
    optimised = f.step(OPTIMISED, CACHED_COUNT)
    first = (f"In `{FEATURED}`, appending while the array grows on demand ran "
             f"{compared(reserve, 'appending after `reserve`')}." if reserve else
             "Growing on demand against `reserve` was not measured in this record.")
    cost = f.derived.fault_cost
    touched = (f" Both runs pay {cost.us:.1f} µs a page fault for the fresh memory." if cost
               else "")
    second = (f"With the subscript checks, `{SUBSCRIPT_CHECKS[0]}` ran the cached-count index "
              f"loop {compared(checks, f'`{SUBSCRIPT_CHECKS[1]}`, the same -O0 build without them')}."
              if checks else "The subscript checks were not measured in this record.")
    third = (f"`{OPTIMISED[0]}` (-O2, no checks) ran the cached-count index loop "
             f"{compared(optimised, f'`{OPTIMISED[1]}`')}." if optimised else
             "The optimised build was not measured in this record.")
    placed = straddling(f, FEATURED) or "Where the code sits was not measured in this record."
    return f"""1. **{first}** Growing moves every element each time the array outgrows
   its block; after `reserve` nothing moves.{touched} Reserve what you know you will need.
2. **{second}** **{third}** In a debug build nothing is inlined, so a loop costs the
   calls it makes per element; an optimiser removes them.
3. **{placed}** A layout is the same program with its code shifted by a padding; the
   processor fetches code in 64-byte lines. So in an optimised build compare two loop forms
   in the same layout, or over several ([how](docs/lesson.md#where-the-code-sits))."""


def try_this(facts):
    """What to try, each item with its way back; slow ones say how long."""
    checked = facts.run_seconds.get(CHECKED_ITERATORS[0], {}).get(LOOPBENCH)
    checked = f" It runs about {checked:.0f} s." if checked else ""
    return f"""\
- **Predict, then look.** Cover the `release` column, write down what you expect for
  each line, then build and run `release` (above).
- **Halve the reserve.** In `vecdemo/main.cpp` change `vec.reserve(100000000);` to
  `vec.reserve(50000000);`; the printed `vec.reserve(100000000);` is now stale, but the
  `capacity:` line after it shows `50000000`. The second run must now grow once: watch
  its time move towards the first run's.
- **Give the storage back.** Add `vec.shrink_to_fit();` after the first `vec.clear();`:
  the capacity line after it reads `capacity: 0`. It is only a request, which libstdc++
  honours.
- **Shrink the work.** Divide `dim` and `dim_2` in `loopbench/main.cpp`, and the
  `100000000`s in `vecdemo/main.cpp`, by 100. Which lines drop to a few milliseconds,
  where the 1-ms tick tells nothing?
- **Checked iterators** (Linux, GCC). `cmake --preset debug-iterators && cmake --build
  --preset debug-iterators`, then `build/debug-iterators/bin/loopbench`.{checked} Every
  iterator step, `operator[]` and `size()` is checked.
- **Move the code** (Linux). `cmake --preset release -B build/offset-16
  -DVECTOR_CODE_OFFSET=16 && cmake --build build/offset-16`, the same with `32`; run each
  `loopbench` three times and compare the small range loop. `python3 tools/report.py
  --lesson` does this for you.
- **Getting back.** `git checkout -- vecdemo loopbench`; `rm -rf build/offset-*`. The
  tests check the output byte for byte: they fail until you undo an edit."""


def words_section(derived):
    """The lesson's words: every term its pages use."""
    confidence, bounds = derived.policy.confidence, derived.policy.equivalence
    chance = CHANCES.get(confidence, f"{level(confidence)} of the time")
    least = derived.design.least_rounds_for_interval
    return f"""\
- **Typical time**: the geometric mean of the rounds (multiplied together and rooted), so
  a round twice as slow and one twice as fast cancel. Only clean runs, which the shared
  machine left undisturbed, count.
- **Interval**: `[a–b]`, where the typical figure lies {chance}, from the rounds' spread
  and number (at least {least}); not where your next run will fall.
- **Ratio**: `×r`, the first time over the second. **N× faster** (or slower): the
  slower took N times as long.
- **Paired**: a ratio taken within each round, then typical over the rounds; n counts
  them. It can differ a little from the ratio of two typical times.
- **Faster**, **slower**: the interval lies wholly below 1, or above.
- **Held back**: the interval lies below or above 1, but among the many lines a table
  compares a few do so by chance. The correction for that (Holm's) asks more of each
  line; this one fell short.
- **The same**: the interval holds 1 and lies within ×{bounds[0]:g} to ×{bounds[1]:g},
  bounds fixed before the run.
- **Can't tell**: no interval (too few clean rounds), one that holds 1 and reaches past
  those bounds, or rounds in two clusters that disagree.
- **Layout**: the build linked behind another padding, so its loops sit elsewhere. A
  loop's **code position** is where it starts within its 64-byte line; over layouts, n
  counts positions.
- **Straddle**: a loop's instructions cross from one 64-byte line of code into the next.
- **Size** and **capacity**: the elements in use, and those the block has room for;
  `reserve` sets capacity, `clear` sets size to 0.
- **Amortised cost**: doubling makes appends cheap on average, though a few move
  everything.
- **Page fault**, **first touch**: the system maps a page of fresh memory the first time
  it is touched.
- **Two clusters**: the rounds fell into two groups, each shown with its share.
- **Inlining**: the compiler puts a function's body in place of its call.
- **Checked subscript**: `operator[]` that tests its index first (`_GLIBCXX_ASSERTIONS`
  here, MSVC's debug library on Windows)."""


def measured(derived):
    """Where and how the figures were measured, in a sentence or two."""
    facts = derived.facts
    return (f"Measured on {facts.date} on {processor_words(facts.cpu)}: "
            f"{plural(facts.rounds, 'round')} of every build, {facts.duration_s / 60:.0f} "
            "minutes in all, only runs the shared machine left undisturbed "
            "([how](docs/report/report.md#what-the-host-did)). Another processor gives other "
            "milliseconds; the ratios carry over more nearly.")


def see(derived):
    """The README's generated part: what you will see, the takeaways, a picture."""
    f = Figures(derived)
    return f"""### What you will see

{measured(derived)} Each figure is the line's typical time over the rounds, in ms
([Words](docs/lesson.md#words)).

{see_rows(f)}

### Three takeaways

{builds_words()}

{takeaways(f)}

![Three steps of the ladder, each line's ratio with its interval](docs/report/ladder-forest-lesson.png)"""


def block(derived):
    """The README's generated block, markers included."""
    return f"""{START}
<!-- Written from docs/report/measurements.json by tools/report.py --readme: do not edit. -->

{see(derived)}
{END}"""


def handout(derived):
    """docs/lesson.md: the lesson in full for a class, with the commands that
    build and run what it shows; its links from docs/."""
    f = Figures(derived)
    text = f"""<!-- Written from docs/report/measurements.json by tools/report.py --readme: do not edit. -->
# What std::vector costs: the lesson

Two console programs time what `std::vector` does: `vecdemo` its appends, `loopbench`
five ways of walking an array. From the repository's root ([what it
needs](../README.md)), the debug build and the optimised one:

```sh
cmake --workflow --preset run       # build debug, run vecdemo (it waits for a key) and loopbench
cmake --preset release && cmake --build --preset release
build/release/bin/vecdemo </dev/null && build/release/bin/loopbench
```

{measured(derived)} `{REFERENCE}` is the build a class runs from an IDE, every subscript
checked; `{FEATURED}` is optimised with -O2. Each timed line does 10^8 operations: X ms
is X/100 ns each. A figure is `typical [interval]` in ms ([Words](#words)).

## Every printed line

{output_rows(f)}

## What each build setting costs

Each setting is one build against the build below it, line by line
([every figure](docs/report/report.md#what-each-step-adds)). {cant_tell(derived)}

{ladder_rows(f)}

![Three steps of the ladder, each line's ratio with its interval](docs/report/ladder-forest-lesson.png)

## How the array grows

{growth_section(f)}

## Where the code sits

{placement_section(f)}

## Try this

{try_this(derived.facts)}

## Words

{words_section(derived)}
"""
    return text.replace("](docs/", "](")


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
