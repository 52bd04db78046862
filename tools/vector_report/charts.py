"""The charts, with gnuplot: per program, every timed line in every
configuration, as the median with its 95% interval, on a log scale so that
the optimised builds' bars read as well as the debug ones; one loop line's
layout effects, plain beside aligned; the same line by round."""
import subprocess

from .configurations import ALIGNED

# One colour for each configuration of the ladder: gnuplot's own cycle has 8.
COLOURS = " ".join(["#9400d3", "#009e73", "#56b4e9", "#e69f00", "#f0e442", "#0072b2",
                    "#e51e10", "#404040", "#cc79a7", "#8b4513"])


def draw(lines, names, folder):
    """One PNG per program; returns their file names."""
    drawn = []
    for program in dict.fromkeys(line["program"] for line in lines):
        chart = folder / f"elapsed-{program}.png"
        data = folder / f"elapsed-{program}.dat"
        with open(data, "w") as out:
            for line in (line for line in lines if line["program"] == program):
                cells = []
                for name in names:
                    result = line["results"].get(name)
                    if result is None:  # a build that did not time this program
                        cells += [float("nan")] * 3
                        continue
                    low, high = result["ci95"] or (result["median"], result["median"])
                    # A log axis has no 0: such a value is drawn at its floor.
                    cells += [max(value, 0.5) for value in (result["median"], low, high)]
                label = line["name"].replace('"', "'")
                out.write(f'"{label}" ' + " ".join(f"{cell:g}" for cell in cells) + "\n")
        titles = " ".join(names)
        script = f"""
set terminal pngcairo noenhanced size 1400,800 font ",10"
set output "{chart}"
set title "{program}: median elapsed time of each timed line, with its 95% interval"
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
colours = "{COLOURS}"
plot for [i=1:words(names)] "{data}" using 3*i-1:3*i:3*i+1:xtic(1) title word(names, i) \
    linecolor rgb word(colours, i)
"""
        plot(script)
        drawn.append(chart.name)
    return drawn


def plot(script):
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def layout_effects(placed, folder, program="loopbench", place=1):
    """One loop line's layout effects, rounds taken out (median and interval
    over the rounds), each plain build beside its aligned control; the
    layouts whose loop crosses a 64-byte boundary in another colour. By
    default the cached-count loop."""
    drawn = []
    for aligned, plain in ALIGNED.items():
        entries = [next((e for e in placed if (e["configuration"], e["program"], e["place"])
                         == (name, program, place)), None) for name in (plain, aligned)]
        entries = [entry for entry in entries if entry and entry["layout_effects"]]
        if not entries:
            continue
        chart = folder / f"layout-effects-{plain}-{program}-{place}.png"
        data = folder / f"layout-effects-{plain}-{program}-{place}.dat"
        ticks = []
        with open(data, "w") as out:
            for n, entry in enumerate(entries):
                for m, (found, layout) in enumerate(zip(entry["layout_effects"],
                                                        entry["layouts"])):
                    x = n * (len(entry["layouts"]) + 1) + m
                    effect = found["effect"]
                    low, high = effect["ci95"] or (effect["median"],) * 2
                    out.write(f'{x} {effect["median"]:g} {low:g} {high:g} '
                              f'{int(layout["crosses_64"])}\n')
                    ticks.append(f'"{entry["configuration"]} +{layout["code_offset"]}, '
                                 f'@{layout["loop_offset_mod_64"]}" {x}')
        plot(f"""
set terminal pngcairo noenhanced size 1200,600 font ",10"
set output "{chart}"
set title "{program}: {entries[0]['name']}, each layout over its round's centre (median, 95% interval over the rounds)"
set ylabel "time over the round's geometric mean"
set xtics ({", ".join(ticks)}) rotate by 30 right nomirror
set style fill solid 0.8 border -1
set grid ytics
set key outside right top
set arrow from graph 0, first 1 to graph 1, first 1 nohead dashtype 2
plot "{data}" using 1:($5 == 1 ? $2 : 1/0):3:4:(0.35) with boxerrorbars \\
         linecolor rgb "#e51e10" title "loop crosses a 64-byte boundary", \\
     "{data}" using 1:($5 == 0 ? $2 : 1/0):3:4:(0.35) with boxerrorbars \\
         linecolor rgb "#0072b2" title "loop within one 64-byte line"
""")
        drawn.append(chart.name)
    return drawn


def by_round(record, placed, folder, configuration="release", program="loopbench", place=1):
    """One loop line by round, one point per layout: the machine's phases
    and the layout effect together."""
    entry = next((e for e in placed if (e["configuration"], e["program"], e["place"])
                  == (configuration, program, place)), None)
    if entry is None:
        return []
    crossing = {layout["code_offset"]: layout["crosses_64"] for layout in entry["layouts"]}
    chart = folder / f"by-round-{configuration}-{program}-{place}.png"
    data = folder / f"by-round-{configuration}-{program}-{place}.dat"
    with open(data, "w") as out:
        for run in record.runs:
            if ((run["configuration"], run["program"]) == (configuration, program)
                    and run["round"] > 0):
                offset = run["layout"]["code_offset"]
                out.write(f'{run["round"]} {run["ms"][place]:g} {int(crossing[offset])}\n')
    plot(f"""
set terminal pngcairo noenhanced size 1000,600 font ",10"
set output "{chart}"
set title "{configuration} {program}: {entry['name']}, each run by round"
set xlabel "round"
set ylabel "ms"
set yrange [0:*]
set xtics 1
set grid ytics
set key outside right top
plot "{data}" using ($1 - 0.1):($3 == 1 ? $2 : 1/0) with points pt 7 ps 1.2 \\
         linecolor rgb "#e51e10" title "a layout whose loop crosses a 64-byte boundary", \\
     "{data}" using ($1 + 0.1):($3 == 0 ? $2 : 1/0) with points pt 7 ps 1.2 \\
         linecolor rgb "#0072b2" title "a layout whose loop is within one line"
""")
    return [chart.name]


def draw_all(record, found, folder):
    """Every chart of the report: {kind: [file name]}."""
    names = [c["name"] for c in record.configurations]
    return {"elapsed": draw(found.lines, names, folder),
            "layouts": (layout_effects(found.placement, folder)
                        + by_round(record, found.placement, folder))}
