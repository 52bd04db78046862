"""The README's lesson block and the handout (docs/lesson.md), written from
the derived record alone: each printed line in output order with its debug
and release time and its one-sentence lesson, the ladder's steps, the
growth of the first append run, and where the code sits. Every figure in
it comes from the record, so none can drift; the README's prose around the
block cites none that the block does not hold.

    tools/report.py --from docs/report/measurements.json --readme README.md"""
import re

from ..cells import (CHANCES, amortised_words, bounds_words, call_words, crossing_share_words,
                     layout_span, level, moving_words, plain, plural, processor_words,
                     ratio_number, ratio_with_interval, step_summary, with_interval)
from ..configurations import (CHECKED_ITERATORS, FEATURED, LESSON_PAIR, REFERENCE,
                              SUBSCRIPT_CHECKS)
from ..derived import Growth
from ..timed_lines import (AFTER_CLEAR, ASKING_SIZE, CACHED_COUNT, COPY, GROWING, LOOPBENCH,
                           RANGE_LOOP, RAW_POINTER, RESERVED, SMALL_INDEX, SMALL_RANGE)
from ..verdicts import Verdict

START, END = "<!-- generated -->", "<!-- end generated -->"

SHOWN = LESSON_PAIR  # the configurations the lesson's table shows

class Figures:
    """The derived record's figures, looked up by what the lesson asks."""

    def __init__(self, derived):
        self.derived = derived
        self.lines = {(line.program, line.place): line for line in derived.lines}

    def ms(self, timed, name):
        result = self.lines[(timed.program, timed.place)].results.get(name)
        return with_interval(result) if result else "—"

    def counter(self, timed, name, key):
        return self.lines[(timed.program, timed.place)].counters[name][key]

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

def copy_steps(f):
    """What the ladder's steps do to the copy."""
    measurable = f.derived.copy_measurable
    if not measurable:
        return "no step of the ladder changes it measurably"
    return "it changes measurably with " + ", ".join(f"`{name}`" for name in measurable)

MESSAGES = ("`Time measurement`, `the memory is allocated in portions when the vector is "
            "filled`, `we allocate memory for the entire vector. Now push_back does not "
            "reallocate memory`, `we use clear (), but the memory is not released.`, `End of "
            "time measurement tests` and the `=` rules")

def decided(ratio, first="asking `size()`", second="the cached count"):
    """A comparison in `release` that where the code sits may decide: its
    ratio and verdict in plain words."""
    if ratio is None:
        return "it was not measured"
    said = f"{first} took {times_over(ratio, second)}"
    if ratio.said is Verdict.DEPENDS_ON_THE_LAYOUT:
        return (f"which is faster depends on where the code sits: {said}, faster in "
                f"{ratio.faster_in} of them and slower in {ratio.slower_in} "
                "([below](#where-the-code-sits))")
    return (f"{said}, {plain(ratio)}; where the code sits can change how much "
            "([below](#where-the-code-sits))")

def times_over(ratio, what):
    """A ratio said direction first: "×2.3 [2.1–2.5] the time of what"."""
    if ratio is None:
        return f"— against {what}"
    if getattr(ratio, "layouts", None):  # over the layouts: their span, each its own
        return (f"{layout_span(ratio)} the time of {what} across its {ratio.n} layouts "
                f"(over its placements ×{ratio_number(ratio.median)})")
    return f"{ratio_with_interval(ratio.median, ratio.ci95)} the time of {what}"

def output_rows(f):
    """One row per printed line or group of lines, in output order, in the
    words of someone who knows loops and std::vector."""
    growth = (f.derived.growth.get(FEATURED) or f.derived.growth.get(REFERENCE)
              or Growth(allocations=0, moved=0, moved_per_append=0, moving_ms=0,
                        last_move_ms=None, faults_while_moving=0, capacity=0, region_ms=0))
    faults_second = f.counter(RESERVED, FEATURED, "minor_faults")
    faults_copy = f.counter(COPY, FEATURED, "minor_faults")
    first_touch = ("—" if f.derived.first_touch_ms is None
                   else f"{f.derived.first_touch_ms:.0f}")
    below = SUBSCRIPT_CHECKS[1]
    without_checks = f"`{below}`, the same -O0 build without them"
    rows = [
        ("`capacity: 0`", "an empty `std::vector<int32_t>`", None,
         "nothing stored, nothing allocated: size and capacity are both 0."),
        (MESSAGES, "the program's own headings and comments", None,
         "printed before each clock starts, so no timed line pays for them."),
        (label(GROWING), "10^8 `push_back` onto the empty array", GROWING,
         "each time the array runs out of room it takes a block twice the size and moves "
         f"every element across: {growth.allocations} blocks, "
         f"{amortised_words(growth, GROWING.elements)}. In `release` about "
         f"{growth.moving_share:.0%} of the line is that moving"
         + (", most of it the first touch of the new blocks' pages" if growth.mostly_touch
            else "") + " ([chart](#how-the-array-grows))."),
        (f"`capacity: {growth.capacity}`", "`capacity()` right after `clear()`", None,
         "`clear()` empties the array but keeps its block: size is what is used, capacity what "
         "is allocated. The block is the first power of two above 10^8 because it doubles."),
        ("`memory is released`, `capacity: 0`",
         "`swap` with an empty array that is then destroyed", None,
         "the temporary takes the block and frees it as it goes: now the capacity is 0 too."),
        ("`vec.reserve(100000000);`, `capacity: 100000000`", "`reserve(100000000)`", None,
         "one block of exactly 10^8 elements before any append: nothing will have to move."),
        (label(RESERVED), "10^8 appends after `reserve`", RESERVED,
         "no moves, but the 400 MB are fresh memory, and the system maps each 4 KiB page on "
         f"its first touch ({faults_second} times). Growing on demand took "
         f"{times_over(f.comparison(GROWING, RESERVED, FEATURED), 'this line')} in "
         f"`{FEATURED}`."),
        (label(AFTER_CLEAR), "`clear()`, then 10^8 appends into the kept block",
         AFTER_CLEAR,
         "the block is kept and already touched: no allocation, no page mapped. What is left "
         f"is the append itself; the second run's extra {first_touch} ms in "
         "`release` are its first touch."),
        ("`initial vec` … `vec_copy`", "20 random values through `find`, `sort`, `unique`, "
         "`erase`, a descending sort, `copy`", None,
         "`unique` only moves each run's first value to the front and returns the new end: the "
         "array keeps 20 elements until `erase` cuts the tail; `copy` never grows its "
         "destination, so `vec_copy` is sized first."),
        ("`Press any key to continue . . .`", "the pause", None,
         "returns at end of input, so the program also runs unattended."),
        (label(ASKING_SIZE), "index loop asking `size()` every pass",
         ASKING_SIZE,
         f"in `{REFERENCE}` nothing is inlined: {calls(f.code(ASKING_SIZE, REFERENCE))}. Asking "
         f"`size()` took "
         f"{times_over(f.comparison(ASKING_SIZE, CACHED_COUNT, REFERENCE), 'the cached count')}."
         f" In `{FEATURED}` the calls are gone; "
         f"{decided(f.comparison(ASKING_SIZE, CACHED_COUNT, FEATURED))}."),
        (f"{label(CACHED_COUNT)}, the first", "index loop, count read once",
         CACHED_COUNT,
         f"each `vec[it]` is a call that checks its index in `{REFERENCE}`: with the checks, "
         f"`{SUBSCRIPT_CHECKS[0]}` took "
         f"{times_over(f.step(SUBSCRIPT_CHECKS, CACHED_COUNT), without_checks)}."),
        (f"{label(RAW_POINTER)}, the second",
         "raw pointer (the same label, printed second)", RAW_POINTER,
         f"{calls(f.code(RAW_POINTER, REFERENCE))} and nothing to check, even in `{REFERENCE}`: "
         "the fastest debug loop. The cached count took "
         f"{times_over(f.comparison(CACHED_COUNT, RAW_POINTER, REFERENCE), 'this one')} in "
         f"`{REFERENCE}`."),
        (label(COPY), "copy into a fresh array", COPY,
         f"800 MB into new memory: mostly the system mapping {faults_copy} fresh pages, so the "
         f"build hardly matters ({copy_steps(f)})."),
        (label(RANGE_LOOP), "range loop", RANGE_LOOP,
         f"an iterator loop: in `{REFERENCE}` {calls(f.code(RANGE_LOOP, REFERENCE))}; in "
         f"`{FEATURED}` "
         "the same few instructions as the index loops."),
        ("`ERROR!!!  err = …`", "printed only where a loop's results disagree with the "
         "copy's", None, "every loop form must compute the same values; the tests check the "
         "whole output, so this line would fail them."),
        ("`vec     : size = 10000  capacity = 10000`", "a small array of doubles, 80 KB", None,
         "small enough to stay in the processor's cache: the next two lines walk it 10000 "
         "times, so memory no longer sets the pace."),
        ("`copy_vec: size = 10000  capacity = 10000`", "its copy, sized first", None,
         "as above: `copy` writes into room that must already be there."),
        (label(SMALL_INDEX), "small index loop", SMALL_INDEX,
         f"in `{FEATURED}` {arithmetic(f.code(SMALL_INDEX, FEATURED))}, one element at a time; "
         "only `-O3` (`o3`) works on two at once "
         "([report](docs/report/report.md#what-the-compiler-made-of-each-loop))."),
        (label(SMALL_RANGE), "small range loop", SMALL_RANGE,
         f"in `{FEATURED}` "
         f"{decided(f.comparison(SMALL_INDEX, SMALL_RANGE, FEATURED), 'the index loop', 'this one')}."),
    ]
    table = ["| printed line | what the code does | `debug` ms | `release` ms | the lesson |",
             "|---|---|---:|---:|---|"]
    for printed, does, line, lesson in rows:
        times = (" | ".join(f.ms(line, name) for name in SHOWN) if line else "— | —")
        table.append(f"| {printed} | {does} | {times} | {lesson} |")
    return "\n".join(table)

def ladder_rows(f):
    table = ["| build | set against | what it changes | the six loop lines | the three appends "
             "| the copy |", "|---|---|---|---|---|---|"]
    for step in f.derived.steps:
        table.append(f"| `{step.configuration}` | `{step.below}` | {step.adds} "
                     f"| {step_summary(step.tally['loop'])} "
                     f"| {step_summary(step.tally['append'])} "
                     f"| {step_summary(step.tally['copy'])} |")
    return "\n".join(table)

def placement_items(f):
    """Where the code sits, in plain words: what straddling a 64-byte line
    cost in each plain build, and what aligning every loop could decide."""
    items = []
    for control in f.derived.controls:
        plain_build, aligned = control.plain, control.configuration
        residue = f.derived.placement_residues.get(plain_build)
        if not residue or residue.explains is None:
            continue
        undecided = len(control.inconclusive)
        told = (f"removed the effect on {len(control.removes_where_differ)} of the "
                f"{control.plain_differ} loop lines whose layouts differ in `{plain_build}`"
                + (f", kept it on {len(control.keeps)}" if control.keeps else "")
                + (f"; on {undecided} this run cannot tell" if undecided else ""))
        if undecided == control.lines:
            told = f"left it undecided on all {control.lines} loop lines: this run cannot tell"
        items.append(
            f"- **`{plain_build}`.** The layouts in which a loop straddles two 64-byte lines took "
            f"×{ratio_number(residue.ratio)} the time of the others, averaged over the "
            f"{control.lines} loop lines: "
            + ("more than chance explains" if residue.explains is Verdict.MORE_THAN_CHANCE
               else "no more than chance explains")
            + f" ([the test](docs/report/report.md#where-the-code-sits)). Starting every loop "
            f"on a line of its own (`{aligned}`) {told}.")
    return "\n".join(items)

def span(shares):
    """The least and the greatest of some shares: "3%–9%"."""
    low, high = shares.low, shares.high
    return f"{low:.0%}" if f"{low:.0%}" == f"{high:.0%}" else f"{low:.0%}–{high:.0%}"

def takeaway_placement(f):
    """The third takeaway, as far as the record supports it."""
    said = []
    for control in f.derived.controls:
        residue = f.derived.placement_residues.get(control.plain)
        if residue and residue.explains is not None:
            said.append((control.plain, residue.ratio,
                         residue.explains is Verdict.MORE_THAN_CHANCE))
    if not said:
        return "**Where the code sits was not measured in this record.**"
    shown = [f"×{ratio_number(ratio)} in `{plain}`" for plain, ratio, measurable in said
             if measurable]
    if not shown:
        return ("**In an optimised build, where the code sits did not measurably decide the "
                "times here.** Loops that straddle a 64-byte line ran no slower than chance "
                "explains; try `--lesson` on your own machine.")
    first, *rest = f.derived.dependence or [None]
    forms = ""
    if first:
        named = "; ".join(first.questions) or "none of them"
        forms = (f" In `{first.configuration}` which loop form won depended on the layout for "
                 f"{first.depends} of its {first.comparisons} loop-form comparisons ({named})"
                 + "".join(f", in `{d.configuration}` for {d.depends}" for d in rest) + ".")
    shares = "".join(f" In `{name}` {crossing_share_words(share)}."
                     for name, share in f.derived.crossing_shares.items()
                     if name in {plain for plain, _, measurable in said if measurable})
    return ("**In an optimised build, where the code sits can decide a comparison.** Loops "
            f"that straddle a 64-byte line ran slower ({', '.join(shown)}, over the loop "
            f"lines), but crossing is only part of the cause.{shares}{forms} Compare two loop "
            "forms in the same layout, or over several.")

def growth_sentence(f):
    parts = []
    for name, g in f.derived.growth.items():
        parts.append(f"in `{name}` {g.allocations} blocks, and {moving_words(g)}")
    if not parts:
        return "The first append run's blocks were not counted in this record."
    first = next(iter(f.derived.growth.values()))
    return ("Counting every allocation of the first append run, in a separate run: "
            + "; ".join(parts) + f". The moves add up to {amortised_words(first, GROWING.elements)}: "
            "growth's cost is amortised, but every new block is fresh memory, whose pages the "
            "system maps as the move first touches them"
            + (", and that first touch is most of the moving." if first.mostly_touch else "."))

TAKEAWAYS = (
    "**Reserve what you know you will need.** Growing on demand moves every element each "
    "time the array outgrows its block; fresh pages cost their first touch whichever way "
    "the storage came.",
    "**In a debug build, a loop costs what it calls per element, checked calls most.** "
    "Nothing is inlined, and each checked subscript is a call that tests its index. An "
    "optimiser removes the calls, and the loop forms compile to a few instructions each.",
)

def try_this(facts):
    """What to try, each item with its way back; slow ones say how long."""
    checked = facts.run_seconds.get(CHECKED_ITERATORS[0], {}).get(LOOPBENCH)
    checked = (f" Its `loopbench` runs about {checked:.0f} s (the sum of its timed lines here)."
               if checked else "")
    return f"""\
- **Predict, then look.** Before you read the table, cover its `release` column and
  write down what you expect for each line; then build and run `release` (above).
- **Halve the reserve.** In `vecdemo/main.cpp` change the call `vec.reserve(100000000);`
  to `vec.reserve(50000000);`, and leave the line two below it, which prints
  `"vec.reserve(100000000);"`, as it is: that text is now stale, and the `capacity:` line
  after it shows the truth, `capacity: 50000000`. The second run must now grow once,
  moving 5×10^7 elements: watch its time move towards the first run's.
- **Give the storage back another way.** Add `vec.shrink_to_fit();` right after the
  first `vec.clear();` (the one after the first run): the capacity line after it then
  reads `capacity: 0`, not 134217728. `shrink_to_fit` is only a request, which a library
  may ignore; libstdc++ honours it.
- **Shrink the work.** In `loopbench/main.cpp` divide `dim` (the large array) and `dim_2`
  (the passes over the small one) by 100, and leave `dim_1`, the small array's size: each
  timed line then does a hundredth of its work (dividing `dim_1` too would cut the small
  loops' to a ten-thousandth). In `vecdemo/main.cpp` divide the three loops' `100000000`
  and the reserve's by 100. Which lines drop to a few milliseconds, where the 1-ms tick
  tells nothing?
- **Checked iterators** (Linux and GCC's library). `cmake --preset debug-iterators &&
  cmake --build --preset debug-iterators`, then `build/debug-iterators/bin/loopbench`
  (every preset's programs land in `build/<preset>/bin/`).{checked} In the library's
  debug mode `std::vector` is a checked wrapper: the range loop's iterators check every
  step, and each `operator[]` and `size()` goes through the wrapper's checks too.
- **Move the code** (Linux, a POSIX shell). Link `release` behind two paddings, each in
  a folder of its own: `cmake --preset release -B build/offset-16 -DVECTOR_CODE_OFFSET=16
  && cmake --build build/offset-16`, the same with `32`, then `for i in 1 2 3; do
  build/offset-16/bin/loopbench; build/offset-32/bin/loopbench; done` and compare the
  small range loop. The same instructions now sit 16 bytes apart; `python3
  tools/report.py --lesson` does this for you and reads from the binaries where each
  loop sits. It may show a difference or none: check.
- **Getting back.** `git checkout -- vecdemo loopbench` restores the sources, and `rm -rf
  build/offset-16 build/offset-32` removes the moved builds; `build/release` never had
  an offset. The tests check the programs' output byte for byte: after an edit that
  changes what a program prints, `cmake --workflow --preset test` fails until then."""

def coverage_caveat(design):
    """Where the layouts' intervals held the truth less often than their level."""
    if not design.coverage_below:
        return ""
    return (f" That is the design's aim: checked without any layout effect, the layout "
            f"intervals of {plural(design.coverage_below, 'loop line')} held it less often "
            f"(down to {design.coverage_least:.1%}; [the check]"
            "(docs/report/report.md#goals)), so read those as rougher.")

def words_section(confidence, bounds, design):
    """The lesson's words, its interval's level and the equivalence bounds among them."""
    bounds = bounds_words(bounds)
    chance = CHANCES.get(confidence, f"{level(confidence)} of the time")
    return f"""\
- **Typical time**: the rounds' times multiplied together and rooted (their geometric
  mean), so that a round ×2 slow and one ×0.5 fast cancel; a ratio's is its rounds' ratios'.
- **Interval**: `[a–b]` after a time or ratio, where it lies {chance}, from how much the
  rounds spread and how many there are (at least 3).{coverage_caveat(design)}
- **Ratio**: `×r`, the first time over the second; below 1 faster, above 1 slower.
- **Faster, slower**: the ratio's interval lies wholly below 1, or above, and the
  correction for the many lines compared at once keeps it.
- **By the interval but withheld**: the interval alone excludes 1, but among many lines
  some would by chance, and this run's clean rounds spread too widely to rule that out.
- **The same within {bounds}**: the interval holds 1 and lies within those bounds, fixed
  before the run.
- **Undecided**: the interval holds 1 but reaches past a bound: the two may differ by more
  than that, or not at all.
- **Slower in every layout**, **depends on where the code sits**: with the code linked at
  several offsets, each layout's own interval decides; only where one layout is faster and
  another slower does the winner depend on where the code sits.
- **Size and capacity**: the elements in use, and those the block has room for;
  `reserve` sets capacity, `clear` sets size to 0.
- **Amortised cost**: growth by a factor makes appends cheap on average, though a few of
  them move everything.
- **Page fault**: the system's work the first time a page of fresh memory is touched.
- **Inlining**: the compiler puts a function's body in place of its call.
- **Checked subscript**: `operator[]` that tests its index first, as debug libraries do
  (`_GLIBCXX_ASSERTIONS` here, MSVC's debug library on Windows).
- **Code placement**: where a loop's instructions sit in memory, which the processor
  fetches in 64-byte lines."""

def reading(confidence):
    """How to read a figure."""
    return f"""> **How to read a figure.** `m [a–b]` is a time m, the typical one over the rounds (their
> geometric mean), with its {level(confidence)} interval: where that typical time lies, not where
> your next run will. `×r` is a ratio, the first time over the second. These words, and "the
> same", "undecided" and "withheld", are in [Words](#words)."""

def more_rounds(facts):
    """The second stage's rounds, where the record has one."""
    extra = facts.settings and facts.settings.extra_rounds
    return (f", then {extra} more of the builds that run every code layout, `loopbench` alone"
            if extra else "")

def elapsed_anchor(confidence):
    """The report's elapsed-time section, as its heading's link anchor."""
    return (f"elapsed-time-geometric-mean-{level(confidence).replace('%', '').replace('.', '')}"
            "-interval-over-the-rounds-ms")

def lesson_text(derived):
    """The lesson itself: the table, the ladder, the growth, where the code
    sits, the takeaways, what to try and the words, its links from the
    repository's root."""
    f, facts, confidence = Figures(derived), derived.facts, derived.policy.confidence
    elapsed = elapsed_anchor(confidence)
    layouts = facts.release_layouts or "several"
    takeaways = "\n".join(f"{n}. {text}" for n, text in
                          enumerate([*TAKEAWAYS, takeaway_placement(f)], 1))
    text = f"""Measured on {facts.date} on {processor_words(facts.cpu)}, {derived.noise.cores} cores:
{facts.rounds} rounds, each running every build, after one warm-up round{more_rounds(facts)}, {facts.duration_s / 60:.0f} minutes in all.
Only runs that the shared machine left undisturbed count ([how](docs/report/report.md#what-the-host-did)).
Another processor gives other milliseconds; the ratios between lines carry over more nearly,
and `python3 tools/report.py --lesson` sets your own beside these. `debug` is the reference:
the build the programs were written to be run in, as a class runs them from an IDE, every
subscript checked. Allocations and page faults were counted in separate runs; calls and the
loops' instructions were read from the compiled programs. The report has every build's
[times](docs/report/report.md#{elapsed}), [counters](docs/report/report.md#inside-each-timed-line-what-the-program-allocated-faulted-and-used) and [loops](docs/report/report.md#what-the-compiler-made-of-each-loop).

{reading(confidence)}

{output_rows(f)}

### The ladder: what each build setting changes

Each row sets one build against another, line by line: the range of the ratios, and how
many lines got faster or slower, were so by their interval but withheld, were the same, or undecided
([each line](docs/report/report.md#what-each-step-adds)).

{ladder_rows(f)}

![Three steps a learner meets first, each line's ratio with its interval](docs/report/ladder-forest-lesson.png)

### How the array grows

{growth_sentence(f)}

![vecdemo's first append run: capacity against time, each move marked](docs/report/growth-vecdemo.png)

### Where the code sits

The same instructions at another address can take another time: the processor fetches
code in 64-byte lines, and a short loop that straddles two of them may cost more. Here
each optimised build ran in {layouts} code layouts every round. What to do with it: before
you conclude that one loop form beats another in an optimised build, time both at two
code offsets ("Move the code" below, or `python3 tools/report.py --lesson`); a difference
that changes with the offset is where the code sits, not the loop form.

{placement_items(f)}

### Three takeaways

{takeaways}

### Try this

{try_this(facts)}

### Words

{words_section(confidence, derived.policy.equivalence, derived.design)}"""
    return text

def block(derived):
    """The README's generated block, markers included."""
    return f"""{START}
<!-- Written from docs/report/measurements.json by tools/report.py --readme: do not edit. -->

{lesson_text(derived)}
{END}"""

def handout(derived):
    """docs/lesson.md: the lesson alone, for a class, with the commands that
    build and run what it shows."""
    return f"""<!-- Written from docs/report/measurements.json by tools/report.py --readme: do not edit. -->
# What std::vector costs: the lesson

Two console programs, `vecdemo` and `loopbench`, time what `std::vector` does. From the
repository's root (CMake 3.25, Ninja and a C++17 compiler; the [README](../README.md)
has the rest), the debug build the programs were written for, and the optimised one:

```sh
cmake --workflow --preset run       # build debug, run vecdemo (it waits for a key) and loopbench
cmake --preset release && cmake --build --preset release
build/release/bin/vecdemo </dev/null && build/release/bin/loopbench
```

{lesson_text(derived)}
""".replace("](docs/", "](")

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
