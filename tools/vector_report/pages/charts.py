"""The charts, with gnuplot: per program, every timed line in every
configuration, as the geometric mean with its interval, on a log scale so that
the optimised builds' bars read as well as the debug ones; one loop line's
layout effects, plain beside aligned; the same line by round."""
import subprocess

from .cells import level
from .verdict_words import FOREST_KEYS
from ..base.configurations import ALIGNED, FEATURED, LESSON_STEPS
from ..base.timed_lines import FEATURED_LINE, LOOPBENCH, of
from ..base.verdicts import CHANGED, WITHHELD

# One colour for each configuration of the ladder: gnuplot's own cycle has 8.
COLOURS = " ".join(["#9400d3", "#009e73", "#56b4e9", "#e69f00", "#f0e442", "#0072b2",
                    "#e51e10", "#404040", "#cc79a7", "#8b4513"])


def draw(lines, names, folder, interval):
    """One PNG per program; returns their file names. interval: the
    interval's level in words ("95%")."""
    drawn = []
    for program in dict.fromkeys(line.program for line in lines):
        chart = folder / f"elapsed-{program}.png"
        data = folder / f"elapsed-{program}.dat"
        ours = [line for line in lines if line.program == program]
        # Which configurations timed it; a line with no clean attempt in a
        # configuration has no result there, and gnuplot leaves its bar out.
        timed = [name for name in names if any(name in line.results for line in ours)]
        if not timed:
            continue  # no configuration has a clean figure of this program: nothing to draw
        with open(data, "w") as out:
            for line in ours:
                cells = []
                for name in timed:
                    result = line.results.get(name)
                    if result is None:
                        cells += ["NaN"] * 3
                        continue
                    low, high = result.ci95 or (result.geometric_mean, result.geometric_mean)
                    # A log axis has no 0: such a value is drawn at its floor.
                    cells += [f"{max(value, 0.5):g}" for value in (result.geometric_mean, low, high)]
                label = line.name.replace('"', "'")
                out.write(f'"{label}" ' + " ".join(cells) + "\n")
        titles = " ".join(timed)
        script = f"""
set terminal pngcairo noenhanced size 1400,800 font ",10"
set output "{chart}"
set title "{program}: elapsed time of each timed line over the rounds (geometric mean), with its {interval} interval"
set ylabel "ms (log scale)"
set logscale y
set style data histograms
set style histogram errorbars gap 2 lw 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set xtics rotate by 20 right nomirror
set grid ytics
set key outside right top
set bmargin 10
names = "{titles}"
colours = "{" ".join(COLOURS.split()[names.index(name)] for name in timed)}"
plot for [i=1:words(names)] "{data}" using 3*i-1:3*i:3*i+1:xtic(1) title word(names, i) \
    linecolor rgb word(colours, i)
"""
        plot(script)
        drawn.append(chart.name)
    return drawn


def plot(script):
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def layout_effects(placed, folder, interval, cited, axes):
    """Per plain build, the loop line its words cite (cited[plain]: the
    place of the loopbench line the layouts move most; else the featured
    line), each layout's effect with the rounds taken out (the additive
    fit's, with its t interval), beside its aligned control; the layouts
    whose loop crosses a 64-byte boundary in another colour."""
    drawn = []
    for aligned, plain in ALIGNED.items():
        program, place = LOOPBENCH, cited.get(plain, FEATURED_LINE.place)
        entries = [next((e for e in placed if (e.configuration, e.program, e.place)
                         == (name, program, place)), None) for name in (plain, aligned)]
        entries = [entry for entry in entries if entry and entry.layout_effects]
        if not entries:
            continue
        chart = folder / f"layout-effects-{plain}-{program}-{place}.png"
        data = folder / f"layout-effects-{plain}-{program}-{place}.dat"
        ticks, axis = [], axes[f"layouts-{plain}"]
        with open(data, "w") as out:
            for n, entry in enumerate(entries):
                for m, (found, layout) in enumerate(zip(entry.layout_effects, entry.layouts)):
                    x = n * (len(entry.layouts) + 1) + m
                    effect = found.effect
                    low, high = effect.ci95 or (effect.geometric_mean,) * 2
                    out.write(f'{x} {effect.geometric_mean:g} {low:g} {high:g} '
                              f'{int(layout.crosses_64)}\n')
                    ticks.append(f'"{entry.configuration} +{layout.code_offset}, '
                                 f'@{layout.loop_offset_mod_64}" {x}')
        plot(f"""
set terminal pngcairo noenhanced size 1200,600 font ",10"
set output "{chart}"
set title "{program}: {entries[0].name}, each layout over its round's level (the additive fit's effect, {interval} interval)"
set ylabel "time over the round's level (log scale)"
set xtics ({", ".join(ticks)}) rotate by 30 right nomirror
set xrange [-1:{x + 1}]
set logscale y
set yrange [{axis.low:g}:{axis.high:g}]
set ytics ({", ".join(f"{tick:g}" for tick in axis.ticks)})
set grid ytics
set lmargin 10
set bmargin 9
set key inside top left box opaque
set arrow from graph 0, first 1 to graph 1, first 1 nohead dashtype 2
plot "{data}" using 1:($5 == 1 ? $2 : 1/0):3:4 with yerrorbars pointtype 7 pointsize 1.5 \\
         linecolor rgb "#e51e10" title "loop crosses a 64-byte boundary", \\
     "{data}" using 1:($5 == 0 ? $2 : 1/0):3:4 with yerrorbars pointtype 7 pointsize 1.5 \\
         linecolor rgb "#0072b2" title "loop within one 64-byte line"
""")
        drawn.append(chart.name)
    return drawn


def by_round(values, placed, folder, place, configuration=FEATURED):
    """One loopbench line by round, one point per layout: the machine's
    phases and the layout effect together."""
    program = LOOPBENCH
    entry = next((e for e in placed if (e.configuration, e.program, e.place)
                  == (configuration, program, place)), None)
    if entry is None:
        return []
    crossing = {layout.code_offset: layout.crosses_64 for layout in entry.layouts}
    chart = folder / f"by-round-{configuration}-{program}-{place}.png"
    data = folder / f"by-round-{configuration}-{program}-{place}.dat"
    points = [run for run in values[configuration][program]  # the counted figures, clean ones
              if run.ms[place] is not None]
    if not points:
        return []  # no clean attempt: nothing to draw
    with open(data, "w") as out:
        for run in points:
            out.write(f'{run.round} {run.ms[place]:g} {int(crossing[run.code_offset])}\n')
    plot(f"""
set terminal pngcairo noenhanced size 1000,600 font ",10"
set output "{chart}"
set title "{configuration} {program}: {entry.name}, each run by round"
set xlabel "round"
set ylabel "ms"
set yrange [0:*]
set xtics 1
set grid ytics
set key inside bottom right box opaque
plot "{data}" using ($1 - 0.1):($3 == 1 ? $2 : 1/0) with points pt 7 ps 1.2 \\
         linecolor rgb "#e51e10" title "a layout whose loop crosses a 64-byte boundary", \\
     "{data}" using ($1 + 0.1):($3 == 0 ? $2 : 1/0) with points pt 7 ps 1.2 \\
         linecolor rgb "#0072b2" title "a layout whose loop is within one line"
""")
    return [chart.name]


def growth(growth, folder):
    """vecdemo's first append run, reallocation by reallocation, from one
    counted run per configuration, a panel each on its own time axis (their
    times differ fivefold): the capacity against the milliseconds since the
    line's clock started, on a plain time axis so that each late move shows
    its cost as its width, each move drawn as a bar from the new block's
    allocation to the old block's free; the capacity on a log scale."""
    growth = {name: said for name, said in growth.items() if said.events}
    if not growth:
        return []
    chart = folder / "growth-vecdemo.png"
    panels = []
    for n, (name, said) in enumerate(growth.items()):
        data = folder / f"growth-vecdemo-{name}.dat"
        events, region_ms = said.events, said.region_ms
        with open(data, "w") as out:
            for event in events:  # x, capacity, the move's end
                out.write(f'{event.at_ms:g} {event.to_elements} '
                          f'{event.at_ms + (event.move_ms or 0):g}\n')
            out.write(f"{region_ms:g} {events[-1].to_elements} {region_ms:g}\n")
        colour = COLOURS.split()[n % len(COLOURS.split())]
        panels.append(f"""
set title "{name}: {said.allocations} blocks; moving took {said.moving_ms:.0f} of the line's {region_ms:.0f} ms in this run"
set xrange [0:{region_ms * 1.1:g}]
plot "{data}" using 1:2 with steps linewidth 2 linecolor rgb "{colour}" notitle, \\
     "{data}" using 1:2:($3-$1):(0) with vectors nohead linewidth 8 linecolor rgb "{colour}" notitle
""")
    plot(f"""
set terminal pngcairo noenhanced size 1000,{300 * len(panels) + 60} font ",10"
set output "{chart}"
set multiplot layout {len(panels)},1 title "vecdemo, push_back - first run, in one counted run: the capacity as 10^8 appends go in (thick: the elements moving to a new block)"
set xlabel "milliseconds since the line's clock started"
set ylabel "capacity, elements (log scale)"
set logscale y
set yrange [0.7:3e8]
set format y "%.0s%c"
set format x "%g"
set grid
{"".join(panels)}
unset multiplot
""")
    for name in growth:
        (folder / f"growth-vecdemo-{name}.dat").unlink(missing_ok=True)
    return [chart.name]


# How a step's ratio is marked: by the verdict its words give.
KEPT, WITHHELD_MARK, OTHER = 2, 1, 0


def mark(ratio):
    """KEPT for a faster or slower the correction keeps (over the layouts or
    in every one), WITHHELD_MARK for one it withholds, OTHER for the same,
    depends on the layout, undecided or too few runs."""
    if ratio.said in CHANGED:
        return KEPT
    return WITHHELD_MARK if ratio.said in WITHHELD.values() else OTHER


def forest(steps, folder, interval, axis=None, name="ladder-forest", lesson=False):
    """The ladder at a glance: each step's paired ratio on each line, with
    its interval, one panel a step, every panel on the one log axis (derived
    with the steps), so that the steps' sizes read against each other;
    filled where the verdict is faster or slower, half-filled where the
    correction withholds one, open otherwise, keyed in the words of the page
    it stands on. lesson: the README's and the lesson's chart, titled with
    the steps it shows."""
    panels = [(step, [row for row in step.lines if row.ratio]) for step in steps]
    panels = [(step, rows) for step, rows in panels if rows]
    if not panels:
        return []  # no step with a ratio (a busy host can leave none): nothing to draw
    chart = folder / f"{name}.png"
    keys = FOREST_KEYS["lesson" if lesson else "report"]
    heights = [len(rows) + 2 for _, rows in panels]
    top, bottom = 60, 110  # pixels for the title, and for the axis label and the key
    height = max(500, 22 * sum(heights) + top + bottom)
    shown = ", ".join(f"{step.configuration} over {step.below}" for step, _ in panels)
    title = (f"{len(panels)} steps: {shown} (each line's ratio, {interval} interval)" if lesson
             else "What each step of the ladder does to each timed line: paired ratio by "
                  f"round, {interval} interval; every step on one scale")
    script = [f"""
set terminal pngcairo noenhanced size 1200,{height} font ",9"
set output "{chart}"
set multiplot title "{title}"
set logscale x
set grid xtics
set lmargin 34
set rmargin 4
set key outside bottom center horizontal
set arrow 1 from 1, graph 0 to 1, graph 1 nohead dashtype 2"""]
    used = top
    for n, ((step, rows), rows_high) in enumerate(zip(panels, heights)):
        data = folder / f"{name}-{n}.dat"
        with open(data, "w") as out:
            for y, row in enumerate(reversed(rows)):  # the first line at the top
                ratio = row.ratio
                low, high = ratio.ci95 or (ratio.geometric_mean,) * 2
                out.write(f"{ratio.geometric_mean:g} {y} {low:g} {high:g} {mark(ratio)}\n")
        ticks = ", ".join(f'"{of(row.program, row.place).short}" {y}'
                          for y, row in enumerate(reversed(rows)))
        marks = ", ".join(f"{tick:g}" for tick in axis.ticks)
        last = n == len(panels) - 1
        share = 22 * rows_high + (bottom if last else 0)
        used += share
        label = (f"{step.configuration} over {step.below}" if lesson
                 else f"{step.configuration} over {step.below}: {step.adds}")
        script.append(f"""
set size 1, {share / height:.5f}
set origin 0, {1 - used / height:.5f}
set tmargin 1.5
set bmargin {8 if last else 1}
set title "{label}" offset 0,-0.8
set xrange [{axis.low:g}:{axis.high:g}]
set xtics ({marks})
set yrange [-1:{len(rows)}]
set ytics ({ticks}) nomirror
set xlabel "{'the first build over the second (log scale; left of 1 faster, right slower)'
             if last else ''}"
{'set key' if last else 'unset key'}
plot "{data}" using 1:($5 == {KEPT} ? $2 : 1/0):3:4 with xerrorbars pointtype 7 pointsize 1.2 \\
         linecolor rgb "#0072b2" title "{keys[0]}", \\
     "{data}" using 1:($5 == {WITHHELD_MARK} ? $2 : 1/0):3:4 with xerrorbars pointtype 9 \\
         pointsize 1.4 linecolor rgb "#d55e00" title "{keys[1]}", \\
     "{data}" using 1:($5 == {OTHER} ? $2 : 1/0):3:4 with xerrorbars pointtype 6 \\
         pointsize 1.2 linecolor rgb "#808080" title "{keys[2]}"
""")
    script.append("unset multiplot\n")
    plot("".join(script))
    for n in range(len(panels)):
        (folder / f"{name}-{n}.dat").unlink(missing_ok=True)
    return [chart.name]


def draw_all(derived, folder):
    """Every chart of the report: {kind: [file name]}."""
    interval = level(derived.policy.confidence)
    # the lines the words cite: per build, the one its layouts move most
    cited = {name: share.place for name, share in derived.crossing_shares.items()}
    axes = derived.chart_axes
    drawn = {"elapsed": draw(derived.lines, derived.facts.names, folder, interval),
             "layouts": (layout_effects(derived.placement, folder, interval, cited, axes)
                         + by_round(derived.values, derived.placement, folder,
                                    cited.get(FEATURED, FEATURED_LINE.place))),
             "growth": growth(derived.growth, folder),
             "ladder": forest(derived.steps, folder, interval, axes.get("ladder")),
             "lesson": forest([step for step in derived.steps
                               if (step.configuration, step.below) in LESSON_STEPS],
                              folder, interval, axes.get("lesson"), "ladder-forest-lesson",
                              lesson=True)}
    for chart in (name for charts in drawn.values() for name in charts):
        (folder / chart).with_suffix(".dat").unlink(missing_ok=True)  # gnuplot's input only
    return drawn
