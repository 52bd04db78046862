"""The charts: per program, every timed line in every configuration, as the
median with its 95% interval, on a log scale so that the optimised builds'
bars read as well as the debug ones."""
import subprocess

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
                    result = line["results"][name]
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
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
        drawn.append(chart.name)
    return drawn


def by_layout(placed, folder, configuration="release", program="loopbench", place=1):
    """One loop line's median and interval in each code layout, the layouts
    whose loop crosses a 64-byte boundary in another colour; by default the
    cached-count loop of the optimised build. Returns the file names."""
    entry = next((e for e in placed if (e["configuration"], e["program"], e["place"])
                  == (configuration, program, place)), None)
    if entry is None:
        return []
    chart = folder / f"layouts-{configuration}-{program}-{place}.png"
    data = folder / f"layouts-{configuration}-{program}-{place}.dat"
    ticks = []
    with open(data, "w") as out:
        for n, layout in enumerate(entry["layouts"]):
            low, high = layout["ci95"] or (layout["median"],) * 2
            out.write(f'{n} {layout["median"]:g} {low:g} {high:g} {int(layout["crosses_64"])}\n')
            ticks.append(f'"+{layout["code_offset"]}, @{layout["loop_offset_mod_64"]}" {n}')
    # boxerrorbars with 5 columns: x, y, low, high, half the box's width
    script = f"""
set terminal pngcairo noenhanced size 1000,600 font ",10"
set output "{chart}"
set title "{configuration} {program}: {entry['name']}, by code layout (median, 95% interval)"
set xlabel "code offset in bytes, @ where the loop starts modulo 64"
set ylabel "ms"
set yrange [0:*]
set xrange [-0.6:{len(ticks) - 0.4}]
set xtics ({", ".join(ticks)}) rotate by 20 right nomirror
set style fill solid 0.8 border -1
set grid ytics
set key outside right top
plot "{data}" using 1:($5 == 1 ? $2 : 1/0):3:4:(0.35) with boxerrorbars \\
         linecolor rgb "#e51e10" title "loop crosses a 64-byte boundary", \\
     "{data}" using 1:($5 == 0 ? $2 : 1/0):3:4:(0.35) with boxerrorbars \\
         linecolor rgb "#0072b2" title "loop within one 64-byte line"
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    return [chart.name]
