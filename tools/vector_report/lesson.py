"""The README's lesson block, written from the derived record alone: each
printed line in output order with its debug and release time and its
one-sentence lesson, the ladder's steps, the growth of the first append
run, and where the code sits. Every figure in it comes from the record, so
none can drift; the
README's prose around the block cites none that the block does not hold.

    tools/report.py --from docs/report/measurements.json --readme README.md"""
import re

from .cells import (brief, call_words, host_line, ms_with_interval, ratio_number,
                    ratio_with_interval, step_summary)
from .configurations import FEATURED, LESSON_PAIR, NO_LAYOUT_EFFECT, REFERENCE
from .derived import Growth
from .timed_lines import TIMED_LINES, of
from .verdicts import Verdict

START, END = "<!-- generated -->", "<!-- end generated -->"
SHOWN = LESSON_PAIR  # the configurations the lesson's table shows


class Figures:
    """The derived record's figures, looked up by what the lesson asks."""

    def __init__(self, derived):
        self.derived = derived
        self.lines = {(line.program, line.place): line for line in derived.lines}

    def ms(self, program, place, name):
        result = self.lines[(program, place)].results.get(name)
        return ms_with_interval(result) if result else "—"

    def counter(self, program, place, name, key):
        return self.lines[(program, place)].counters[name][key]

    def code(self, program, place, name):
        return self.lines[(program, place)].code.get(name)

    def step(self, configuration, program, place):
        step = self.derived.step(configuration)
        return next((row.ratio for row in step.lines if (row.program, row.place) ==
                     (program, place)), None) if step else None

    def comparison(self, program, place, other, name):
        comparison = self.derived.comparison(program, place, other)
        result = comparison and comparison.results.get(name)
        return result and result.cited


def label(program, place):
    """A timed line's label as the program prints it, as code."""
    return f"`{of(program, place).label}`"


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


def times_over(ratio, what):
    """A ratio said direction first: "×2.3 [2.1–2.5] the time of what"."""
    if ratio is None:
        return f"— against {what}"
    return f"{ratio_with_interval(ratio.median, ratio.ci95)} the time of {what}"


def output_rows(f):
    """One row per printed line or group of lines, in output order, in the
    words of someone who knows loops and std::vector."""
    growth = (f.derived.growth.get(FEATURED) or f.derived.growth.get(REFERENCE)
              or Growth(allocations=0, moved=0, moved_per_append=0, moving_ms=0,
                        last_move_ms=None, faults_while_moving=0, capacity=0, region_ms=0))
    faults_second = f.counter("vecdemo", 1, FEATURED, "minor_faults")
    faults_copy = f.counter("loopbench", 3, FEATURED, "minor_faults")
    first_touch = ("—" if f.derived.first_touch_ms is None
                   else f"{f.derived.first_touch_ms:.0f}")
    rows = [
        ("`capacity: 0`", "an empty `std::vector<int32_t>`", None,
         "nothing stored, nothing allocated: size and capacity are both 0."),
        (MESSAGES, "the program's own headings and comments", None,
         "printed before each clock starts, so no timed line pays for them."),
        (label("vecdemo", 0), "10^8 `push_back` onto the empty array", ("vecdemo", 0),
         "each time the array runs out of room it takes a block twice the size and moves "
         f"every element across: {growth.allocations} blocks, on average "
         f"{growth.moved_per_append:.2f} moves per append. In `release` about "
         f"{growth.moving_share:.0%} of the line is that moving "
         "([chart](#how-the-array-grows))."),
        (f"`capacity: {growth.capacity}`", "`capacity()` right after `clear()`", None,
         "`clear()` empties the array but keeps its block: size is what is used, capacity what "
         "is allocated. The block is the first power of two above 10^8 because it doubles."),
        ("`memory is released`, `capacity: 0`",
         "`swap` with an empty array that is then destroyed", None,
         "the temporary takes the block and frees it as it goes: now the capacity is 0 too."),
        ("`vec.reserve(100000000);`, `capacity: 100000000`", "`reserve(100000000)`", None,
         "one block of exactly 10^8 elements before any append: nothing will have to move."),
        (label("vecdemo", 1), "10^8 appends after `reserve`", ("vecdemo", 1),
         "no moves, but the 400 MB are fresh memory, and the system maps each 4 KiB page on "
         f"its first touch ({faults_second} times). Growing on demand took "
         f"{times_over(f.comparison('vecdemo', 0, 1, 'release'), 'this line')} in `release`."),
        (label("vecdemo", 2), "`clear()`, then 10^8 appends into the kept block",
         ("vecdemo", 2),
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
        (label("loopbench", 0), "index loop asking `size()` every pass",
         ("loopbench", 0),
         f"in `debug` nothing is inlined: {calls(f.code('loopbench', 0, 'debug'))}. Asking "
         f"`size()` took {times_over(f.comparison('loopbench', 0, 1, 'debug'), 'the cached count')}."
         " In `release` the calls are gone and the loop is a few instructions."),
        (f"{label('loopbench', 1)}, the first", "index loop, count read once",
         ("loopbench", 1),
         "each `vec[it]` is a call that checks its index in `debug`; with the checks the loop "
         f"took {times_over(f.step('o0-checks', 'loopbench', 1), 'the same build without them')}."),
        (f"{label('loopbench', 2)}, the second",
         "raw pointer (the same label, printed second)", ("loopbench", 2),
         f"{calls(f.code('loopbench', 2, 'debug'))} and nothing to check, even in `debug`: "
         "the fastest debug loop. The cached count took "
         f"{times_over(f.comparison('loopbench', 1, 2, 'debug'), 'this one')} in `debug`."),
        (label("loopbench", 3), "copy into a fresh array", ("loopbench", 3),
         f"800 MB into new memory: mostly the system mapping {faults_copy} fresh pages, so the "
         f"build hardly matters ({copy_steps(f)})."),
        (label("loopbench", 4), "range loop", ("loopbench", 4),
         f"an iterator loop: in `debug` {calls(f.code('loopbench', 4, 'debug'))}; in `release` "
         "the same few instructions as the index loops."),
        ("`vec     : size = 10000  capacity = 10000`", "a small array of doubles, 80 KB", None,
         "small enough to stay in the processor's cache: the next two lines walk it 10000 "
         "times, so memory no longer sets the pace."),
        ("`copy_vec: size = 10000  capacity = 10000`", "its copy, sized first", None,
         "as above: `copy` writes into room that must already be there."),
        (label("loopbench", 5), "small index loop", ("loopbench", 5),
         f"in `release` {arithmetic(f.code('loopbench', 5, 'release'))}, one element at a time; "
         "only `-O3` (`o3`) works on two at once "
         "([report](docs/report/report.md#what-the-compiler-made-of-each-loop))."),
        (label("loopbench", 6), "small range loop", ("loopbench", 6),
         "the index loop took "
         f"{times_over(f.comparison('loopbench', 5, 6, 'release'), 'this one')} in `release`;"
         " where the code sits can decide this one ([below](#where-the-code-sits))."),
    ]
    table = ["| printed line | what the code does | `debug` ms | `release` ms | the lesson |",
             "|---|---|---:|---:|---|"]
    for printed, does, line, lesson in rows:
        times = (" | ".join(f.ms(*line, name) for name in SHOWN) if line else "— | —")
        table.append(f"| {printed} | {does} | {times} | {lesson} |")
    return "\n".join(table)


def ladder_rows(f):
    table = ["| step | what it changes | the six loop lines | the three appends | the copy |",
             "|---|---|---|---|---|"]
    for step in f.derived.steps:
        table.append(f"| `{step.configuration}` over `{step.below}` | {step.adds} "
                     f"| {step_summary(step.tally['loop'])} | {step_summary(step.tally['append'])} "
                     f"| {step_summary(step.tally['copy'])} |")
    return "\n".join(table)


def placement_items(f):
    """Where the code sits, in plain words: what crossing a 64-byte line
    cost in each plain build, and what the aligned control could decide."""
    items = []
    low, high = NO_LAYOUT_EFFECT
    for control in f.derived.controls:
        plain, aligned = control.plain, control.configuration
        residue = f.derived.placement_residues.get(plain)
        if not residue or residue.explains is None:
            continue
        if len(control.inconclusive) == control.lines and all(
                e.control_because is Verdict.TOO_NOISY_TO_PASS for e in control.inconclusive):
            chance = control.largest_chance
            looks = (f"in only {chance:.0%} of tries" if chance else
                     f"in none of {control.draws} tries" if control.draws else None)
            told = ("whether aligning removes the effect cannot be told from this run: "
                    + (f"its noise is so large that even a build with no layout effect at "
                       f"all would look clean {looks}" if looks else
                       "too few rounds or layouts to test it"))
        else:
            told = (f"aligning leaves every layout between ×{low:.2f} and ×{high:.2f} of its "
                    f"round's centre on {len(control.removes)} of {control.lines} loop lines, "
                    f"and some layout outside on {len(control.keeps)}"
                    + (f" ({len(control.inconclusive)} undecided)"
                       if control.inconclusive else ""))
        share = (f" Of the lines' variance, the layouts hold {span(control.plain_share)} in "
                 f"`{plain}` and {span(control.aligned_share)} in `{aligned}`, where noise alone "
                 f"would give them up to {span(control.noise_share)}."
                 if control.noise_share and control.plain_share and control.aligned_share
                 else "")
        items.append(
            f"- **`{plain}`.** The layouts in which a loop line's loop straddles two 64-byte "
            f"lines took ×{ratio_number(residue.ratio)} the time of the others, averaged "
            f"over the {control.lines} loop lines: "
            + ("more than chance explains" if residue.explains is Verdict.MORE_THAN_CHANCE
               else "no more than chance explains")
            + f" ([the test](docs/report/report.md#where-the-code-sits)). In `{aligned}`, "
            f"where every loop starts a line of its own, {told}.{share}")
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
    forms = "; ".join(f"in `{d.configuration}` on {d.depends} of {d.comparisons} loop-form "
                      "comparisons" for d in f.derived.dependence)
    return ("**In an optimised build, where the code sits can decide a comparison.** Loops "
            f"that straddle a 64-byte line ran slower ({', '.join(shown)}, over the loop "
            f"lines), and which loop form won depended on the layout {forms}. Compare two "
            "loop forms in the same layout, or over several.")


def growth_sentence(f):
    parts = []
    for name, g in f.derived.growth.items():
        parts.append(f"`{name}` {g.allocations} allocations, {g.moving_ms:.0f} of "
                     f"{g.region_ms:.0f} ms moving, {g.faults_while_moving} page faults "
                     f"while moving, {g.moved_per_append:.2f} elements moved per append")
    return ("One probe run per configuration, from the first allocation to the last move: "
            + "; ".join(parts) + ". The moves add up to a fixed number of elements per append, "
            "however many there are: growth's cost is amortised, but each move also touches "
            "fresh pages.")


TAKEAWAYS = (
    "**Reserve what you know you will need.** Growing on demand moves every element each "
    "time the array outgrows its block; fresh pages cost their first touch whichever way "
    "the storage came.",
    "**In a debug build, a loop costs what it calls per element, checked calls most.** "
    "Nothing is inlined, and each checked subscript is a call that tests its index. An "
    "optimiser removes the calls, and the loop forms compile to a few instructions each.",
)

TRY_THIS = """\
- **Predict, then look.** Before you read the table, cover its `release` column and
  write down what you expect for each line; then build and run `release` (above).
- **Halve the reserve.** In `vecdemo/main.cpp` change `vec.reserve(100000000);` to
  `vec.reserve(50000000);`. The program still prints `vec.reserve(100000000);`: that
  text is now stale, and the `capacity:` line after it shows the truth, `capacity:
  50000000`. The second run must now grow once, moving 5×10^7 elements: watch its time
  move towards the first run's.
- **Give the storage back another way.** Add `vec.shrink_to_fit();` right after the
  first `vec.clear();` (the one after the first run): the capacity line after it then
  reads `capacity: 0`, not 134217728. `shrink_to_fit` is only a request, which a library
  may ignore; libstdc++ honours it.
- **Shrink the work.** In `vecdemo/main.cpp` the three loops run to `100000000` and
  `reserve` asks for as many; in `loopbench/main.cpp`, `dim = 100000000` sizes the large
  array and `dim_1 = 10000`, `dim_2 = 10000` the small ones and their passes. Divide them
  by 100: which lines drop to a few milliseconds, where the 1-ms tick tells nothing?
- **Checked iterators.** `cmake --preset debug-iterators && cmake --build --preset
  debug-iterators`, then run `build/debug-iterators/bin/loopbench` (every preset's
  programs land in `build/<preset>/bin/`). In the library's debug mode `std::vector` is
  a checked wrapper: the range loop's iterators check every step, and the index loops
  pay too, since each `operator[]` and `size()` now goes through the wrapper's own checks.
- **Move the code.** `cmake --preset release -DVECTOR_CODE_OFFSET=16 && cmake --build
  --preset release`, copy `build/release/bin/loopbench` aside, do the same with `32`,
  then run the two copies in turn a few times (`for i in 1 2 3; do ./a; ./b; done`) and
  compare the small range loop. The same instructions now sit 16 bytes apart;
  `python3 tools/report.py --lesson` does this for you and reads from the binaries where
  each loop sits. It may show a difference or none: check.
- **Getting back.** The tests check the programs' output byte for byte, so after an edit
  that changes what a program prints, `cmake --workflow --preset test` fails. `git stash`
  (or `git checkout -- vecdemo loopbench`) brings the sources back."""

WORDS = """\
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


def lesson_text(derived):
    """The lesson itself: the table, the ladder, the growth, where the code
    sits, the takeaways, what to try and the words, its links from the
    repository's root."""
    f, facts = Figures(derived), derived.facts
    layouts = facts.release_layouts or "several"
    takeaways = "\n".join(f"{n}. {text}" for n, text in
                          enumerate([*TAKEAWAYS, takeaway_placement(f)], 1))
    text = f"""Measured on {facts.date} on {facts.description.split(';')[0]}: {facts.rounds} rounds after a
warm-up, {facts.attempts} program runs in {facts.duration_s / 60:.0f} minutes. A time is the median of the
round medians in ms [95% interval]. `debug` is the reference: it is the build the programs
were written to be run in, as a class runs them from an IDE, every subscript checked.
Host: {host_line(facts, derived.host)}.
Allocations and page faults come from the probe, calls and packed or scalar loops from the binaries; the report has every configuration's [times](docs/report/report.md#elapsed-time-median-95-interval-of-the-round-medians-ms), [counters](docs/report/report.md#inside-each-timed-line-what-the-program-allocated-faulted-and-used) and [loops](docs/report/report.md#what-the-compiler-made-of-each-loop).

{output_rows(f)}

### The ladder: what each build setting changes

Each step's build over the one below, paired by round: the ratios' range, the verdicts after
Holm ([each line](docs/report/report.md#what-each-step-adds)).

{ladder_rows(f)}

![The steps a learner meets first, each line's ratio with its interval](docs/report/ladder-forest-lesson.png)

### How the array grows

{growth_sentence(f)}

![vecdemo's first append run: capacity against time, each move marked](docs/report/growth-vecdemo.png)

### Where the code sits

The same instructions at another address can take another time: the processor fetches
code in 64-byte lines, and a short loop that straddles two of them may cost more. Check
it on your own machine with `python3 tools/report.py --lesson`, which times one loop line
in a layout where its loop straddles a line and in one where it does not. Here each
optimised build ran in {layouts} code layouts every round.

{placement_items(f)}

### Three takeaways

{takeaways}

### Try this

{TRY_THIS}

### Words

{WORDS}"""
    return text


def block(derived):
    """The README's generated block, markers included."""
    return f"""{START}
<!-- Written from docs/report/measurements.json by tools/report.py --readme: do not edit. -->

{lesson_text(derived)}
{END}"""


def handout(derived):
    """docs/lesson.md: the lesson alone, for a class."""
    return f"""<!-- Written from docs/report/measurements.json by tools/report.py --readme: do not edit. -->
# What std::vector costs: the lesson

Two console programs, `vecdemo` and `loopbench`, time what `std::vector` does; the
[README](../README.md) says how to build and run them. Read a time `m [a–b]` as a median
m with its 95% interval, a ratio `×r` as the first time over the second.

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


def figure(line, name):
    """A line's median [interval] in one build, or a dash."""
    result = line.results.get(name) if line else None
    return ms_with_interval(result) if result else "—"


def share_of(ratio):
    """A ratio as a learner reads it: "1/12" of the time, or "×1.3" the time."""
    if ratio is None:
        return "—"
    median = ratio.median
    return f"1/{1 / median:.1f}" if median < 1 else f"×{median:.2f}"


def reader_host(derived):
    told, facts = derived.host, derived.facts
    settings = facts.settings or {}
    gave_way = []
    if settings.get("rounds_cut"):
        gave_way.append(f"{settings['rounds_cut']} of the planned rounds did not fit in the "
                        "five minutes")
    if told.left_out:
        lost = len(told.left_out)
        gave_way.append(f"{lost} line-round{'s' if lost != 1 else ''} had no clean attempt "
                        "and " + ("are" if lost != 1 else "is") + " left out")
    least = derived.design.least_rounds_for_interval
    if facts.rounds < least:
        gave_way.append(f"with {facts.rounds} rounds no figure has an interval (it takes {least})")
    clean = ("" if told.clean_share is None else
             f", {told.clean_share:.0%} of their timed lines clean by the host brackets")
    rounds = f"{facts.rounds} round{'s' if facts.rounds != 1 else ''}"
    return (f"{rounds} after a warm-up, {told.attempts} attempts "
            f"({told.repeats or 0} of them repeats{clean}), {facts.duration_s / 60:.1f} "
            "minutes in all, builds included. "
            + ("What gave way: " + "; ".join(gave_way) + "." if gave_way else
               "Nothing gave way."))


def reader(derived, committed, charts):
    """build/lesson/lesson.md: the reader's figures beside the committed
    run's, line by line, the pair of layouts, and the growth."""
    yours = {(line.program, line.place): line for line in derived.lines}
    ours = {(line.program, line.place): line for line in committed.lines}
    step = derived.step(FEATURED, REFERENCE)
    steps = {(row.program, row.place): row.ratio for row in step.lines} if step else {}
    rows = ["| printed line | what it times | your `debug` ms | your `release` ms "
            "| `release` takes, of `debug`'s time | ours: `debug`, `release` ms |",
            "|---|---|---:|---:|---|---|"]
    for timed in TIMED_LINES:
        key = (timed.program, timed.place)
        rows.append(f"| `{timed.label}` | {timed.short} | {figure(yours.get(key), 'debug')} "
                    f"| {figure(yours.get(key), 'release')} | {share_of(steps.get(key))} "
                    f"| {figure(ours.get(key), 'debug')}, {figure(ours.get(key), 'release')} |")
    return f"""# The lesson on this machine

Measured on {derived.facts.date} on {derived.facts.description}. {reader_host(derived)}
Each figure is the median of the rounds' clean attempts, in milliseconds,
with its 95% interval where the rounds allow one; "`release` takes" pairs
the two builds round by round. Ours were measured on {committed.facts.date} on
{committed.facts.description.split(';')[0]} (see `docs/report/report.md`).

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
                    + (f"{ratio_with_interval(ratio.median, ratio.ci95)}, {brief(ratio)}"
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
    return (f"## How the first append run grows\n\nIn one probe run, the array was moved "
            f"{said.allocations - 1} times on the way to a capacity of {said.capacity}: "
            f"{said.moved_per_append:.2f} elements moved per append, "
            f"{said.moving_ms:.0f} of the region's {said.region_ms:.0f} ms spent "
            f"moving.\n{links}")
