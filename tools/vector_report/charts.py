"""The charts, with gnuplot: per program, every timed line in every
configuration, as the median with its interval, on a log scale so that
the optimised builds' bars read as well as the debug ones; one loop line's
layout effects, plain beside aligned; the same line by round."""
import subprocess

from .cells import level
from .configurations import ALIGNED, FEATURED, LESSON_STEPS
from .timed_lines import FEATURED_LINE, of
from .verdicts import MEASURABLE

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
                    low, high = result.ci95 or (result.median, result.median)
                    # A log axis has no 0: such a value is drawn at its floor.
                    cells += [f"{max(value, 0.5):g}" for value in (result.median, low, high)]
                label = line.name.replace('"', "'")
                out.write(f'"{label}" ' + " ".join(cells) + "\n")
        titles = " ".join(timed)
        script = f"""
set terminal pngcairo noenhanced size 1400,800 font ",10"
set output "{chart}"
set title "{program}: median elapsed time of each timed line, with its {interval} interval"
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


def layout_effects(placed, folder, interval, line=FEATURED_LINE):
    """One loop line's layout effects, rounds taken out (median and interval
    over the rounds), each plain build beside its aligned control; the
    layouts whose loop crosses a 64-byte boundary in another colour."""
    drawn = []
    program, place = line.program, line.place
    for aligned, plain in ALIGNED.items():
        entries = [next((e for e in placed if (e.configuration, e.program, e.place)
                         == (name, program, place)), None) for name in (plain, aligned)]
        entries = [entry for entry in entries if entry and entry.layout_effects]
        if not entries:
            continue
        chart = folder / f"layout-effects-{plain}-{program}-{place}.png"
        data = folder / f"layout-effects-{plain}-{program}-{place}.dat"
        ticks, bounds = [], []
        with open(data, "w") as out:
            for n, entry in enumerate(entries):
                for m, (found, layout) in enumerate(zip(entry.layout_effects, entry.layouts)):
                    x = n * (len(entry.layouts) + 1) + m
                    effect = found.effect
                    low, high = effect.ci95 or (effect.median,) * 2
                    bounds += [low, high]
                    out.write(f'{x} {effect.median:g} {low:g} {high:g} '
                              f'{int(layout.crosses_64)}\n')
                    ticks.append(f'"{entry.configuration} +{layout.code_offset}, '
                                 f'@{layout.loop_offset_mod_64}" {x}')
        plot(f"""
set terminal pngcairo noenhanced size 1200,600 font ",10"
set output "{chart}"
set title "{program}: {entries[0].name}, each layout over its round's centre (median, {interval} interval over the rounds)"
set ylabel "time over the round's geometric mean (log scale)"
set xtics ({", ".join(ticks)}) rotate by 30 right nomirror
set xrange [-1:{x + 1}]
set logscale y
set yrange [{min(bounds) / 1.1:g}:{max(bounds) * 1.1:g}]
set ytics (0.5, 0.6, 0.7, 0.8, 0.9, 1, 1.1, 1.2, 1.3, 1.5, 1.7, 2)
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


def by_round(values, placed, folder, configuration=FEATURED, line=FEATURED_LINE):
    """One loop line by round, one point per layout: the machine's phases
    and the layout effect together."""
    program, place = line.program, line.place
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


# The growth chart's time axis is logarithmic from here (ms): the first
# blocks come within microseconds of the start.
SOONEST_MS = 1e-3


def growth(growth, folder):
    """vecdemo's first append run, reallocation by reallocation, from one
    probe run per configuration, a panel each (their times differ tenfold):
    the capacity against the time since the region started, both on log
    scales so that every block shows from the first, each move drawn as a
    bar from the new block's allocation to the old block's free."""
    growth = {name: said for name, said in growth.items() if said.events}
    if not growth:
        return []
    chart = folder / "growth-vecdemo.png"
    panels = []
    for n, (name, said) in enumerate(growth.items()):
        data = folder / f"growth-vecdemo-{name}.dat"
        events, region_ms = said.events, said.region_ms
        with open(data, "w") as out:
            for event in events:  # x, capacity, the move's end (a log axis has no 0)
                at = max(event.at_ms, SOONEST_MS)
                end = max(event.at_ms + (event.move_ms or 0), at)
                out.write(f'{at:g} {event.to_elements} {end:g}\n')
            out.write(f"{region_ms:g} {events[-1].to_elements} {region_ms:g}\n")
        colour = COLOURS.split()[n % len(COLOURS.split())]
        panels.append(f"""
set title "{name}: {said.allocations} blocks, {said.moving_ms:.0f} of {region_ms:.0f} ms moving, {said.moved_per_append:.2f} elements moved per append"
set xrange [{SOONEST_MS:g}:{region_ms * 1.5:g}]
plot "{data}" using 1:2 with steps linewidth 2 linecolor rgb "{colour}" notitle, \\
     "{data}" using 1:2:($3-$1):(0) with vectors nohead linewidth 6 linecolor rgb "{colour}" notitle
""")
    plot(f"""
set terminal pngcairo noenhanced size 1000,{300 * len(panels) + 60} font ",10"
set output "{chart}"
set multiplot layout {len(panels)},1 title "vecdemo, push_back - first run: the capacity as 10^8 appends go in, every block from the first (thick: the elements moving to the new block)"
set xlabel "milliseconds since the line's clock started (log scale)"
set ylabel "capacity, elements (log scale)"
set logscale xy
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


def forest(steps, folder, interval, name="ladder-forest", lesson=False):
    """The ladder at a glance: each step's paired ratio on each line, with
    its interval, on a log axis; filled where the verdict survives Holm's
    correction. lesson: the README's smaller chart, titled with the steps it
    shows, its axis spanning its data, its key in the lesson's words."""
    if not any(row.ratio for step in steps for row in step.lines):
        return []  # no step with a ratio (a busy host can leave none): nothing to draw
    chart, data = folder / f"{name}.png", folder / f"{name}.dat"
    ticks, y, bounds = [], 0, []
    with open(data, "w") as out:
        for step in reversed(steps):  # the first step at the top
            for row in reversed(step.lines):
                ratio = row.ratio
                if ratio is None:
                    continue
                low, high = ratio.ci95 or (ratio.median,) * 2
                bounds += [low, high]
                kept = ratio.holm_verdict in MEASURABLE
                out.write(f"{ratio.median:g} {y} {low:g} {high:g} {int(kept)}\n")
                ticks.append(f'"{of(row.program, row.place).short}" {y}')
                y += 1
            label = (f"{step.configuration} over {step.below}" if lesson
                     else f"{step.configuration} over {step.below}: {step.adds}")
            out.write(f"# {label}\n")
            ticks.append(f'"── {label} ──" {y}')
            y += 1.5
    if lesson:
        shown = ", ".join(f"{step.configuration} over {step.below}" for step in steps)
        title = f"{len(steps)} steps: {shown} (each line's ratio, {interval} interval)"
        keys = ("faster or slower", "no measurable difference, or too small to tell")
        span = f"set xrange [{min(bounds) / 1.3:g}:{max(bounds) * 1.3:g}]"
        size, margin = f"960,{max(500, 18 * int(y) + 120)}", "set lmargin 30"
        axis = "the first build's time over the second's (log scale; left of 1 faster, right slower)"
    else:
        title = ("What each step of the ladder does to each timed line: paired ratio by round, "
                 f"{interval} interval")
        keys = ("measurable after Holm's correction", "not measurable")
        span, size, margin = "", f"1200,{max(600, 18 * int(y) + 120)}", ""
        axis = "the step's build over the one below it (log scale; left of 1 faster, right slower)"
    plot(f"""
set terminal pngcairo noenhanced size {size} font ",9"
set output "{chart}"
set title "{title}"
set xlabel "{axis}"
set logscale x
{span}
{margin}
set ytics ({", ".join(ticks)}) nomirror
set yrange [-1:{y}]
set grid xtics
set xtics (0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20)
set key inside top right box opaque
set arrow from 1, graph 0 to 1, graph 1 nohead dashtype 2
plot "{data}" using 1:($5 == 1 ? $2 : 1/0):3:4 with xerrorbars pointtype 7 pointsize 1.2 \\
         linecolor rgb "#0072b2" title "{keys[0]}", \\
     "{data}" using 1:($5 == 0 ? $2 : 1/0):3:4 with xerrorbars pointtype 6 pointsize 1.2 \\
         linecolor rgb "#808080" title "{keys[1]}"
""")
    return [chart.name]


def draw_all(derived, folder):
    """Every chart of the report: {kind: [file name]}."""
    interval = level(derived.policy.confidence)
    drawn = {"elapsed": draw(derived.lines, derived.facts.names, folder, interval),
             "layouts": (layout_effects(derived.placement, folder, interval)
                         + by_round(derived.values, derived.placement, folder)),
             "growth": growth(derived.growth, folder),
             "ladder": forest(derived.steps, folder, interval),
             "lesson": forest([step for step in derived.steps
                               if (step.configuration, step.below) in LESSON_STEPS],
                              folder, interval, "ladder-forest-lesson", lesson=True)}
    for chart in (name for charts in drawn.values() for name in charts):
        (folder / chart).with_suffix(".dat").unlink(missing_ok=True)  # gnuplot's input only
    return drawn
